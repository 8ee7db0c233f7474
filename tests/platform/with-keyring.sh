#!/bin/sh
# Runs a test inside a private D-Bus session with its own GNOME Keyring (secrets only), whose
# login keyring is created and unlocked with an empty password. HOME is a fresh temporary
# folder, so the keyring files of the user or of another test are never touched. No display:
# an unlock prompt fails at once instead of waiting for somebody to answer it.
#   with-keyring.sh TEST [ARGS...]
set -eu
home=$(mktemp -d "${TMPDIR:-/tmp}/korvalent-keyring.XXXXXX")
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
dbus-run-session -- sh -c 'echo "" | gnome-keyring-daemon --unlock --components=secrets >/dev/null; exec "$@"' keyring "$@"
