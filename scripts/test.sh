#!/usr/bin/env bash
# The test command: installs what is needed, builds the sanitizer test build,
# runs every test (GUI tests under Xvfb), runs the simulation thread's tests under
# ThreadSanitizer and runs the fuzz targets briefly. Each stage's time is printed
# as it ends and again, all together, at the end (also when a stage fails).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
# How many compiles, test programs and fuzz targets run at once: twice the cores and two
# (a loaded machine shares its cores by runnable process, so a few more than the cores
# keep the command's share), but no more than the memory holds at 1.5 GB a job.
default_jobs() {
  local cores mem_kb by_mem jobs
  cores=$(nproc)
  mem_kb=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo)
  by_mem=$((mem_kb / 1500000))
  jobs=$((2 * cores + 2))
  [ "$by_mem" -lt "$jobs" ] && jobs=$by_mem
  [ "$jobs" -lt 1 ] && jobs=1
  echo "$jobs"
}
JOBS=${JOBS:-$(default_jobs)}
XVFB=(xvfb-run -a -s "-screen 0 1280x1024x24")
# The test builds compile each folder's files in batches: the shared headers are compiled
# once a batch instead of once a file, which halves the builds' CPU time.
UNITY=(-DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16)
export DRAVIX_UNITY_FLAGS="${UNITY[*]}"

STAGE_TIMES=()
T_START=$SECONDS
# CPU seconds the finished stages' processes took (this shell's reaped children).
children_cpu() {
  local f
  read -r -a f < "/proc/$$/stat"
  # Fields after the command name: utime 14, stime 15, cutime 16, cstime 17 (clock ticks).
  echo $(((f[15] + f[16]) / $(getconf CLK_TCK)))
}
stage_summary() {
  echo "=== stage times (jobs: $JOBS)"
  printf '%s\n' "${STAGE_TIMES[@]}"
  printf '%-44s %6ds  (CPU %ds)\n' "total" $((SECONDS - T_START)) "$(children_cpu)"
}
trap stage_summary EXIT

# stage NAME COMMAND...: runs the command with errexit on inside (a plain `cmd || rc=$?`
# would switch errexit off for every command of a stage function).
stage() {
  local name=$1
  shift
  local t0=$SECONDS c0 rc=0
  c0=$(children_cpu)
  echo "=== stage: $name"
  set +e
  (set -e; "$@")
  rc=$?
  set -e
  local line
  line=$(printf '%-44s %6ds  (CPU %ds)' "$name" $((SECONDS - t0)) $(($(children_cpu) - c0)))
  [ "$rc" = 0 ] || line="$line  FAILED (exit $rc)"
  STAGE_TIMES+=("$line")
  echo "=== $line"
  return "$rc"
}

# With clang (the packages install it) the sanitizer build is also the fuzz targets' build:
# the core is compiled once, with the fuzzer's coverage, for the tests and the targets.
# clang also compiles these builds in half gcc's time. (Asked when a build starts: the
# packages are installed by then.)
clang_flags() {
  if command -v clang++ >/dev/null; then
    echo "-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ $*"
  fi
}
asan_build() {
  local compilers
  read -r -a compilers <<< "$(clang_flags -DDRAVIX_FUZZ=ON)"
  # The benchmarks are built here too (not run) so that they keep compiling.
  cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDRAVIX_SANITIZE=ON -DDRAVIX_TESTS=ON -DDRAVIX_BENCH=ON \
    "${compilers[@]}" "${UNITY[@]}"
  cmake --build build/test -j "$JOBS"
}

asan_tests() {
  local rc=0
  "${XVFB[@]}" ctest --test-dir build/test --output-on-failure -j "$JOBS" --timeout 3000 || rc=$?
  local log=build/test/Testing/Temporary/LastTest.log
  # LeakSanitizer's own tracer now and then crashes in the leak check at a program's
  # exit, after every test of it passed ("Tracer caught signal 11"; not reproducible
  # when run again). Only when that is the sole fault are the failed programs run
  # once more; any failed test or sanitizer report fails at once.
  if [ "$rc" != 0 ] && grep -q 'Tracer caught signal' "$log" &&
    ! grep -E -q ': Failure$|^\[  FAILED  \] [A-Za-z]|ERROR: [A-Za-z]+Sanitizer: [a-z]|runtime error:|\*\*\*Timeout' "$log"; then
    echo "=== LeakSanitizer's tracer crashed at a program's exit; its programs run again"
    rc=0
    "${XVFB[@]}" ctest --test-dir build/test --output-on-failure --rerun-failed -j "$JOBS" --timeout 3000 || rc=$?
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
  local compilers
  read -r -a compilers <<< "$(clang_flags)"
  cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDRAVIX_TSAN=ON -DDRAVIX_TESTS=ON "${compilers[@]}" "${UNITY[@]}"
  cmake --build build/tsan -j "$JOBS" --target test_threads
}

tsan_tests() {
  local exe=build/tsan/tests/test_threads
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$ROOT/tests/tsan.supp" \
    DRAVIX_EXAMPLES="$ROOT/examples" "$exe" --gtest_brief=1 --gtest_filter='Threads.*:MeshBuildThreads.*'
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
FUZZ_BUILD=()
grep -q '^DRAVIX_FUZZ:BOOL=ON' build/test/CMakeCache.txt && FUZZ_BUILD=(FUZZ_BUILD=build/test)
stage "fuzz targets (${FUZZ_SECONDS:-30} s each)" env FUZZ_JOBS="$JOBS" "${FUZZ_BUILD[@]}" ./scripts/fuzz.sh "${FUZZ_SECONDS:-30}"
echo "All tests passed."
