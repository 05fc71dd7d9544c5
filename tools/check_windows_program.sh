#!/usr/bin/env bash
# Checks that a built Tarvan.exe is what users get: a window program (GUI
# subsystem) of the expected kind, standing alone, importing only DLLs that
# every Windows has (the compiler's runtime, threads and zlib are linked in).
#   tools/check_windows_program.sh <Tarvan.exe> <PE32|PE32+>
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 <Tarvan.exe> <PE32|PE32+>" >&2
  exit 2
fi
program=$1
kind=$2
[ -f "$program" ] || { echo "FAIL: $program does not exist" >&2; exit 1; }

failures=0
description=$(file -b "$program")
case "$description" in
  "$kind executable (GUI)"*) ;;
  *) echo "FAIL: $program is \"$description\", not a $kind GUI executable" >&2; failures=$((failures + 1)) ;;
esac

# Windows' own libraries that the program may import; anything else would
# have to be shipped beside it.
system_dlls=" kernel32.dll user32.dll gdi32.dll gdiplus.dll ws2_32.dll iphlpapi.dll setupapi.dll shell32.dll
  shlwapi.dll advapi32.dll ole32.dll oleaut32.dll comctl32.dll comdlg32.dll msvcrt.dll uxtheme.dll msimg32.dll
  version.dll winmm.dll crypt32.dll bcrypt.dll ntdll.dll dwmapi.dll imm32.dll cfgmgr32.dll userenv.dll
  secur32.dll rpcrt4.dll mswsock.dll dnsapi.dll "
imports=$(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' | tr -d '\r')
if [ -z "$imports" ]; then
  echo "FAIL: no imports found in $program" >&2
  failures=$((failures + 1))
fi
for dll in $imports; do
  lower=$(printf '%s' "$dll" | tr '[:upper:]' '[:lower:]')
  if ! printf '%s\n' $system_dlls | grep -qxF "$lower"; then
    echo "FAIL: $program imports $dll, which Windows does not provide" >&2
    failures=$((failures + 1))
  fi
done

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "ok: $program is a $kind GUI executable importing only $(echo $imports | tr ' ' ',')"
