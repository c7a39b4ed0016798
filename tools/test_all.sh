#!/usr/bin/env bash
# Builds everything and runs every test: the native unit and end-to-end
# tests, the same end-to-end cases against the Windows .exe under Wine, and
# bounded fuzzing runs. Installs missing tools when run as root.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-2}
# Bounded smoke runs of the fuzz targets; tools/fuzz.sh runs long campaigns.
fuzz_seconds=${FUZZ_SECONDS:-30}

status=$(tools/setup_deps.sh | tail -n 1)
# A missing locale would fail tests for a reason that is not theirs:
# setup_deps.sh has named each on standard error.
case "$status" in
  *locales=no*) echo "Stopped: make the missing locales named above, then run again" >&2; exit 1 ;;
esac
windows=no; fuzz=no
case "$status" in *windows=yes*) windows=yes ;; esac
case "$status" in *fuzz=yes*) fuzz=yes ;; esac

windows_args=()
if [ "$windows" = yes ]; then
  cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release
  cmake --build build-win -j "$jobs"
  windows_args=(-DZARK_WINDOWS_BUILD_DIR="$PWD/build-win")
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "${windows_args[@]}"
cmake --build build -j "$jobs"
ctest_log=$(mktemp)
ctest --test-dir build --output-on-failure -j "$jobs" | tee "$ctest_log"
test_count=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$ctest_log")
rm -f "$ctest_log"

# The unit tests once more, with assertions on and instrumented by the
# address and undefined-behaviour sanitizers (the end-to-end tests would
# add much time and little coverage).
unit_tests=$(cd tests && ls *_test.cc | sed 's/\.cc$//')
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DZARK_SANITIZE=ON
# shellcheck disable=SC2086
cmake --build build-sanitize -j "$jobs" --target $unit_tests
ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -R '_test$'

if [ "$fuzz" = yes ]; then
  cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZARK_FUZZ=ON -DZARK_BUILD_TESTS=OFF
  cmake --build build-fuzz -j "$jobs"
  FUZZ_SECONDS=$fuzz_seconds tools/run_fuzzers.sh build-fuzz
  # The method and extraction targets again under ThreadSanitizer, for
  # races between the worker threads (twenty seconds at most each).
  cmake -S . -B build-fuzz-tsan -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZARK_FUZZ=ON -DZARK_BUILD_TESTS=OFF -DZARK_FUZZ_SANITIZERS=thread
  cmake --build build-fuzz-tsan -j "$jobs" --target zar_method_fuzz extract_fuzz
  FUZZ_SECONDS=$((fuzz_seconds < 20 ? fuzz_seconds : 20)) tools/run_fuzzers.sh build-fuzz-tsan
else
  echo "SKIPPED: fuzzing (clang and libclang-rt-dev are not installed)"
fi

if [ "$windows" = no ]; then
  echo "SKIPPED: the Windows tests (install g++-mingw-w64-x86-64 and wine64, then run again)"
fi
echo "ctest: ${test_count:-0} passed, 0 failed"
