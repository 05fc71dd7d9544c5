#!/usr/bin/env bash
# The real window on two desktops as users have them, neither of which names
# a D-Bus session bus:
#  - a Wayland session with XWayland beside it (headless weston), where the
#    window must be an X11 window on XWayland, since a Wayland window cannot
#    be kept above the others;
#  - an X desktop without a notification area (Xvfb with openbox), where
#    the hide button must leave the window in the task bar, from where the
#    task bar's way (_NET_ACTIVE_WINDOW) brings it back.
# In both, the program must not start a session bus of its own: a stand-in
# dbus-launch first on PATH notes any call.
# Usage: desktop_sessions.sh <build dir> [folder to keep screenshots in].
# Exits 77 (skipped) where weston, XWayland or openbox is not installed.
set -u
build=$1
keep=${2:-}
for tool in weston Xwayland weston-screenshooter Xvfb openbox xdotool xprop xwininfo import; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (tools/setup.sh installs it)"; exit 77; }
done
scratch=$(mktemp -d /tmp/tarvan-desktops-XXXXXX)
pids=()
finish() {
  [ -f "$scratch/tool.pid" ] && kill "$(cat "$scratch/tool.pid")" 2>/dev/null
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$scratch"
}
trap finish EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Waits (bounded) until the command succeeds.
wait_until() {
  local tries=$1
  shift
  for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.2; done
  return 1
}

# An emulator's console port, held for the device probe.
/usr/bin/python3 -c '
import socket, time
s = socket.socket(); s.bind(("127.0.0.1", 5554))
print("held", flush=True); time.sleep(120)' > "$scratch/port" 2>&1 &
pids+=($!)
wait_until 50 grep -q held "$scratch/port" || { echo "another program holds 127.0.0.1:5554"; exit 1; }

mkdir -p "$scratch/tmp" "$scratch/programs/Tarvan" "$scratch/home" "$scratch/bin" "$scratch/shots"
# The tool keeps the install running (and the window up) and leaves its
# process id for the clean-up.
printf '#!/bin/sh\necho $$ > "%s/tool.pid"\nexec sleep 30\n' "$scratch" > "$scratch/programs/Tarvan/adb"
chmod 755 "$scratch/programs/Tarvan/adb"
printf '#!/bin/sh\necho "$@" >> "%s/dbus-launch-ran"\nexit 1\n' "$scratch" > "$scratch/bin/dbus-launch"
chmod 755 "$scratch/bin/dbus-launch"
printf 'not really a package' > "$scratch/a.apk"

# The program as a desktop starts it: no platform named, no session bus.
start_tarvan() {
  env -u DBUS_SESSION_BUS_ADDRESS -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY -u XDG_SESSION_TYPE \
    PATH="$scratch/bin:$PATH" HOME="$scratch/home" TMPDIR="$scratch/tmp" ProgramFiles="$scratch/programs" "$@" \
    "$build/tarvan" "$scratch/a.apk" >"$scratch/out" 2>&1 &
  tarvan=$!
  pids+=($tarvan)
}
stop_tarvan() {
  [ -f "$scratch/tool.pid" ] && kill "$(cat "$scratch/tool.pid")" 2>/dev/null
  rm -f "$scratch/tool.pid"
  kill "$tarvan" 2>/dev/null
  wait "$tarvan" 2>/dev/null
}
# The id of the program's 402 x 105 top-level window on display $1, if any.
window_on() {
  DISPLAY=$1 xwininfo -root -tree 2>/dev/null | awk '/"tarvan": \("tarvan" "tarvan"\)  402x105/ {print $1; exit}'
}
has_window() { [ -n "$(window_on "$1")" ]; }

# --- A Wayland session with XWayland --------------------------------------
wayland_run="$scratch/wayland-run"
mkdir -m 700 "$wayland_run"
XDG_RUNTIME_DIR="$wayland_run" weston --backend=headless-backend.so --use-pixman --xwayland --debug \
  --socket=tarvan-test --width=1024 --height=768 --idle-time=0 >"$scratch/weston.log" 2>&1 &
weston=$!
pids+=($weston)
wait_until 100 grep -q "xserver listening on display" "$scratch/weston.log" || { cat "$scratch/weston.log"; exit 1; }
xwayland=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$scratch/weston.log" | head -n 1)

start_tarvan XDG_RUNTIME_DIR="$wayland_run" WAYLAND_DISPLAY=tarvan-test DISPLAY="$xwayland" XDG_SESSION_TYPE=wayland
if wait_until 150 has_window "$xwayland"; then
  echo "wayland session: the window is an X11 window on XWayland ($xwayland)"
else
  fail "wayland session: no X11 window on XWayland $xwayland"
  cat "$scratch/out"
fi
(cd "$scratch/shots" && XDG_RUNTIME_DIR="$wayland_run" WAYLAND_DISPLAY=tarvan-test timeout 10 weston-screenshooter \
  && mv wayland-screenshot-*.png weston.png) >/dev/null 2>&1
stop_tarvan
kill "$weston" 2>/dev/null
wait "$weston" 2>/dev/null

# --- An X desktop without a notification area -----------------------------
display=
for n in $(seq 141 190); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=:$n; break; fi
done
[ -n "$display" ] || { echo "no free X display number"; exit 1; }
Xvfb "$display" -screen 0 1024x768x24 -wr -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
wait_until 100 test -e "/tmp/.X11-unix/X${display#:}" || { echo "Xvfb did not start"; exit 1; }
DISPLAY=$display HOME="$scratch/home" openbox >/dev/null 2>&1 &
pids+=($!)
wait_until 100 sh -c "DISPLAY=$display xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'" ||
  { echo "openbox did not start"; exit 1; }

mkdir -m 700 "$scratch/run"
start_tarvan XDG_RUNTIME_DIR="$scratch/run" DISPLAY="$display"
wait_until 150 has_window "$display" || { fail "no window on $display"; cat "$scratch/out"; exit 1; }
id=$(window_on "$display")
x() { DISPLAY=$display "$@"; }
state() { x xprop -id "$id" WM_STATE 2>/dev/null | sed -n 's/.*window state: //p'; }
# A task bar lists ordinary windows that do not ask to be left out.
type=$(x xprop -id "$id" _NET_WM_WINDOW_TYPE)
[[ $type == *_NET_WM_WINDOW_TYPE_NORMAL* ]] || fail "not an ordinary window: $type"
[[ $(x xprop -id "$id" _NET_WM_STATE) != *SKIP_TASKBAR* ]] || fail "the window asks to be left out of the task bar"
x import -window root "$scratch/shots/at-work.png" 2>/dev/null

# The hide button at (350, 38) in the window.
eval "$(x xwininfo -id "$id" | awk '/Absolute upper-left X/ {print "left=" $4} /Absolute upper-left Y/ {print "top=" $4}')"
x xdotool mousemove $((left + 350)) $((top + 38)) click 1
if wait_until 50 sh -c "[ \"\$(DISPLAY=$display xprop -id $id WM_STATE 2>/dev/null | sed -n 's/.*window state: //p')\" = Iconic ]"; then
  echo "no notification area: the hide button minimised the window to the task bar"
else
  fail "the hide button left the window $(state) instead of minimised"
fi
x import -window root "$scratch/shots/minimised.png" 2>/dev/null
x xdotool windowactivate "$id" 2>/dev/null
if wait_until 50 sh -c "DISPLAY=$display xwininfo -id $id | grep -q IsViewable"; then
  echo "brought back from the task bar"
else
  fail "not brought back from the task bar (state $(state))"
fi
x import -window root "$scratch/shots/back.png" 2>/dev/null
stop_tarvan

if [ -e /usr/bin/dbus-launch ]; then
  # The D-Bus library tries its own dbus-launch before any on PATH.
  echo "note: /usr/bin/dbus-launch is installed, so a bus started anyway would not be seen here"
fi
if [ -e "$scratch/dbus-launch-ran" ]; then
  fail "a session bus was started: dbus-launch $(cat "$scratch/dbus-launch-ran")"
else
  echo "no session bus started"
fi
[ -n "$keep" ] && mkdir -p "$keep" && cp "$scratch"/shots/*.png "$keep"/ 2>/dev/null
[ "$failures" -eq 0 ]
