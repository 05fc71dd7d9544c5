#!/usr/bin/env bash
# The real window on a real X server: build/tarvan with a package and a
# stand-in tool on a private Xvfb display, a screenshot of the whole screen,
# and the window found where it belongs, centred. Usage: window_on_screen.sh
# <build dir> [screenshot to keep].
set -u
build=$1
keep=${2:-}
scratch=$(mktemp -d /tmp/tarvan-screen-XXXXXX)
pids=()
finish() {
  [ -f "$scratch/tool.pid" ] && kill "$(cat "$scratch/tool.pid")" 2>/dev/null
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$scratch"
}
trap finish EXIT

# Without these there is nothing to look at: ctest reports the test skipped.
for tool in Xvfb import convert /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (tools/setup.sh installs it)"; exit 77; }
done

# A white screen, so every pixel of the window (its transparent corners show
# black without a compositing manager) stands out. Xvfb picks a free display
# number itself and names it, so a test beside this one never gets the same.
Xvfb -displayfd 3 -screen 0 1024x768x24 -wr -nolisten tcp 3>"$scratch/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
display=$(head -n1 "$scratch/display")
[ -n "$display" ] || { echo "Xvfb did not start"; exit 1; }

# An emulator's console port, held for the device probe.
/usr/bin/python3 -c '
import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 5554)); s.listen(1)
print("held", flush=True); time.sleep(60)' > "$scratch/port" 2>&1 &
pids+=($!)
for _ in $(seq 50); do grep -q held "$scratch/port" && break; sleep 0.1; done
grep -q held "$scratch/port" || { echo "another program holds 127.0.0.1:5554"; exit 1; }

mkdir -p "$scratch/tmp" "$scratch/programs/Tarvan" "$scratch/run"
chmod 700 "$scratch/run"
# The tool keeps the install running (and the window up) and leaves its
# process id for the clean-up.
printf '#!/bin/sh\necho $$ > "%s/tool.pid"\nexec sleep 20\n' "$scratch" > "$scratch/programs/Tarvan/adb"
chmod 755 "$scratch/programs/Tarvan/adb"
printf 'not really a package' > "$scratch/a.apk"

DBUS_SESSION_BUS_ADDRESS=disabled: DISPLAY=":$display" TMPDIR="$scratch/tmp" ProgramFiles="$scratch/programs" XDG_RUNTIME_DIR="$scratch/run" \
  "$build/tarvan" "$scratch/a.apk" >"$scratch/out" 2>&1 &
pids+=($!)

# The window of 402 x 105 centred on 1024 x 768 lies at (311, 331).
expected="402x105 1024x768+311+331"
found=
for _ in $(seq 100); do
  sleep 0.2
  DISPLAY=":$display" import -window root "$scratch/screen.png" 2>/dev/null || continue
  # Trimming the white border leaves the window: its size, the screen's, its offset.
  found=$(convert "$scratch/screen.png" -trim -format '%wx%h %Wx%H%X%Y' info: 2>/dev/null)
  [ "$found" = "$expected" ] && break
done
[ -n "$keep" ] && cp "$scratch/screen.png" "$keep"
if [ "$found" != "$expected" ]; then
  echo "window not found centred: expected $expected, found '$found'"
  cat "$scratch/out"
  exit 1
fi
echo "window centred at $found"
