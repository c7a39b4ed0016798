#!/usr/bin/env bash
# Runs every fuzz target of a fuzzing build for a bounded time (FUZZ_SECONDS,
# default 60), starting from its kept inputs in a fresh corpus. Exits
# non-zero when a target finds a fault. Long campaigns: tools/fuzz.sh.
set -eu
build=${1:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/tools/fuzz_targets.sh"
status=0
for target in "$build"/fuzz/*_fuzz; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus=$(mktemp -d)
  for seeds in $(fuzz_seed_dirs "$root" "$name"); do cp -r "$seeds"/. "$corpus"/; done
  echo "fuzzing $name for ${seconds}s"
  log="$build/$name.log"
  # shellcheck disable=SC2046
  if ! "$target" $(fuzz_options "$name") -max_total_time="$seconds" \
       -artifact_prefix="$build/$name-" "$corpus" >"$log" 2>&1; then
    echo "FAIL: $name found a fault; see $log"
    tail -n 30 "$log"
    status=1
  else
    echo "  $(fuzz_rate "$log") executions/s"
  fi
  rm -rf "$corpus"
done
exit $status
