#!/usr/bin/env bash
# Builds the Windows program with Debian's mingw-w64:
#   build-win32/Tarvan.exe  32-bit, Release, the one that is shipped
#   build-win64/Tarvan.exe  64-bit, with the tests (tools/test-windows.sh runs them)
# and packs build-win32/Tarvan-<version>-win32.zip (Tarvan.exe and 说明.txt).
#
# The bridge tool's three files come from TARVAN_WINDOWS_TOOLS, a
# platform-tools folder holding adb.exe, AdbWinApi.dll and AdbWinUsbApi.dll:
#   TARVAN_WINDOWS_TOOLS=/path/to/platform-tools tools/build-windows.sh
# Without it both programs embed stand-ins: they build and test, but no zip is
# made (the script says so and ends with 1 after building).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash tools/setup.sh

# The machine's cores are shared: two jobs at most unless told otherwise.
jobs=${TARVAN_JOBS:-2}
tools_folder=${TARVAN_WINDOWS_TOOLS:-}
if [ -n "$tools_folder" ]; then
  tools_folder=$(cd "$tools_folder" && pwd)
fi

cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE="$root/tools/cmake/mingw-i686.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DTARVAN_BUILD_TESTS=OFF -DTARVAN_BUILD_BENCHMARKS=OFF \
      -DTARVAN_WINDOWS_TOOLS="$tools_folder" >/dev/null
cmake --build build-win32 -j"$jobs" --target Tarvan

cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE="$root/tools/cmake/mingw-x86_64.cmake" \
      -DTARVAN_BUILD_TESTS=ON -DTARVAN_BUILD_BENCHMARKS=OFF \
      -DTARVAN_WINDOWS_TOOLS="$tools_folder" >/dev/null
cmake --build build-win64 -j"$jobs"

bash tools/check_windows_program.sh build-win32/Tarvan.exe PE32
bash tools/check_windows_program.sh build-win64/Tarvan.exe PE32+

# The release zip. A program that carries stand-ins for the bridge tool
# cannot install anything, so it is never packed.
if grep -q '^TARVAN_EMBEDS_STAND_INS:INTERNAL=ON$' build-win32/CMakeCache.txt; then
  echo "Not packing a release: build-win32/Tarvan.exe embeds stand-ins for adb.exe, AdbWinApi.dll and" >&2
  echo "AdbWinUsbApi.dll. Set TARVAN_WINDOWS_TOOLS to a platform-tools folder holding them." >&2
  exit 1
fi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-win32/CMakeCache.txt)
package="build-win32/Tarvan-$version-win32.zip"
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
cp build-win32/Tarvan.exe "$staging/Tarvan.exe"
# The read-me in UTF-8 with a byte-order mark and CRLF line ends, so that
# Notepad of every Windows version shows it right.
{
  printf '\xEF\xBB\xBF'
  sed 's/$/\r/' <<TEXT
Tarvan $version（32 位 Windows 版）

Tarvan 把安卓应用安装包（.apk 文件）装到连接在这台电脑上的手机或模拟器上。

安装：
  右键点击 Tarvan.exe，选择“以管理员身份运行”，不带任何文件。
  Tarvan 会把自己和 adb 工具装进“%ProgramFiles%\\Tarvan”，
  并登记为 .apk 文件的打开方式。

使用：
  双击 .apk 文件即可安装；在文件夹上点右键，选择“用Tarvan安装所有apk文件”，
  可以安装文件夹里的所有 apk 文件。安装过程中再打开的文件会排队依次安装。

要求：
  Windows 7 或更新的版本；手机上打开“USB 调试”，并装好手机的 USB 驱动；
  一次只连接一台手机或模拟器。
TEXT
} >"$staging/说明.txt"
rm -f "$package"
# Python's zipfile marks the Chinese file name as UTF-8 inside the archive
# (Info-ZIP's zip leaves the flag off), as Windows' own unpacker expects.
python3 - "$package" "$staging/Tarvan.exe" "$staging/说明.txt" <<'PACK'
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
    for path in sys.argv[2:]:
        archive.write(path, os.path.basename(path))
PACK
echo "packed $package"
