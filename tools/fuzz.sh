#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz/*_fuzz.cpp) with Clang in
# build-fuzz/ and runs each one for the given seconds (default 20), starting
# from its seeds: the committed tests/fuzz/corpus/<name>/ and, when
# tests/fuzz/corpus/<name>.sh exists, the seeds that script writes into the
# folder it is given; tests/fuzz/corpus/<name>.dict, when present, is its
# dictionary. Inputs that find new paths are kept in
# build-fuzz/corpus/<name>/ for the next run. Fails when a target crashes;
# the input that did it is left in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-20}
build=$root/build-fuzz

# The whole project (Qt included) builds with Clang; the libraries carry the
# coverage hooks too, so the fuzzer sees into the code it calls.
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARVAN_SANITIZE=fuzzer-no-link,address,undefined \
  -DTARVAN_BUILD_TESTS=OFF -DTARVAN_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --target fuzzers -j"$(nproc)"

mkdir -p "$build/artifacts"
status=0
for source in tests/fuzz/*_fuzz.cpp; do
  [ -e "$source" ] || continue
  name=$(basename "$source" _fuzz.cpp)
  corpus=$build/corpus/$name
  mkdir -p "$corpus"
  seeds=()
  [ -d "tests/fuzz/corpus/$name" ] && seeds+=("tests/fuzz/corpus/$name")
  if [ -f "tests/fuzz/corpus/$name.sh" ]; then
    rm -rf "$build/seeds/$name" && mkdir -p "$build/seeds/$name"
    bash "tests/fuzz/corpus/$name.sh" "$build/seeds/$name"
    seeds+=("$build/seeds/$name")
  fi
  options=()
  [ -f "tests/fuzz/corpus/$name.dict" ] && options+=("-dict=tests/fuzz/corpus/$name.dict")
  echo "== fuzz_$name for ${seconds}s"
  # libFuzzer stops itself after max_total_time; the outer limit only
  # catches a run that hangs outside its own timer.
  if ! timeout --kill-after=10 $((seconds + 120)) "$build/fuzz_$name" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$name-" "${options[@]}" "$corpus" "${seeds[@]}" 2>"$build/fuzz_$name.log"; then
    tail -n 40 "$build/fuzz_$name.log"
    echo "fuzz_$name failed: see $build/fuzz_$name.log and $build/artifacts/" >&2
    status=1
  else
    grep -E '^stat::(number_of_executed_units|new_units_added|peak_rss_mb)' "$build/fuzz_$name.log" | tr '\n' ' '
    echo
  fi
done
exit $status
