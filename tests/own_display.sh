#!/usr/bin/env bash
# Runs a test program on a virtual X display of its own, so that test programs running
# side by side never take each other's input focus nor expose each other's windows
# (paints and key presses are part of what the GUI tests check). Xvfb picks a free display
# number itself (-displayfd), which two starts at once cannot both take. Without Xvfb, or
# if it does not start, the program runs on the display it was given.
set -u
if ! command -v Xvfb >/dev/null 2>&1; then
  exec "$@"
fi
dir=$(mktemp -d "${TMPDIR:-/tmp}/dravix-display.XXXXXX") || exec "$@"
mkfifo "$dir/number" || { rm -rf "$dir"; exec "$@"; }
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/number" >/dev/null 2>&1 &
server=$!
number=""
read -r -t 60 number <"$dir/number" || true
rm -rf "$dir"
if [ -z "$number" ]; then
  kill "$server" 2>/dev/null
  exec "$@"
fi
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null' EXIT
trap 'exit 143' TERM INT
DISPLAY=":$number" "$@"
