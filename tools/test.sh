#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything with AddressSanitizer
# and UndefinedBehaviorSanitizer, runs every test, then the threaded tests
# (queue, channel, launch, window, the whole program) under ThreadSanitizer,
# each fuzz target for a few seconds, and finally the Windows build's tests
# under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash tools/setup.sh
bash tools/check_includes.sh
bash tools/check_format.sh

jobs=$(nproc)
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DTARVAN_SANITIZE=address,undefined \
      -DTARVAN_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-test -j"$jobs"
# The real program is started by some tests: they use the one built here.
(cd build-test && ctest --output-on-failure -j1)

# ctest shows only failures: say which cases were skipped, and why.
skipped=$(awk '/: Skipped$/ { getline reason; next }
               /^\[  SKIPPED \] [^ ]+ \(/ { print "  " $4 ": " reason; reason = "" }
               /^skipped: / { sub(/^skipped: /, "  "); print }' build-test/Testing/Temporary/LastTest.log | sort -u)
if [ -n "$skipped" ]; then
  echo "Cases skipped:"
  echo "$skipped"
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "Not run as root: the cases that act as another local user (a child that drops to nobody) were skipped."
fi

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVAN_SANITIZE=thread \
      -DTARVAN_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-tsan -j"$jobs"
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tools/tsan.supp" ctest --output-on-failure -L threads)

# The parsers of outside input under libFuzzer (Clang build in build-fuzz/),
# briefly; run tools/fuzz.sh with more seconds for a longer search.
bash tools/fuzz.sh 15

# The Windows build: its tests under Wine, and both programs checked
# (tools/test-windows.sh).
bash tools/test-windows.sh
