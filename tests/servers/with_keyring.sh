#!/bin/sh
# Runs a command inside a private D-Bus session with an unlocked gnome-keyring, and a home
# folder of its own, so the user's real keyring is never touched.
# Usage: with_keyring.sh COMMAND [ARG...]
set -eu
home=$(mktemp -d /tmp/quillon-keyring.XXXXXX)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
dbus-run-session -- sh -c 'printf "test" | gnome-keyring-daemon --unlock --components=secrets > /dev/null && exec "$@"' \
    keyring "$@"
