#!/usr/bin/env bash
# Packs the release zip of a built 32-bit Tarvan.exe: the program, a read-me in
# Chinese (说明.txt) and the NOTICE of the bridge tool it carries.
#   tools/pack_windows_release.sh <build-win32 folder> <platform-tools folder>
# The platform-tools folder is the one the program was built with (its
# NOTICE.txt goes into the zip as adb-NOTICE.txt). Prints the zip's path.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 <build-win32 folder> <platform-tools folder>" >&2
  exit 2
fi
build=$1
tools_folder=$2
[ -f "$build/Tarvan.exe" ] || { echo "$build/Tarvan.exe does not exist" >&2; exit 1; }
[ -f "$tools_folder/NOTICE.txt" ] || { echo "$tools_folder has no NOTICE.txt for adb" >&2; exit 1; }
# A program that carries stand-ins for the bridge tool cannot install
# anything, so it is never packed.
if grep -q '^TARVAN_EMBEDS_STAND_INS:INTERNAL=ON$' "$build/CMakeCache.txt"; then
  echo "Not packing a release: $build/Tarvan.exe embeds stand-ins for adb.exe, AdbWinApi.dll and" >&2
  echo "AdbWinUsbApi.dll." >&2
  exit 1
fi

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
tools_version=$(sed -n 's/^Pkg.Revision=//p' "$tools_folder/source.properties" 2>/dev/null | tr -d '\r')
package="$build/Tarvan-$version-win32.zip"
staging=$(mktemp -d "${TMPDIR:-/tmp}/tarvan-release.XXXXXX")
trap 'rm -rf "$staging"' EXIT
cp "$build/Tarvan.exe" "$staging/Tarvan.exe"
cp "$tools_folder/NOTICE.txt" "$staging/adb-NOTICE.txt"
# The read-me in UTF-8 with a byte-order mark and CRLF line ends, so that
# Notepad of every Windows version shows it right. A 32-bit program on 64-bit
# Windows sees %ProgramFiles% as "Program Files (x86)"; adb.exe 33 needs the
# Universal C Runtime, which Windows 10 has and 7 and 8.1 get by an update.
{
  printf '\xEF\xBB\xBF'
  sed 's/$/\r/' <<TEXT
Tarvan $version（32 位 Windows 版）

Tarvan 把安卓应用安装包（.apk 文件）装到连接在这台电脑上的手机或模拟器上。

安装：
  右键点击 Tarvan.exe，选择“以管理员身份运行”，不带任何文件。
  Tarvan 会把自己和 adb 工具装进“%ProgramFiles%\\Tarvan”
  （64 位 Windows 上是“C:\\Program Files (x86)\\Tarvan”），
  并登记为 .apk 文件的打开方式。
  如果双击 .apk 文件打开的仍是别的程序，请右键点击一个 .apk 文件，
  选择“属性”，在“打开方式”一栏点“更改”，选中 Tarvan。

使用：
  双击 .apk 文件即可安装；在文件夹上点右键，选择“用Tarvan安装所有apk文件”，
  可以安装文件夹里的所有 apk 文件。安装过程中再打开的文件会排队依次安装。

要求：
  Windows 7 或更新的版本；手机上打开“USB 调试”，并装好手机的 USB 驱动；
  一次只连接一台手机或模拟器。
  Windows 7 和 Windows 8.1 要先装好微软的通用 C 运行库更新（KB2999226），
  adb 工具才能运行；Windows 10 及更新的版本自带。

adb 工具：
  Tarvan.exe 里带着 Google 的 Android 平台工具 ${tools_version:-（版本未知）} 中的 adb.exe、
  AdbWinApi.dll 和 AdbWinUsbApi.dll，未作改动；其许可条款见 adb-NOTICE.txt。
TEXT
} >"$staging/说明.txt"
rm -f "$package"
# Python's zipfile marks the Chinese file name as UTF-8 inside the archive
# (Info-ZIP's zip leaves the flag off), as Windows' own unpacker expects.
python3 - "$package" "$staging/Tarvan.exe" "$staging/说明.txt" "$staging/adb-NOTICE.txt" <<'PACK'
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
    for path in sys.argv[2:]:
        archive.write(path, os.path.basename(path))
PACK
echo "$package"
