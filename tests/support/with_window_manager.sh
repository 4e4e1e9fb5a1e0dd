#!/bin/sh
# Runs a command under a window manager on the X display it is started on (xvfb-run's), as people
# run the program: starts openbox, waits until it manages the screen, runs the command and stops
# openbox again. The command's exit status is the script's.
set -eu
manager=
cleanup() {
  [ -n "$manager" ] && kill "$manager" 2>/dev/null
  [ -n "$manager" ] && wait "$manager" 2>/dev/null
  return 0
}
trap cleanup EXIT
openbox --sm-disable >/dev/null 2>&1 &
manager=$!
# A window manager announces itself on the root window once it owns the screen.
tries=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ] || ! kill -0 "$manager" 2>/dev/null; then
    echo "The window manager (openbox) did not start." >&2
    exit 1
  fi
  sleep 0.1
done
status=0
"$@" || status=$?
exit "$status"
