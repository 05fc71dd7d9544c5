#!/usr/bin/env bash
# Shows the 64-bit Windows build at work under Wine, as a user would meet it:
#   1. Tarvan.exe run without arguments installs itself into
#      C:\Program Files\Tarvan (program and the three tool files) and writes
#      the association; the box it shows is answered, and `reg query` prints
#      what it wrote.
#   2. Three sample packages, given as a folder, are installed by the
#      installed program onto a stand-in device: the tool in the install
#      folder is the build's stand-in (a build made without the real
#      platform-tools embeds it), told to answer like adb, and an emulator's
#      console port is held so the program finds one device.
# It saves build-win64/windows-demo-installing.png (the second package
# installing) and build-win64/windows-demo-finished.png (the tally), waits
# for the window to close itself, and stops everything it started.
# The Wine prefix is private (build-win64/demo-prefix, made anew), and the
# whole run happens in a network namespace of its own where the system
# allows one, so nobody else's port 5554 matters.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=build-win64

if [ "${1:-}" != "--inside" ]; then
  bash tools/setup.sh
  cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/tools/cmake/mingw-x86_64.cmake" \
        -DTARVAN_BUILD_BENCHMARKS=OFF >/dev/null
  cmake --build "$build" --target Tarvan -j"${TARVAN_JOBS:-2}"
  exec bash tests/app/in_private_network.sh bash "$0" --inside
fi

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
export WINEPREFIX="$root/$build/demo-prefix"
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG=-all
work=$(mktemp -d "${TMPDIR:-/tmp}/tarvan-windows-demo.XXXXXX")

pids=()
server_started=""
finish() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ -n "$server_started" ]; then "$wineserver" -k 2>/dev/null || true; fi
  rm -rf "$work"
}
trap finish EXIT

# A private display with a compositing manager, so the layered window's
# transparency shows as it would on Windows.
display=""
for n in $(seq 50 99); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=$n; break; fi
done
[ -n "$display" ] || { echo "no free X display between :50 and :99" >&2; exit 1; }
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=":$display"
xcompmgr </dev/null >/dev/null 2>&1 &
pids+=($!)

rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
"$wineserver" -p </dev/null >/dev/null 2>&1
server_started=1
timeout 300 "$wine" wineboot -i </dev/null >/dev/null 2>&1
timeout 60 "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Arial /t REG_SZ /d 'Liberation Sans' /f \
  </dev/null >/dev/null 2>&1
timeout 60 "$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
  /v 'Liberation Sans' /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' /f </dev/null >/dev/null 2>&1
program_files=$(timeout 60 "$wine" cmd /c echo %ProgramFiles% </dev/null 2>/dev/null | tr -d '\r')
install_dir=$(timeout 60 "$wine" winepath -u "$program_files\\Tarvan" </dev/null 2>/dev/null | tr -d '\r')

# Presses Return on the first window captioned Tarvan that shows up within
# 30 s: the outcome box of the set-up run.
answer_box() {
  for _ in $(seq 300); do
    local id
    id=$(xdotool search --name '^Tarvan$' 2>/dev/null | head -1 || true)
    if [ -n "$id" ]; then
      sleep 0.5
      import -window root "$root/$build/windows-demo-setup.png" 2>/dev/null || true
      xdotool windowactivate --sync "$id" key Return 2>/dev/null || xdotool key Return
      return 0
    fi
    sleep 0.1
  done
  return 1
}

echo "== Set-up run: Tarvan.exe without arguments"
cp "$build/Tarvan.exe" "$work/Tarvan.exe"
timeout 120 "$wine" "$work/Tarvan.exe" </dev/null &
setup_pid=$!
pids+=($setup_pid)
answer_box || echo "no box appeared" >&2
wait "$setup_pid" && echo "exit code 0" || echo "exit code $?"
echo "Install folder $program_files\\Tarvan:"
ls -l "$install_dir"
for key in 'HKCR\.apk' 'HKCR\Tarvan.apk\DefaultIcon' 'HKCR\Tarvan.apk\shell\open\command' 'HKCR\Directory\shell'; do
  timeout 60 "$wine" reg query "$key" /s </dev/null 2>/dev/null | tr -d '\r' | sed '/^$/d'
done
# The console shows the folder verb's Chinese caption as question marks;
# the exported key (UTF-16) shows it as written.
timeout 60 "$wine" reg export 'HKCR\Directory\shell\Tarvan' "$work/verb.reg" </dev/null >/dev/null 2>&1 &&
  iconv -f UTF-16 -t UTF-8 "$work/verb.reg" | tr -d '\r' | grep -v '^$\|^Windows Registry' || true

echo "== Three packages onto the stand-in device"
# The stand-in answers like adb: each install succeeds after a second and a
# half, and the device's package list names the market app (no offer).
printf '%s\n' 'arg1=install sleep 1500' \
  'arg1=install out Performing Streamed Install\nSuccess\n' \
  'arg1=shell out <package name="cn.tarvan.market" />\n' >"$install_dir/behaviour"
/usr/bin/python3 -c '
import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 5554)); s.listen(1)
time.sleep(600)' &
pids+=($!)
/usr/bin/python3 tools/make_sample_packages.py "$work/安装包" 3 >/dev/null
folder=$(timeout 60 "$wine" winepath -w "$work/安装包" </dev/null 2>/dev/null | tr -d '\r')
timeout 120 "$wine" "$install_dir/Tarvan.exe" "$folder" </dev/null &
run_pid=$!
pids+=($run_pid)
# The second package starts about 2 s after the first (1.5 s install, the
# worker's 500 ms pace); catch it halfway.
sleep 4.5
import -window root "$root/$build/windows-demo-installing.png"
# The market check runs once the queue is idle, when the tally shows.
for _ in $(seq 200); do
  grep -q '^\[shell\]' "$install_dir/calls" 2>/dev/null && break
  sleep 0.1
done
sleep 0.7
import -window root "$root/$build/windows-demo-finished.png"
if wait "$run_pid"; then echo "exit code 0"; else echo "exit code $?"; fi
echo "The stand-in tool's calls:"
cat "$install_dir/calls"
echo "Screenshots: $build/windows-demo-setup.png, $build/windows-demo-installing.png, $build/windows-demo-finished.png"
