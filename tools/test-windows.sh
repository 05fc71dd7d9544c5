#!/usr/bin/env bash
# Builds the 64-bit Windows program with its tests (build-win64/) and runs
# them under Wine, in a private Wine prefix (build-win64/wineprefix, made anew
# on each run) and on a private X display; checks that both Windows programs
# (the 32-bit one in build-win32/, configured as a release if it is not yet)
# stand alone as window programs. 32-bit code cannot run on this machine, so the
# 32-bit program is only checked, not run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash tools/setup.sh

jobs=${TARVAN_JOBS:-2}
build=build-win64
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/tools/cmake/mingw-x86_64.cmake" \
      -DTARVAN_BUILD_TESTS=ON -DTARVAN_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j"$jobs"

bash tools/check_windows_program.sh "$build/Tarvan.exe" PE32+

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
export WINEPREFIX="$root/$build/wineprefix"
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG=${WINEDEBUG:--all}

xvfb_pid=""
server_started=""
cleanup() {
  if [ -n "$server_started" ]; then
    "$wineserver" -k 2>/dev/null || true
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT

# A display of our own: the first free number from 50 on.
display=""
for n in $(seq 50 99); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
    display=$n
    break
  fi
done
[ -n "$display" ] || { echo "no free X display between :50 and :99" >&2; exit 1; }
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -e "/tmp/.X11-unix/X$display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { echo "Xvfb :$display did not start" >&2; exit 1; }
  sleep 0.1
done
[ -e "/tmp/.X11-unix/X$display" ] || { echo "Xvfb :$display did not start" >&2; exit 1; }
export DISPLAY=":$display"

# A fresh prefix for each run, so nothing a previous run registered or
# installed is found by this one.
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
# A persistent server with its output closed: without one every program run
# through a pipe waits for the server to linger out.
"$wineserver" -p </dev/null >/dev/null 2>&1
server_started=1
timeout 300 "$wine" wineboot -i </dev/null >/dev/null 2>&1
# Text drawn in Arial (the framework's boxes, the window's texts) uses the
# metric-compatible Liberation Sans, with Chinese characters from WenQuanYi.
timeout 60 "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Arial /t REG_SZ /d 'Liberation Sans' /f \
  </dev/null >/dev/null 2>&1
timeout 60 "$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
  /v 'Liberation Sans' /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' /f </dev/null >/dev/null 2>&1

# Each test has its own limit (tests/CMakeLists.txt); this bounds the whole run.
status=0
(cd "$build" && timeout --kill-after=30 "${TARVAN_WINDOWS_TEST_TIMEOUT:-3600}" ctest --output-on-failure -j1) || status=1
cleanup
xvfb_pid=""
server_started=""

# The 32-bit program, the one that is shipped, is built and checked whatever
# the tests said.
if [ ! -f build-win32/CMakeCache.txt ]; then
  cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE="$root/tools/cmake/mingw-i686.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DTARVAN_BUILD_TESTS=OFF -DTARVAN_BUILD_BENCHMARKS=OFF >/dev/null
fi
if cmake --build build-win32 -j"$jobs" --target Tarvan; then
  bash tools/check_windows_program.sh build-win32/Tarvan.exe PE32 || status=1
else
  echo "FAIL: build-win32/Tarvan.exe does not build" >&2
  status=1
fi
exit "$status"
