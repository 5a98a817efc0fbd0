#!/usr/bin/env bash
# Runs the commands of the README's install section, as written, in a fresh
# copy of the tree on which GoogleTest cannot be found: what a new user meets
# on a machine with only CMake, Ninja and a compiler, in a root shell without
# sudo. Nothing leaves the copy: ~ is a folder inside it, `cmake --install`
# into /usr/local and `tee -a` into /etc land in a staging root, and
# `apt install` only reads the package it is given.
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree" "$work/home" "$work/root"
git ls-files -z --cached --others --exclude-standard |
  tar -cf - --null --ignore-failed-read -T - 2>/dev/null | tar -xf - -C "$work/tree"

commands=$(awk '/^## Installing/ { on = 1 } on && /^```sh/ { block = 1; next } block && /^```/ { exit } block' README.md)
[ -n "$commands" ] || { echo "readme-install: no commands in the README's install section"; exit 1; }

# As on a machine without GoogleTest; an install without a prefix of its own
# goes into the staging root.
cmake() {
  if [ "${1-}" = -S ]; then
    command cmake "$@" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
  elif [ "${1-}" = --install ] && [[ " $* " != *" --prefix "* ]]; then
    DESTDIR="$work/root" command cmake "$@"
  else
    command cmake "$@"
  fi
}
apt() {
  [ "${1-}" = install ] || return 1
  dpkg-deb --field "$2" Package Version
}
tee() {
  [ "${1-}" = -a ] || return 1
  mkdir -p "$work/root$(dirname "$2")"
  command tee -a "$work/root$2"
}
# A root shell often has no sudo: the lines must not need it.
sudo() {
  echo "readme-install: sudo, which a root shell may not have: sudo $*"
  return 1
}

cd "$work/tree"
export HOME="$work/home"
log="$work/log"
while IFS= read -r line; do
  echo "\$ $line"
  eval "$line" >"$log" 2>&1 || { cat "$log"; echo "readme-install: FAILED: $line"; exit 1; }
  grep -F 'GoogleTest' "$log" || true
done <<<"$commands"

for bin in build/pelorin "$work/root/usr/local/bin/pelorin" "$HOME/.local/bin/pelorin-plot"; do
  [ -x "$bin" ] || { echo "readme-install: missing $bin"; exit 1; }
done
"$HOME/.local/bin/pelorin" -D "$HOME/.local/share/pelorin/examples/wind-down.seq" >/dev/null
echo "readme-install: the README's install commands work without GoogleTest"
