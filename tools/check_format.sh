#!/usr/bin/env bash
# Checks that every C++ file of ours is laid out as .clang-format says.
#   check_format.sh          lists the files that differ (exit 1 when any does)
#   check_format.sh --fix    rewrites them in place
# After merging a branch written before a file was formatted, --fix lays the
# merged text out again.
set -euo pipefail
cd "$(dirname "$0")/.."
formatter=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$formatter" ]; then
  echo "clang-format is missing: run tools/setup.sh" >&2
  exit 2
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = --fix ]; then
  "$formatter" -i --style=file "${files[@]}"
  exit 0
fi
status=0
for file in "${files[@]}"; do
  if ! "$formatter" --style=file "$file" | cmp -s - "$file"; then
    echo "$file: not laid out as .clang-format says (tools/check_format.sh --fix)"
    status=1
  fi
done
[ $status -eq 0 ] && echo "format check: ${#files[@]} files as .clang-format lays them out"
exit $status
