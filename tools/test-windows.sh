#!/usr/bin/env bash
# Builds the 64-bit Windows program with its tests (build-win64/) and runs
# them under Wine (tools/wine_ctest.sh: a private prefix made anew on each
# run, build-win64/wineprefix) on a private X display and loopback; then
# builds the 32-bit release program in build-win32/ with the genuine
# platform-tools, packs its zip and checks both statically
# (tools/check_windows_release.sh). 32-bit code cannot run on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash tools/setup.sh

jobs=${TARVAN_JOBS:-2}
build=build-win64
# The tests drive the stand-in tool: the 64-bit build never embeds real ones.
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/tools/cmake/mingw-x86_64.cmake" \
      -DTARVAN_BUILD_TESTS=ON -DTARVAN_BUILD_BENCHMARKS=OFF -DTARVAN_WINDOWS_TOOLS= >/dev/null
cmake --build "$build" -j"$jobs"

bash tools/check_windows_program.sh "$build/Tarvan.exe" PE32+

xvfb_pid=""
stop_display() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  fi
}
trap stop_display EXIT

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

# In a network namespace of its own where the system allows one (the Wine
# server, which makes the sockets, included): the tests' loopback ports then
# cannot meet anyone else's, such as an emulator's console port.
status=0
DISPLAY=":$display" bash tests/app/in_private_network.sh bash tools/wine_ctest.sh "$build" || status=1
stop_display

# The 32-bit program, the one that is shipped, is built with Google's genuine
# platform-tools (fetched and held to their pinned sha256 values), packed as
# the release zip, and both are checked statically, whatever the tests said.
if tools_folder=$(bash tools/fetch_windows_tools.sh); then
  cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE="$root/tools/cmake/mingw-i686.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DTARVAN_BUILD_TESTS=OFF -DTARVAN_BUILD_BENCHMARKS=OFF \
        -DTARVAN_WINDOWS_TOOLS="$tools_folder" >/dev/null
  if cmake --build build-win32 -j"$jobs" --target Tarvan &&
     package=$(bash tools/pack_windows_release.sh build-win32 "$tools_folder"); then
    bash tools/check_windows_release.sh build-win32/Tarvan.exe "$package" || status=1
    # The check can tell: the tests' program (64-bit, stand-in tool inside,
    # not the one packed) must not pass for the release.
    if bash tools/check_windows_release.sh "$build/Tarvan.exe" "$package" >/dev/null 2>&1; then
      echo "FAIL: tools/check_windows_release.sh let $build/Tarvan.exe pass for the release" >&2
      status=1
    fi
  else
    echo "FAIL: build-win32/Tarvan.exe does not build or pack" >&2
    status=1
  fi
else
  echo "FAIL: the Windows platform-tools could not be fetched (tools/fetch_windows_tools.sh)" >&2
  status=1
fi
exit "$status"
