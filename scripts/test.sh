#!/usr/bin/env bash
# The test command: installs what is needed, builds the sanitizer test build,
# runs every test (GUI tests under Xvfb), runs the simulation thread's tests under
# ThreadSanitizer and runs the fuzz targets briefly. Each stage's time is printed
# as it ends and again, all together, at the end (also when a stage fails).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}
XVFB=(xvfb-run -a -s "-screen 0 1280x1024x24")

STAGE_TIMES=()
T_START=$SECONDS
stage_summary() {
  echo "=== stage times (jobs: $JOBS)"
  printf '%s\n' "${STAGE_TIMES[@]}"
  printf '%-44s %6ds\n' "total" $((SECONDS - T_START))
}
trap stage_summary EXIT

# stage NAME COMMAND...: runs the command with errexit on inside (a plain `cmd || rc=$?`
# would switch errexit off for every command of a stage function).
stage() {
  local name=$1
  shift
  local t0=$SECONDS rc=0
  echo "=== stage: $name"
  set +e
  (set -e; "$@")
  rc=$?
  set -e
  local line
  line=$(printf '%-44s %6ds' "$name" $((SECONDS - t0)))
  [ "$rc" = 0 ] || line="$line  FAILED (exit $rc)"
  STAGE_TIMES+=("$line")
  echo "=== $line"
  return "$rc"
}

asan_build() {
  # The benchmarks are built here too (not run) so that they keep compiling.
  cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDRAVIX_SANITIZE=ON -DDRAVIX_TESTS=ON -DDRAVIX_BENCH=ON
  cmake --build build/test -j "$JOBS"
}

asan_tests() {
  local rc=0
  "${XVFB[@]}" ctest --test-dir build/test --output-on-failure -j "$JOBS" --timeout 600 || rc=$?
  local log=build/test/Testing/Temporary/LastTest.log
  # LeakSanitizer's own tracer now and then crashes in the leak check at a program's
  # exit, after every test of it passed ("Tracer caught signal 11"; not reproducible
  # when run again). Only when that is the sole fault are the failed programs run
  # once more; any failed test or sanitizer report fails at once.
  if [ "$rc" != 0 ] && grep -q 'Tracer caught signal' "$log" &&
    ! grep -E -q ': Failure$|^\[  FAILED  \] [A-Za-z]|ERROR: [A-Za-z]+Sanitizer: [a-z]|runtime error:|\*\*\*Timeout' "$log"; then
    echo "=== LeakSanitizer's tracer crashed at a program's exit; its programs run again"
    rc=0
    "${XVFB[@]}" ctest --test-dir build/test --output-on-failure --rerun-failed -j "$JOBS" --timeout 600 || rc=$?
  fi
  if [ "$rc" != 0 ]; then
    # The failures again at the end, where a shortened log still shows them.
    echo "=== failures ==="
    grep -E -A12 ': Failure$|ERROR: [A-Za-z]+Sanitizer|runtime error:' "$log" | head -300 || true
    grep -E '^\[  FAILED  \] [A-Za-z]' "$log" | sort -u || true
    return "$rc"
  fi
}

# ThreadSanitizer build of the core and of one test program holding only the tests it
# runs: the world's thread tests (run, stop, seek, reset and edit against the running
# simulation thread), a graph window painting while the worker records past its
# reserve, and a view painting traces and arrows while the worker records.
tsan_build() {
  cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDRAVIX_TSAN=ON -DDRAVIX_TESTS=ON
  cmake --build build/tsan -j "$JOBS" --target test_threads
}

tsan_tests() {
  local exe=build/tsan/tests/test_threads
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$ROOT/tests/tsan.supp" \
    DRAVIX_EXAMPLES="$ROOT/examples" "$exe" --gtest_brief=1 --gtest_filter='Threads.*'
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$ROOT/tests/tsan.supp" \
    "${XVFB[@]}" "$exe" --gtest_brief=1 \
    --gtest_filter='InstrumentGui.AGraphPaintsWhileTheWorkerRecordsPastItsReserve'
  # The toolkit's X and GL libraries misuse their own locks in ways the sanitizer
  # reports; Mesa's software rasteriser draws on this thread (LP_NUM_THREADS=0).
  LP_NUM_THREADS=0 \
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 report_mutex_bugs=0 suppressions=$ROOT/tests/tsan_gui.supp" \
    "${XVFB[@]}" "$exe" --gtest_brief=1 --gtest_filter='DrawThreads.*'
}

release_build() {
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRAVIX_TESTS=OFF -DDRAVIX_BENCH=ON
  cmake --build build/release -j "$JOBS"
}

stage "install packages" ./scripts/install-deps.sh
stage "sanitizer build" asan_build
stage "tests (ctest, -j $JOBS)" asan_tests
stage "thread-sanitizer build" tsan_build
stage "thread-sanitizer tests" tsan_tests
# The Release build (the program and the benchmarks for measuring) is a third full
# compile: the run command makes it; here only on request, to keep CI's time.
if [ "${DRAVIX_TEST_RELEASE:-0}" = 1 ]; then
  stage "release build" release_build
fi
# Fuzz targets: each runs for a fixed time, JOBS of them at once.
stage "fuzz targets (${FUZZ_SECONDS:-30} s each)" env FUZZ_JOBS="$JOBS" ./scripts/fuzz.sh "${FUZZ_SECONDS:-30}"
echo "All tests passed."
