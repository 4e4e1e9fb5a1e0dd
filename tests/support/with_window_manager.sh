#!/bin/sh
# Runs a command under a window manager on the X display it is started on (xvfb-run's), as people
# run the program: starts openbox, waits until it manages the screen, runs the command and stops
# openbox again. A manager that ends before it manages the screen is started again, twice at most,
# and what it said is shown when it never does. The command's exit status is the script's.
set -eu
manager=
said=$(mktemp "${TMPDIR:-/tmp}/quintaro-openbox.XXXXXX")
cleanup() {
  [ -n "$manager" ] && kill "$manager" 2>/dev/null
  [ -n "$manager" ] && wait "$manager" 2>/dev/null
  rm -f "$said"
  return 0
}
trap cleanup EXIT
give_up() {
  echo "The window manager (openbox) did not start:" >&2
  cat "$said" >&2
  exit 1
}
starts=0
start_manager() {
  starts=$((starts + 1))
  openbox --sm-disable >"$said" 2>&1 &
  manager=$!
}
start_manager
# A window manager announces itself on the root window once it owns the screen.
tries=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
  tries=$((tries + 1))
  if ! kill -0 "$manager" 2>/dev/null; then
    wait "$manager" 2>/dev/null || true
    [ "$starts" -ge 3 ] && give_up
    start_manager
    tries=0
  fi
  [ "$tries" -gt 100 ] && give_up
  sleep 0.1
done
status=0
"$@" || status=$?
exit "$status"
