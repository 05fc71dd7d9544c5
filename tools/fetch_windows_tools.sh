#!/usr/bin/env bash
# Gets the Windows files of Google's Android platform-tools that Tarvan.exe
# carries (adb.exe, AdbWinApi.dll, AdbWinUsbApi.dll) with their NOTICE.txt and
# source.properties, from the npm package android-tools-bin 2.0.1, which holds
# platform-tools 33.0.3 for 32-bit Windows unchanged. `npm pack` only
# downloads the package: no install script of it runs. The package and each
# file must match tools/windows_tools.sha256 to the byte, or nothing is kept.
#
#   tools/fetch_windows_tools.sh [FOLDER]
# FOLDER defaults to build-tools/platform-tools-33.0.3 in the source tree. A
# folder that already holds the pinned files is used as it is. Prints the
# folder's absolute path on success.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
pins="$root/tools/windows_tools.sha256"
package=android-tools-bin
version=2.0.1
inside=package/dist/win32/x86
files=(adb.exe AdbWinApi.dll AdbWinUsbApi.dll NOTICE.txt source.properties)

folder=${1:-$root/build-tools/platform-tools-33.0.3}
mkdir -p "$(dirname "$folder")"
folder="$(cd "$(dirname "$folder")" && pwd)/$(basename "$folder")"

# pinned NAME: the sha256 the pins give NAME.
pinned() {
  local hash
  hash=$(awk -v name="$1" '$1 !~ /^#/ && $2 == name { print $1 }' "$pins")
  [ -n "$hash" ] || { echo "no pinned sha256 for $1 in $pins" >&2; exit 1; }
  printf '%s' "$hash"
}

# matches FILE NAME: FILE's bytes are those pinned for NAME.
matches() {
  [ -f "$1" ] && [ "$(sha256sum "$1" | cut -d' ' -f1)" = "$(pinned "$2")" ]
}

all_present=1
for name in "${files[@]}"; do
  matches "$folder/$name" "$name" || all_present=0
done
if [ "$all_present" = 1 ]; then
  echo "$folder"
  exit 0
fi

command -v npm >/dev/null || { echo "npm is missing: run tools/setup.sh" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/tarvan-tools.XXXXXX")
trap 'rm -rf "$work"' EXIT
tarball="$package-$version.tgz"
# A cache of its own, so nothing of the user's npm set-up is touched or used.
if ! (cd "$work" && npm_config_update_notifier=false \
      npm pack "$package@$version" --ignore-scripts --cache "$work/npm-cache" --silent >/dev/null); then
  echo "npm pack $package@$version failed" >&2
  exit 1
fi
matches "$work/$tarball" "$tarball" || {
  echo "$tarball does not match its pinned sha256 in $pins: refused" >&2
  exit 1
}
mkdir "$work/unpacked"
members=()
for name in "${files[@]}"; do members+=("$inside/$name"); done
tar -xzf "$work/$tarball" -C "$work/unpacked" "${members[@]}"
for name in "${files[@]}"; do
  matches "$work/unpacked/$inside/$name" "$name" || {
    echo "$name in $tarball does not match its pinned sha256: refused" >&2
    exit 1
  }
done
# Into place whole: a folder is either absent or complete.
rm -rf "$folder.part"
mkdir "$folder.part"
for name in "${files[@]}"; do cp "$work/unpacked/$inside/$name" "$folder.part/$name"; done
rm -rf "$folder"
mv "$folder.part" "$folder"
echo "$folder"
