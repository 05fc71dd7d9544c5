#!/usr/bin/env bash
# Installs the Debian packages Tarvan needs, by need:
#   bash tools/setup.sh            everything: building and testing both
#                                  programs (tools/test.sh, the Windows build)
#   bash tools/setup.sh program    only building and running the Linux program
#                                  and its demo (tools/demo.sh, tools/run.sh)
# Idempotent and non-interactive: when everything is present it only checks and returns.
set -euo pipefail

need=${1:-everything}

# Building and running the Linux program, and the demo around it.
PROGRAM=(
  build-essential cmake pkg-config file  # file: the Debian package's library scan
  zlib1g-dev libminizip-dev
  adb                                   # the tool the program runs (and embeds)
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n
  libxcb1-dev libxau-dev                # reaching the X display with a time limit
  fonts-liberation fonts-wqy-microhei   # the window's Latin and Chinese text
  xdg-utils desktop-file-utils shared-mime-info  # the self-install's association
  python3 python3-pil                   # the simulated emulator, the sample packages
  xvfb xcompmgr xdotool                 # the demo's display
)
# Everything else the tests, the Debian package and the Windows build use.
EVERYTHING=(
  "${PROGRAM[@]}"
  clang libclang-rt-14-dev              # the fuzz targets
  clang-format                          # tools/check_format.sh
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xauth x11-apps imagemagick curl zip unzip iproute2
  dpkg-dev lintian                      # the Debian package's checks
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix libz-mingw-w64-dev
  wine64 icoutils
  weston xwayland qt6-wayland openbox   # tests only: tests/app/desktop_sessions.sh
)

case "$need" in
  program) PACKAGES=("${PROGRAM[@]}") ;;
  everything)
    PACKAGES=("${EVERYTHING[@]}")
    # npm fetches the Windows bridge tool files (tools/fetch_windows_tools.sh).
    # Machines that bring their own Node.js (with npm) keep it; Debian's npm
    # would replace it.
    if ! command -v npm >/dev/null; then
      PACKAGES+=(npm)
    fi
    ;;
  *) echo "usage: $0 [program|everything]" >&2; exit 2 ;;
esac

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
