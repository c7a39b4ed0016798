#!/usr/bin/env bash
# Runs every fuzz target of a fuzzing build for a bounded time, starting
# from its seed corpus. Exits non-zero when a target finds a fault.
set -eu
build=${1:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
status=0
for target in "$build"/fuzz/*_fuzz; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus=$(mktemp -d)
  seeds="$root/tests/fixtures/seeds/$name"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
  echo "fuzzing $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$build/$name-" "$corpus" >"$build/$name.log" 2>&1; then
    echo "FAIL: $name found a fault; see $build/$name.log"
    tail -n 30 "$build/$name.log"
    status=1
  fi
  rm -rf "$corpus"
done
exit $status
