#!/bin/sh
# Runs a command with a keyring of its own: a private home, a keyring daemon unlocked with a test
# password, on the session bus this script is started on (dbus-run-session). The tests' secrets
# never reach the user's own keyring.
set -eu
home=$(mktemp -d)
keyring=
cleanup() {
  [ -n "$keyring" ] && kill "$keyring" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
printf 'keyring-test' | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
keyring=$!
tries=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ]; then
    echo "The test keyring did not start." >&2
    exit 1
  fi
  sleep 0.1
done
"$@"
