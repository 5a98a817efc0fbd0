#!/usr/bin/env bash
# Draws the day of every bundled example with pelorin-plot and writes the
# gallery page, docs/examples.md, with its pictures in docs/examples/.
# Each entry is the example's opening comment and its picture, so the page
# says what the files say. Run it again whenever an example or the picture
# changes; the test suite checks that the committed page is up to date.
#
#   scripts/gallery.sh [pelorin-plot [out-dir]]    (defaults: build/pelorin-plot, docs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
plot=$(realpath "${1:-$root/build/pelorin-plot}")
out=${2:-$root/docs}

# In the order of the page, each with the time of day at which a session that
# starts at NOW is drawn (the clock stands still there while it is read).
examples=(
  "wind-down.seq 12:00" "focus.seq 09:00" "night.seq 12:00"
  "power-nap.seq 14:00" "morning.seq 12:00" "meditation.seq 07:00" "study.seq 09:00"
  "after-work.seq 18:00" "sleep-timer.seq 23:00" "sleep-cycles.seq 12:00"
  "deep-work.seq 09:00" "speaker-focus.seq 12:00" "headphones-off.seq 21:00" "rain.seq 22:00"
)

listed=$(printf '%s\n' "${examples[@]}" | cut -d' ' -f1 | sort)
bundled=$(cd "$root/examples" && ls -- *.seq | sort)
if [ "$listed" != "$bundled" ]; then
  echo "gallery: the list in $0 and the files in examples/ differ:"
  diff <(echo "$listed") <(echo "$bundled") || true
  exit 1
fi

# The opening comment of a sequence file, up to its first line that is not a
# comment or its first section rule, as Markdown: indented lines (commands,
# tables) become code blocks.
openingComment() {
  awk '
    !/^#/ || /^# ---/ { exit }
    /^#[ \t]*$/ {
      if (code) { print "```"; code = 0 }
      blank = 1; next
    }
    {
      if (blank && (text || code)) print ""
      blank = 0
      line = substr($0, 2); sub(/^ /, "", line)
      if (line ~ /^  /) {
        sub(/^  /, "", line)
        if (!code) { print (line ~ /^pelorin /) ? "```sh" : "```"; code = 1 }
        print line
      } else {
        if (code) { print "```"; code = 0; print "" }
        print line; text = 1
      }
    }
    END { if (code) print "```" }
  ' "$1"
}

mkdir -p "$out/examples"
page="$out/examples.md"
{
  echo "# The examples, day by day"
  echo
  echo "Every sequence in \`examples/\` (installed in \`share/pelorin/examples/\`), with"
  echo "the picture \`pelorin-plot\` draws of its day: the periods on top, then one"
  echo "lane per voice with its amplitude over the day, coloured by its beat, bells"
  echo "where they strike and slides hatched. Sessions that start at \`NOW\` are drawn"
  echo "as if started at the time given. Made by \`scripts/gallery.sh\`."
  for entry in "${examples[@]}"; do
    read -r file at <<<"$entry"
    name=${file%.seq}
    TZ=UTC faketime -f "2026-12-22 $at:00" "$plot" -o "$out/examples/$name.svg" "$root/examples/$file"
    echo
    echo "## $file"
    echo
    openingComment "$root/examples/$file"
    if grep -q '^[^#]*NOW' "$root/examples/$file"; then
      echo
      echo "Drawn as if started at $at."
    fi
    echo
    echo "![The day of $file drawn by pelorin-plot](examples/$name.svg)"
  done
} >"$page"
echo "gallery: wrote $page and ${#examples[@]} pictures in $out/examples/"
