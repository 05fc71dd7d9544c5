#!/usr/bin/env bash
# Checks what the platform headers promise to every compiler that builds the
# parts, by compiling small probes (syntax only, nothing is linked).
#
#   check_platform_headers.sh format COMPILER
#     TARVAN_PRINTF_FORMAT (platform/compiler.h) makes COMPILER check a
#     printf-style call: a wrong argument fails under -Werror, right ones pass.
#
#   check_platform_headers.sh windows [CROSS-COMPILER]
#     The interface headers hold for the Win32 implementation (platform/win32/),
#     whose every file includes <windows.h> first: no header uses a name that
#     <windows.h> defines as a macro (a MessageBox of ours would silently
#     become MessageBoxW, and its definition would never match), every
#     header and every portable source of platform/ compiles after it, and
#     the printf check works there too. Uses mingw-w64's g++
#     (x86_64-w64-mingw32-g++-posix, Debian's g++-mingw-w64-x86-64-posix);
#     without it the check is skipped (exit 77).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
probe_dir="$(mktemp -d "${TMPDIR:-/tmp}/tarvan-headers.XXXXXX")"
trap 'rm -rf "$probe_dir"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# compiles COMPILER SOURCE-TEXT [FLAGS...]: true when the text compiles.
compiles() {
  local compiler=$1 text=$2
  shift 2
  printf '%s\n' "$text" >"$probe_dir/probe.cpp"
  "$compiler" -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I "$root" "$@" "$probe_dir/probe.cpp" \
    >"$probe_dir/out.txt" 2>&1
}

# The log's own declaration, called as the parts call it.
check_format_macro() {
  local compiler=$1
  local declaration='#include <cstddef>
#include "base/write_log.h"'
  if ! compiles "$compiler" "$declaration
void Probe(std::size_t n, long long big, const char* s) { WriteLog(\"%zu %lld %s %d\", n, big, s, 1); }"; then
    fail "$compiler rejects a well-formed WriteLog call:"
    cat "$probe_dir/out.txt" >&2
  fi
  local bad
  for bad in 'WriteLog("%s", 1)' 'WriteLog("%d")' 'WriteLog("%d", "text")'; do
    if compiles "$compiler" "$declaration
void Probe() { $bad; }"; then
      fail "$compiler lets $bad through: TARVAN_PRINTF_FORMAT checks nothing there"
    fi
  done
}

# The identifiers a source file uses, without its comments, string literals
# and preprocessor lines (a header's own #if defined(_MSC_VER) is no use of
# the name).
identifiers_of() {
  local compiler=$1 file=$2
  "$compiler" -x c++ -std=c++20 -fpreprocessed -dD -E "$file" 2>/dev/null |
    sed -e ':a' -e '/\\$/{N;s/\\\n//;ba}' -e '/^[[:space:]]*#/d' \
        -e 's/"\([^"\\]\|\\.\)*"//g' -e "s/'\([^'\\\\]\|\\\\.\)*'//g" |
    { grep -ow '[A-Za-z_][A-Za-z0-9_]*' || true; } | sort -u
}

check_windows() {
  local compiler=$1
  local macros="$probe_dir/windows_macros.txt"
  printf '#include <windows.h>\n' >"$probe_dir/windows.cpp"
  "$compiler" -x c++ -std=c++20 -E -dM "$probe_dir/windows.cpp" | awk '{ sub(/\(.*/, "", $2); print $2 }' |
    sort -u >"$macros"

  # The scan itself must see a macro name, or it proves nothing.
  printf '// DeleteFile in a comment is no use.\nnamespace platform {\nbool DeleteFile(int);\n}\n' \
    >"$probe_dir/planted.h"
  if [ "$(identifiers_of "$compiler" "$probe_dir/planted.h" | comm -12 - "$macros")" != "DeleteFile" ]; then
    fail "the scan does not find DeleteFile, a macro of <windows.h>, in a planted header"
  fi

  local header name
  for header in "$root"/platform/*.h; do
    name="platform/$(basename "$header")"
    local clashes
    clashes=$(identifiers_of "$compiler" "$header" | comm -12 - "$macros" | tr '\n' ' ')
    if [ -n "$clashes" ]; then
      fail "$name uses names that <windows.h> defines as macros: $clashes"
    fi
    if ! compiles "$compiler" "#include <windows.h>
#include \"$name\""; then
      fail "$name does not compile after <windows.h>:"
      cat "$probe_dir/out.txt" >&2
    fi
  done

  # The portable sources (the dialogs' dispatch among them) build unchanged
  # beside any implementation.
  local source
  for source in "$root"/platform/*.cpp; do
    if ! "$compiler" -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I "$root" -include windows.h "$source" \
      >"$probe_dir/out.txt" 2>&1; then
      fail "platform/$(basename "$source") does not compile after <windows.h>:"
      cat "$probe_dir/out.txt" >&2
    fi
  done

  check_format_macro "$compiler"
}

mode=${1:-}
case "$mode" in
  format)
    [ $# -eq 2 ] || { echo "usage: $0 format COMPILER" >&2; exit 2; }
    check_format_macro "$2"
    ;;
  windows)
    cross=${2:-x86_64-w64-mingw32-g++-posix}
    if ! command -v "$cross" >/dev/null 2>&1; then
      echo "skipped: $cross is not installed (Debian package g++-mingw-w64-x86-64-posix)"
      exit 77
    fi
    check_windows "$cross"
    ;;
  *)
    echo "usage: $0 format COMPILER | windows [CROSS-COMPILER]" >&2
    exit 2
    ;;
esac

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "platform headers: $mode checks passed"
