#!/usr/bin/env bash
# Runs a Windows build's tests (ctest) under Wine in a prefix of its own:
#   tools/wine_ctest.sh <build folder>
# The prefix (<build folder>/wineprefix) is made anew, so nothing that an
# earlier run registered or installed is found by this one, and its server is
# stopped at the end. DISPLAY must name an X display (tools/test-windows.sh
# starts a private one and runs this in a network namespace of its own).
set -euo pipefail

build=$(cd "$1" && pwd)
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
export WINEPREFIX="$build/wineprefix"
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG=${WINEDEBUG:--all}

server_started=""
stop_server() {
  if [ -n "$server_started" ]; then
    "$wineserver" -k 2>/dev/null || true
  fi
}
trap stop_server EXIT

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
# The test display has no window manager: Wine would wait up to 2 s for one
# to take each window as it is shown or hidden. Wine places them itself.
timeout 60 "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f </dev/null >/dev/null 2>&1

# Each test has its own limit (tests/CMakeLists.txt); this bounds the whole run.
cd "$build"
timeout --kill-after=30 "${TARVAN_WINDOWS_TEST_TIMEOUT:-3600}" ctest --output-on-failure -j1 "${@:2}"
