#!/usr/bin/env bash
# Runs a command in a network namespace of its own, with only a loopback
# interface, where the system allows one: then no adb server or emulator of
# the machine's (every adb server scans the same emulator ports) can meet the
# test's, and the test's cannot meet theirs. Elsewhere it runs as it is.
set -u
if unshare -n true 2>/dev/null; then
  exec unshare -n bash -c 'ip link set lo up && exec "$@"' bash "$@"
fi
if unshare -rn true 2>/dev/null; then
  exec unshare -rn bash -c 'ip link set lo up && exec "$@"' bash "$@"
fi
echo "note: no private network namespace here; running on the machine's own loopback" >&2
exec "$@"
