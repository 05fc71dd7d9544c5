#!/usr/bin/env bash
# Checks what the platform headers promise to every compiler that builds the
# parts, by compiling small probes (syntax only, nothing is linked).
#
#   check_platform_headers.sh format COMPILER
#     TARVAN_PRINTF_FORMAT (platform/compiler.h) makes COMPILER check a
#     printf-style call: a wrong argument fails under -Werror, right ones pass.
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

mode=${1:-}
case "$mode" in
  format)
    [ $# -eq 2 ] || { echo "usage: $0 format COMPILER" >&2; exit 2; }
    check_format_macro "$2"
    ;;
  *)
    echo "usage: $0 format COMPILER" >&2
    exit 2
    ;;
esac

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "platform headers: $mode checks passed"
