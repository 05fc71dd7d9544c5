#!/usr/bin/env bash
# Tarvan on a machine without a phone: sets everything up, builds, starts the
# simulated emulator, makes a few sample packages and installs them with the
# real Tarvan window through Debian's real adb. Takes a screenshot while it
# works, waits for the window to close itself, prints what the device
# received, and stops everything it started.
#
# Everything lives in a private folder (printed at the end): Tarvan installs
# itself there, not into your desktop, and keeps its adb server on a socket in
# the demo's private temporary folder, so an adb server of yours is left alone.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
python=/usr/bin/python3

bash tools/setup.sh program
# The program alone: its tests and benchmarks need what only the full set-up installs.
cmake -S . -B build -DTARVAN_BUILD_TESTS=OFF -DTARVAN_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target tarvan

# A phone on USB (an Android debug interface) or an emulator already running
# (a taken emulator console port): Tarvan would see it beside the simulated
# one and refuse to choose, and there is no need for a simulation anyway.
real_device() {
  local iface
  for iface in /sys/bus/usb/devices/*:*; do
    [ -r "$iface/bInterfaceClass" ] || continue
    if [ "$(cat "$iface/bInterfaceClass")" = ff ] && [ "$(cat "$iface/bInterfaceSubClass")" = 42 ] &&
       [ "$(cat "$iface/bInterfaceProtocol")" = 01 ]; then
      echo "a phone on USB"
      return 0
    fi
  done
  "$python" - <<'EOF'
import socket, sys
for port in range(5554, 5618, 2):
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", port))
    except OSError:
        print(f"an emulator on port {port}")
        sys.exit(0)
    finally:
        s.close()
sys.exit(1)
EOF
}
if found=$(real_device); then
  echo "A device is attached ($found): the demo does not start the simulated emulator."
  echo "Install packages onto it with:  bash tools/run.sh <package.apk | folder | http://...>"
  exit 0
fi

demo=$(mktemp -d /tmp/tarvan-demo-XXXXXX)
chmod 700 "$demo"
mkdir -p "$demo"/{tmp,programs,home,data,config,run,packages}
chmod 700 "$demo/run" "$demo/tmp"
pids=()
server_socket=
finish() {
  local status=$?
  # adb's server outlives the program by design; the demo ends its own.
  if [ -n "$server_socket" ]; then
    ADB_SERVER_SOCKET=$server_socket HOME=$demo/home timeout 10 adb kill-server >/dev/null 2>&1 || true
  fi
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  exit $status
}
trap finish EXIT

free_console_port() {
  "$python" - <<'EOF'
import socket
def free(port):
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", port)); return True
    except OSError:
        return False
    finally:
        s.close()
print(next(p for p in range(5554, 5586, 2) if free(p) and free(p + 1)))
EOF
}

# A display: the one you are on, else a private Xvfb.
if [ -z "${DISPLAY:-}" ] || ! xdotool getdisplaygeometry >/dev/null 2>&1; then
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -wr 3>"$demo/display" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$demo/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$demo/display")"
  own_display=1
  # A compositing manager, so the window's rounded corners are see-through.
  xcompmgr >/dev/null 2>&1 &
  pids+=($!)
  echo "No display here: the window is shown on a private Xvfb display $DISPLAY."
fi

console_port=$(free_console_port)
# Where Tarvan keeps its adb server: its temporary folder, which nobody else
# may enter (whatever ADB_SERVER_SOCKET says, which Tarvan ignores).
server_socket="localfilesystem:$demo/tmp/adb-server"
export HOME=$demo/home TMPDIR=$demo/tmp ProgramFiles=$demo/programs XDG_DATA_HOME=$demo/data \
       XDG_CONFIG_HOME=$demo/config XDG_RUNTIME_DIR=$demo/run

# The simulated emulator: the market app already on it (so no question is
# asked), and each install taking a moment so the window can be seen at work.
"$python" tools/adb_emulator.py --console-port "$console_port" --state "$demo/device" \
  --market installed --install-delay 1.5 >"$demo/emulator.log" 2>&1 &
pids+=($!)
for _ in $(seq 150); do [ -e "$demo/device/ready" ] && break; sleep 0.1; done
[ -e "$demo/device/ready" ] || { echo "the simulated emulator did not start:"; cat "$demo/emulator.log"; exit 1; }
echo "Simulated emulator: emulator-$console_port"

# Tarvan installs itself (into the private folder) the way a first run does;
# the outcome box goes to standard error without a display.
env -u DISPLAY build/tarvan 2>&1 | sed 's/^/Self-install: /'

"$python" tools/make_sample_packages.py "$demo/packages" 3 >/dev/null
echo "Installing $(ls "$demo/packages" | tr '\n' ' ')"
"$ProgramFiles/Tarvan/tarvan" "$demo/packages" >"$demo/tarvan.log" 2>&1 &
tarvan=$!
pids+=($tarvan)

# A screenshot while the second package is on its way: icon, progress, count.
for _ in $(seq 300); do [ -e "$demo/device/received/2.apk" ] && break; sleep 0.1; done
sleep 0.5
screenshot=$root/build/demo-screenshot.png
# Pillow grabs the screen (no ImageMagick needed for one picture).
if ! "$python" - "$screenshot" "${own_display:-}" <<'EOF' 2>/dev/null; then
import os, sys
from PIL import Image, ImageChops, ImageGrab
screen = ImageGrab.grab(xdisplay=os.environ["DISPLAY"])
if sys.argv[2]:
    # On our own empty screen the window is all that differs from its corner.
    background = Image.new(screen.mode, screen.size, screen.getpixel((0, 0)))
    box = ImageChops.difference(screen, background).getbbox()
    if box:
        screen = screen.crop(box)
screen.save(sys.argv[1])
EOF
  screenshot=
fi

for _ in $(seq 600); do kill -0 "$tarvan" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$tarvan" 2>/dev/null; then
  echo "Tarvan did not close itself within a minute"; exit 1
fi
wait "$tarvan" || { echo "Tarvan ended with an error:"; cat "$demo/tarvan.log"; exit 1; }
echo "The window closed itself."

echo
echo "What the device received:"
"$python" - "$demo/device/installs.jsonl" "$demo/packages" <<'EOF'
import hashlib, json, os, sys
# The device sees only Tarvan's temporary copy; its bytes name the sample.
samples = {}
for name in os.listdir(sys.argv[2]):
    with open(os.path.join(sys.argv[2], name), "rb") as f:
        samples[hashlib.sha256(f.read()).hexdigest()] = name
print(f"{'#':>2}  {'package':<16} {'size':>8}  {'sha256':<16}  {'options':<8}  result")
for line in open(sys.argv[1]):
    r = json.loads(line)
    name = samples.get(r["sha256"], "(unknown bytes)")
    print(f"{r['n']:>2}  {name:<16} {r['size']:>8}  {r['sha256'][:16]}  {' '.join(r['options']):<8}  {r['result'].strip()}")
EOF
echo
[ -n "$screenshot" ] && echo "Screenshot of the window at work: $screenshot"
echo "Demo folder (device record, logs): $demo"
