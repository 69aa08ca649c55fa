#!/usr/bin/env bash
# Run under an X server (xvfb-run): starts the given command, waits for a window titled "Error"
# (the player's message box), closes it with Return and exits with the command's exit code.
# Prints "box found" once the box was there. xdotool cannot read the box's UTF-8 title, so xprop
# tells the windows apart.
"$@" &
pid=$!
box=""
for _ in $(seq 1 300); do
  for id in $(xdotool search --classname '.*' 2>/dev/null); do
    if xprop -id "$id" WM_NAME 2>/dev/null | grep -q '"Error"'; then box=$id; fi
  done
  [ -n "$box" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if [ -n "$box" ]; then
  echo "box found"
  xdotool windowfocus --sync "$box" 2>/dev/null || xdotool windowfocus "$box"
  xdotool key Return
fi
wait "$pid"
