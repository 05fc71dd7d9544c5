#!/usr/bin/env bash
# Runs a command in a network namespace of its own, with only a loopback
# interface, where the system allows one: then no adb server or emulator of
# the machine's (every adb server scans the same emulator ports) can meet the
# test's, and the test's cannot meet theirs, nor those of a test that ctest
# runs beside it. The command keeps this process's id, so whoever started it
# (ctest at its time limit) stops the command itself.
set -u
if unshare -n true 2>/dev/null; then
  exec unshare -n bash -c 'ip link set lo up && exec "$@"' bash "$@"
fi
# Without the right to make one, a user namespace gives it: we are root in it
# just long enough to bring loopback up, then our own user again, so the
# command sees its real user (a test that needs root to act as another user
# still skips).
if unshare -rn true 2>/dev/null; then
  exec unshare -rn bash -c 'ip link set lo up && exec unshare --user --map-user="$0" --map-group="$1" "${@:2}"' \
    "$(id -u)" "$(id -g)" "$@"
fi
# No namespace at all: the machine's loopback, shared with everything else
# (run such tests one at a time, with no emulator of yours running).
echo "note: no private network namespace here; running on the machine's own loopback" >&2
exec "$@"
