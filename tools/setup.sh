#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Tarvan need.
# Idempotent and non-interactive: when everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  clang libclang-rt-14-dev
  zlib1g-dev libminizip-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  adb
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n
  libxcb1-dev libxau-dev  # the program: reaching the X display with a time limit
  fonts-liberation fonts-wqy-microhei
  xvfb xauth x11-apps xcompmgr imagemagick xdotool
  xdg-utils desktop-file-utils shared-mime-info
  curl python3 python3-pil zip unzip iproute2
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix libz-mingw-w64-dev
  wine64 dpkg-dev file icoutils
  weston xwayland qt6-wayland openbox  # tests only: tests/app/desktop_sessions.sh
)
# npm fetches the Windows bridge tool files (tools/fetch_windows_tools.sh).
# Machines that bring their own Node.js (with npm) keep it; Debian's npm
# would replace it.
if ! command -v npm >/dev/null; then
  PACKAGES+=(npm)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
