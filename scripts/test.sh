#!/usr/bin/env bash
# The test command: installs what is needed, builds the sanitizer test build,
# runs every test (GUI tests under Xvfb), runs the simulation thread's tests under
# ThreadSanitizer and runs the fuzz targets briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}

./scripts/install-deps.sh

# Sanitizer test build.
# The benchmarks are built here too (not run) so that they keep compiling.
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDRAVIX_SANITIZE=ON -DDRAVIX_TESTS=ON -DDRAVIX_BENCH=ON
cmake --build build/test -j "$JOBS"
rc=0
xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir build/test --output-on-failure -j "$JOBS" --timeout 600 || rc=$?
if [ "$rc" != 0 ]; then
  # The failures again at the end, where a shortened log still shows them.
  log=build/test/Testing/Temporary/LastTest.log
  echo "=== failures ==="
  grep -E -A12 ': Failure$|ERROR: [A-Za-z]+Sanitizer|runtime error:' "$log" | head -300 || true
  grep -E '^\[  FAILED  \] [A-Za-z]' "$log" | sort -u || true
  exit "$rc"
fi

# ThreadSanitizer build of the headless core: the world's thread tests (run, stop,
# seek, reset and edit against the running simulation thread).
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDRAVIX_TSAN=ON -DDRAVIX_TESTS=ON \
  -DDRAVIX_FOLDERS="platform;math;objects;engine;dyna_system;GLCanvas;shape;utils;app"
cmake --build build/tsan -j "$JOBS" --target test_dyna_system
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$ROOT/tests/tsan.supp" \
  DRAVIX_EXAMPLES="$ROOT/examples" build/tsan/tests/test_dyna_system --gtest_brief=1 --gtest_filter='Threads.*'
# An instrument-window paint: a graph window painting while the worker records past its reserve.
cmake --build build/tsan -j "$JOBS" --target test_utils
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$ROOT/tests/tsan.supp" \
  xvfb-run -a -s "-screen 0 1280x1024x24" build/tsan/tests/test_utils --gtest_brief=1 \
  --gtest_filter='InstrumentGui.AGraphPaintsWhileTheWorkerRecordsPastItsReserve'
# The drawing pass against the simulation thread: a view paints traces and arrows
# while the worker records past the first block of every trajectory (needs a display).
cmake --build build/tsan -j "$JOBS" --target test_GLCanvas
# The toolkit's X and GL libraries misuse their own locks in ways the sanitizer
# reports; Mesa's software rasteriser draws on this thread (LP_NUM_THREADS=0).
LP_NUM_THREADS=0 \
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 report_mutex_bugs=0 suppressions=$ROOT/tests/tsan_gui.supp" \
  xvfb-run -a -s "-screen 0 1280x1024x24" \
  build/tsan/tests/test_GLCanvas --gtest_brief=1 --gtest_filter='DrawThreads.*'

# The Release build (the program and the benchmarks for measuring) is a third full
# compile: the run command makes it; here only on request, to keep CI's time.
if [ "${DRAVIX_TEST_RELEASE:-0}" = 1 ]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRAVIX_TESTS=OFF -DDRAVIX_BENCH=ON
  cmake --build build/release -j "$JOBS"
fi

# Fuzz targets, a short run each.
./scripts/fuzz.sh "${FUZZ_SECONDS:-30}"
echo "All tests passed."
