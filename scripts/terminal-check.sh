#!/usr/bin/env bash
# Shows what a real terminal makes of the status display: in a tmux window of
# 80 columns, an eight-voice render to a WAV file (its status line is wider
# than the window), then a sequence whose bad line holds an escape sequence
# that would set the window's title and clear the screen. Prints the screen
# while the render runs and the final screen; on the final one the prompt
# stands on its own line, no status row has wrapped, the error starts on a
# clean line and the escape shows as text. A third screen shows a render that
# fails part way (a file-size limit) and an endless run stopped by Ctrl-C.
#
#   scripts/terminal-check.sh [pelorin]    (default: build/pelorin)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
pelorin=$(realpath "${1:-$root/build/pelorin}")
work=$(mktemp -d)
socket="pelorin-check-$$"
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

cat > "$work/eight.seq" <<'EOF'
all: 100+1/10 150+2/10 200+3/10 250+4/10 pink/10 300+5/10 350+6/10 bell+400/10
22:00 all
23:30 all
EOF
printf 'a: 200+10/20\n10:00 a \033]0;pwned\007\033[2J\n' > "$work/bad.seq"
printf 'a: 200+10/20 pink/10\n22:00 a\n23:30 a\n' > "$work/one.seq"

# A plain shell, so that the prompt is "$ " whatever the user's settings.
tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 24 -c "$work" \
  "env -i PATH=$PATH HOME=$work HISTFILE= TERM=screen PS1='$ ' bash --norc --noprofile"
type() { tmux -L "$socket" send-keys -t 0 "$1" Enter; }
screen() { tmux -L "$socket" capture-pane -p -t 0; }
last_line() { screen | grep -v '^$' | tail -n 1; }
idle() {  # waits until the shell is back at a bare prompt
  for _ in $(seq 600); do
    [ "$(last_line)" = '$' ] && return
    sleep 0.1
  done
  echo "terminal-check: the shell did not come back to its prompt:" >&2
  screen >&2
  exit 1
}

idle
type "$pelorin -S -E -W -o night.wav eight.seq"
sleep 1.5
echo "--- while the render runs"
screen
idle
type "$pelorin bad.seq"
sleep 0.5
idle
echo "--- the final screen"
screen
type "clear"
sleep 0.5
idle
type "(ulimit -f 50000; $pelorin -S -E -W -o night.wav one.seq)"
sleep 0.5
idle
type "$pelorin -S -o /dev/null one.seq"
sleep 1.5
tmux -L "$socket" send-keys -t 0 C-c
sleep 0.5
idle
type 'echo "exit status $?"'
sleep 0.5
idle
echo "--- a failed write and Ctrl-C"
screen
