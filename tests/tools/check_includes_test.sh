#!/usr/bin/env bash
# tools/check_includes.sh on small trees of one source each, laid out under
# this checkout's own architecture page: which includes it lets through and
# which it refuses.
set -u
root="$(cd "$(dirname "$0")/../.." && pwd)"
check="$root/tools/check_includes.sh"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/tarvan-include-check.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

failures=0

# expect NAME EXPECTED FILE LINE: a tree whose only source FILE holds LINE;
# EXPECTED is the checker's exit status (0 passes, 1 refuses).
expect() {
  local name=$1 expected=$2 file=$3 line=$4
  local tree="$scratch/$name"
  mkdir -p "$tree/docs" "$tree/$(dirname "$file")"
  cp "$root/docs/architecture.md" "$tree/docs/"
  printf '%s\n' "$line" >"$tree/$file"
  bash "$check" "$tree" >"$tree.out" 2>&1
  local status=$?
  if [ $status -ne "$expected" ]; then
    echo "FAIL $name: exit $status, wanted $expected"
    sed 's/^/    /' "$tree.out"
    failures=$((failures + 1))
  fi
}

expect control_includes_ui            1 control/a.cpp '#include "ui/package_icon.h"'
expect ui_includes_app                1 ui/a.cpp      '#include "app/launch_sequence.h"'
expect base_includes_control          1 base/a.cpp    '#include "control/install_queue.h"'
expect platform_includes_base         1 platform/posix/a.cpp '#include "base/write_log.h"'
expect spaced_upward_include          1 bridge/a.cpp  '  #  include   "control/handoff_channel.h"'
expect part_includes_a_test           1 app/a.cpp     '#include "tests/control/fake_subsystems.h"'
expect quoted_os_header               1 ui/a.cpp      '#include "sys/socket.h"'
expect quoted_windows_header          1 deploy/a.cpp  '#include "windows.h"'
expect angled_toolkit_header          1 ui/a.cpp      '#include <QWidget>'
expect angled_os_header               1 base/a.h      '#include <unistd.h>'
expect control_includes_bridge        0 control/a.cpp '#include "bridge/install_package.h"'
expect app_includes_every_folder      0 app/a.cpp     '#include "ui/tarvan_dlg.h"'
expect bridge_includes_base           0 bridge/a.cpp  '#include "base/write_log.h"'
expect folder_includes_itself         0 deploy/a.cpp  '#include "deploy/checksum.h"'
expect part_includes_standard_library 0 control/a.h   '#include <string_view>'
expect part_includes_minizip          0 ui/a.cpp      '#include <minizip/unzip.h>'
expect platform_includes_os_header    0 platform/posix/a.cpp '#include <sys/socket.h>'
expect platform_includes_quoted_os    0 platform/qt/a.cpp '#include "moc_a.cpp"'

# Without the drawing there is no order to check against: that is an error,
# not a pass.
mkdir -p "$scratch/no_drawing/docs" "$scratch/no_drawing/app"
echo "# Tarvan architecture" >"$scratch/no_drawing/docs/architecture.md"
echo '#include "ui/tarvan_dlg.h"' >"$scratch/no_drawing/app/a.cpp"
bash "$check" "$scratch/no_drawing" >/dev/null 2>&1
status=$?
if [ $status -ne 2 ]; then
  echo "FAIL no_drawing: exit $status, wanted 2"
  failures=$((failures + 1))
fi

# The page itself draws the stack the program links in.
stack=$(bash "$check" "$root" | grep -o 'the stack .* holds')
if [ "$stack" != "the stack app/ > ui/ > control/ > bridge/ > deploy/ > base/ > platform/ holds" ]; then
  echo "FAIL architecture page: '$stack'"
  failures=$((failures + 1))
fi

if [ $failures -ne 0 ]; then
  echo "$failures include-check case(s) failed"
  exit 1
fi
echo "include check cases: all passed"
