#!/usr/bin/env bash
# Runs the commands of the README's install section, as written, in a fresh
# copy of the tree on which GoogleTest cannot be found: what a new user meets
# on a machine with only CMake, Ninja and a compiler. Nothing leaves the copy:
# ~ is a folder inside it, `sudo cmake --install` and `sudo tee` land in a
# staging root, and `sudo apt install` only reads the package it is given.
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree" "$work/home" "$work/root"
git ls-files -z --cached --others --exclude-standard |
  tar -cf - --null --ignore-failed-read -T - 2>/dev/null | tar -xf - -C "$work/tree"

commands=$(awk '/^## Installing/ { on = 1 } on && /^```sh/ { block = 1; next } block && /^```/ { exit } block' README.md)
[ -n "$commands" ] || { echo "readme-install: no commands in the README's install section"; exit 1; }

# As on a machine without GoogleTest.
cmake() {
  if [ "${1-}" = -S ]; then command cmake "$@" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON; else command cmake "$@"; fi
}
sudo() {
  case "$1" in
    cmake) DESTDIR="$work/root" "$@" ;;
    apt)
      [ "${2-}" = install ] || return 1
      dpkg-deb --field "$3" Package Version ;;
    tee)
      [ "${2-}" = -a ] || return 1
      mkdir -p "$work/root$(dirname "$3")"
      command tee -a "$work/root$3" ;;
    *) echo "readme-install: unexpected: sudo $*"; return 1 ;;
  esac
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
