#!/bin/sh
# Runs a test inside a private D-Bus session with its own GNOME Keyring (secrets only), whose
# login keyring is created and unlocked with an empty password. HOME is a fresh temporary
# folder, so the keyring files of the user or of another test are never touched. No display:
# an unlock prompt fails at once instead of waiting for somebody to answer it.
#   with-keyring.sh TEST [ARGS...]
# With --locked, the login keyring has a password (given to the test in
# KORVALENT_TEST_KEYRING_PASSWORD) and is filled by an earlier run, "TEST --fill-keyring", in a
# session of its own; TEST then runs in a new session whose GNOME Keyring loads that keyring
# from its file, locked, as after an automatic login.
#   with-keyring.sh --locked TEST [ARGS...]
set -eu
locked=
if [ "${1-}" = --locked ]; then
  locked=1
  shift
fi
home=$(mktemp -d "${TMPDIR:-/tmp}/korvalent-keyring.XXXXXX")
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
if [ -z "$locked" ]; then
  dbus-run-session -- sh -c 'echo "" | gnome-keyring-daemon --unlock --components=secrets >/dev/null; exec "$@"' keyring "$@"
  exit
fi
export KORVALENT_TEST_KEYRING_PASSWORD=korvalent-keyring-password
# The earlier run's daemon may outlive its bus for a moment: its control socket stays in a
# runtime folder of its own, where the next daemon does not find it and defer to it.
mkdir -m 700 "$home/run-earlier"
XDG_RUNTIME_DIR="$home/run-earlier" dbus-run-session -- sh -c 'printf %s "$KORVALENT_TEST_KEYRING_PASSWORD" |
  gnome-keyring-daemon --unlock --components=secrets >/dev/null; exec "$1" --fill-keyring' keyring "$1"
dbus-run-session -- sh -c 'gnome-keyring-daemon --start --components=secrets >/dev/null; exec "$@"' keyring "$@"
