#!/bin/sh
# Runs under xvfb-run: starts a player program on the SDL back end, finds its window, takes a
# screenshot of the screen, sends a key with xdotool and waits for the program to report it.
# Usage: real_window_check.sh PROGRAM FOLDER. Leaves in FOLDER: window.txt (xwininfo),
# root.png (the screen) and events.log (the program's input log).
set -u
program=$1
folder=$2
KESTREL_DEVICE=sdl KESTREL_AUDIO=null KESTREL_PROGRAM_DIR="$folder" KESTREL_INSTANCE="$folder" \
  KESTREL_EVENT_LOG="$folder/events.log" KESTREL_FRAMES=100000000 "$program" &
player=$!
finish() {
  kill "$player" 2>/dev/null
  wait "$player" 2>/dev/null
  exit "$1"
}
# The bounds are only there so that a broken program cannot hang the test: a loaded machine
# running a sanitized build may take most of a minute to show the window.
window=""
for _ in $(seq 1 2400); do
  window=$(xdotool search --onlyvisible --name '^Kestrel$' 2>/dev/null | head -n 1)
  [ -n "$window" ] && break
  sleep 0.05
done
[ -n "$window" ] || { echo "no window" >&2; finish 3; }
sleep 0.3  # a few presents
xwininfo -id "$window" > "$folder/window.txt" || finish 4
import -window root "$folder/root.png" || finish 5
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
xdotool key --delay 50 Up z
for _ in $(seq 1 2400); do
  grep -q "key up 0xC1" "$folder/events.log" 2>/dev/null && finish 0
  sleep 0.05
done
echo "keys did not arrive" >&2
finish 6
