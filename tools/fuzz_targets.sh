# Sourced by run_fuzzers.sh and fuzz.sh: what every fuzzing run of a target
# shares.
#
# Kept inputs live in tests/fixtures/<target>/: seeds/ (the starting corpus)
# and findings/ (inputs that once made the target fail; the unit tests replay
# both). A small largest input keeps each run fast; the method target gets
# room for inputs past the size where the decoder resets its trees eagerly.
fuzz_max_len() {
  case "$1" in
    zar_method_fuzz) echo 8192 ;;
    *) echo 4096 ;;
  esac
}

# The libFuzzer options every run takes.
fuzz_options() {
  echo "-max_len=$(fuzz_max_len "$1") -timeout=10 -rss_limit_mb=2048 -print_final_stats=1"
}

# fuzz_seed_dirs ROOT TARGET: the folders of kept inputs that exist.
fuzz_seed_dirs() {
  local dir
  for dir in "$1/tests/fixtures/$2/seeds" "$1/tests/fixtures/$2/findings"; do
    [ -d "$dir" ] && echo "$dir"
  done
  return 0
}

# fuzz_rate LOG: executions per second from a run's final figures.
fuzz_rate() {
  sed -n 's/^stat::average_exec_per_sec: *//p' "$1" | tail -n 1
}
