#!/bin/sh
# Runs a command against a real Secret Service of its own: a private D-Bus
# session with gnome-keyring-daemon unlocked, in a fresh home folder. DISPLAY
# stays unset, or a locked keyring would prompt on the X server.
set -eu
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT INT TERM
mkdir -p "$home/run" "$home/.local/share"
chmod 700 "$home/run"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL
HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run" \
  dbus-run-session -- sh -c '
    eval "$(printf %s lf-test-password | gnome-keyring-daemon --unlock --components=secrets)"
    export GNOME_KEYRING_CONTROL
    "$@"
    status=$?
    [ -n "${GNOME_KEYRING_PID:-}" ] && kill "$GNOME_KEYRING_PID" 2>/dev/null
    exit $status' sh "$@"
