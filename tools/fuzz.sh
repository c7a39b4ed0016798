#!/usr/bin/env bash
# A long fuzzing campaign, outside the test command:
#
#   tools/fuzz.sh [MINUTES] [TARGET...]
#
# Builds the fuzz targets (clang, ASan and UBSan) in build-fuzz, then runs
# each target (all by default) for MINUTES minutes (default 10), one after
# another; start several, each with its own TARGET, to use more cores.
# Each target grows a kept corpus in fuzz/corpus/<target>/ (not tracked), so
# that the next campaign goes on where this one stopped, and starts from its
# kept inputs in tests/fixtures/<target>/. A failing input is written to
# fuzz/findings/; once the fault is mended, keep the input (minimised with
# -minimize_crash=1) in tests/fixtures/<target>/findings/, which the unit
# tests replay. Exits non-zero when a target found a fault.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. tools/fuzz_targets.sh
minutes=${1:-10}
[ $# -gt 0 ] && shift
build=build-fuzz

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZARK_FUZZ=ON -DZARK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-2}" >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for target in "$build"/fuzz/*_fuzz; do targets+=("$(basename "$target")"); done
fi

mkdir -p fuzz/findings
status=0
for name in "${targets[@]}"; do
  binary="$build/fuzz/$name"
  [ -x "$binary" ] || { echo "no fuzz target $name"; status=1; continue; }
  corpus="fuzz/corpus/$name"
  mkdir -p "$corpus"
  log="fuzz/findings/$name.log"
  echo "fuzzing $name for $minutes min (corpus $corpus, log $log)"
  # New inputs go to the first folder; the kept inputs are read only.
  # shellcheck disable=SC2046
  if "$binary" $(fuzz_options "$name") -max_total_time=$((minutes * 60)) \
       -artifact_prefix="fuzz/findings/$name-" "$corpus" $(fuzz_seed_dirs "$root" "$name") >"$log" 2>&1; then
    echo "  no finding: $(fuzz_rate "$log") executions/s, corpus of $(ls "$corpus" | wc -l) inputs"
  else
    echo "FAIL: $name found a fault; see $log and fuzz/findings/$name-*"
    tail -n 30 "$log"
    status=1
  fi
done
exit $status
