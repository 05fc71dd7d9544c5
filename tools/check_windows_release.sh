#!/usr/bin/env bash
# Checks the shipped 32-bit program and its release zip without running them
# (32-bit code cannot run on our Linux machines):
#   - Tarvan.exe is a PE32 window program importing only system DLLs
#     (tools/check_windows_program.sh);
#   - its RAW resources 2001 to 2003 are, byte for byte, the pinned adb.exe,
#     AdbWinApi.dll and AdbWinUsbApi.dll (tools/windows_tools.sha256);
#   - the zip holds exactly that Tarvan.exe, 说明.txt (UTF-8 name) and adb's
#     NOTICE as adb-NOTICE.txt.
#   tools/check_windows_release.sh <Tarvan.exe> <release zip>
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
pins="$root/tools/windows_tools.sha256"

if [ $# -ne 2 ]; then
  echo "usage: $0 <Tarvan.exe> <release zip>" >&2
  exit 2
fi
program=$1
package=$2
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

bash "$root/tools/check_windows_program.sh" "$program" PE32 || failures=$((failures + 1))

pinned() { awk -v name="$1" '$1 !~ /^#/ && $2 == name { print $1 }' "$pins"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvan-release-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
ids=(2001 2002 2003)
names=(adb.exe AdbWinApi.dll AdbWinUsbApi.dll)
for i in 0 1 2; do
  out="$work/${ids[$i]}"
  # "+RAW": the resource type is the name RAW, not a number.
  if ! wrestool -x -R --type=+RAW --name="${ids[$i]}" "$program" >"$out" 2>"$work/wrestool.err" || [ ! -s "$out" ]; then
    fail "$program has no RAW resource ${ids[$i]} ($(cat "$work/wrestool.err"))"
    continue
  fi
  if [ "$(sha256sum "$out" | cut -d' ' -f1)" != "$(pinned "${names[$i]}")" ]; then
    fail "$program: RAW ${ids[$i]} is not the pinned ${names[$i]}"
  fi
done

python3 - "$package" "$program" "$(pinned NOTICE.txt)" <<'CHECK' || failures=$((failures + 1))
import hashlib, sys, zipfile
package, program, notice_sha = sys.argv[1:]
problems = []
try:
    archive = zipfile.ZipFile(package)
except (OSError, zipfile.BadZipFile) as error:
    sys.exit(f"FAIL: {package} is not a zip: {error}")
entries = {info.filename: info for info in archive.infolist()}
expected = {"Tarvan.exe", "说明.txt", "adb-NOTICE.txt"}
if set(entries) != expected:
    problems.append(f"holds {sorted(entries)}, not {sorted(expected)}")
if "Tarvan.exe" in entries:
    with open(program, "rb") as built:
        if archive.read("Tarvan.exe") != built.read():
            problems.append(f"its Tarvan.exe is not {program}")
if "adb-NOTICE.txt" in entries:
    if hashlib.sha256(archive.read("adb-NOTICE.txt")).hexdigest() != notice_sha:
        problems.append("adb-NOTICE.txt is not the pinned NOTICE.txt of the platform-tools")
if "说明.txt" in entries:
    if not entries["说明.txt"].flag_bits & 0x800:
        problems.append("说明.txt's name is not marked as UTF-8")
    text = archive.read("说明.txt")
    if not text.startswith(b"\xef\xbb\xbf"):
        problems.append("说明.txt has no UTF-8 byte-order mark")
    words = text.decode("utf-8-sig", errors="replace")
    for needed in ("C:\\Program Files (x86)\\Tarvan", "KB2999226", "adb-NOTICE.txt"):
        if needed not in words:
            problems.append(f"说明.txt does not mention {needed}")
for problem in problems:
    print(f"FAIL: {package}: {problem}", file=sys.stderr)
sys.exit(1 if problems else 0)
CHECK

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "ok: $package holds $program with the pinned platform-tools, 说明.txt and adb-NOTICE.txt"
