#!/usr/bin/env bash
# Builds the libFuzzer targets under tests/fuzz (clang) and runs each for a while.
# They come from a CMake build with -DDRAVIX_FUZZ=ON (tests/fuzz/CMakeLists.txt: a target
# either names the sources it needs or links the core). FUZZ_BUILD names such a build that is
# already configured (the test command passes its sanitizer build when clang compiled it);
# otherwise the script configures build/fuzz-core, a clang build at -O1 with AddressSanitizer
# and UndefinedBehaviorSanitizer, and builds there only what the wanted targets need.
# Usage: fuzz.sh [seconds per target] [target name ...]; FUZZ_JOBS (default 4) compiles
# and targets run at once.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_PER_TARGET=${1:-30}
shift || true
ONLY=("$@")
OUT=build/fuzz
mkdir -p "$OUT"
shopt -s nullglob

wanted() {
  [ ${#ONLY[@]} -eq 0 ] && return 0
  local n
  for n in "${ONLY[@]}"; do [ "$n" = "$1" ] && return 0; done
  return 1
}

JOBS=${FUZZ_JOBS:-4}
LOGS=$OUT/logs
mkdir -p "$LOGS"

# Runs at most JOBS background jobs: waits for one to end before the next starts.
# A job's failure is counted, not fatal, so every target still runs and reports.
failed=()
declare -A job_name=()
reap_one() {
  local pid rc=0
  wait -n -p pid || rc=$?
  if [ "$rc" != 0 ]; then failed+=("${job_name[$pid]}"); fi
  unset "job_name[$pid]"
}
spawn() {  # spawn NAME COMMAND...
  local name=$1
  shift
  while [ "${#job_name[@]}" -ge "$JOBS" ]; do reap_one; done
  "$@" &
  job_name[$!]=$name
}
reap_all() {
  while [ "${#job_name[@]}" -gt 0 ]; do reap_one; done
}

names=()
for target in tests/fuzz/*_fuzz.cpp; do
  name=$(basename "$target" .cpp)
  wanted "$name" && names+=("$name")
done
BUILD=${FUZZ_BUILD:-}
if [ -z "$BUILD" ]; then
  BUILD=build/fuzz-core
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" -DDRAVIX_SANITIZE=ON \
    -DDRAVIX_TESTS=OFF -DDRAVIX_BENCH=OFF -DDRAVIX_FUZZ=ON "${launcher[@]}" ${DRAVIX_UNITY_FLAGS:-} >/dev/null
fi
if [ ${#names[@]} -gt 0 ]; then
  cmake --build "$BUILD" -j "$JOBS" --target "${names[@]}"
fi

# Each target runs for the same fixed time, JOBS at once; its output goes to its log,
# printed when it fails.
run_target() {  # run_target NAME
  local name=$1 exe corpus work rc=0
  exe="$BUILD/tests/fuzz/$name"
  corpus="tests/fuzz/corpus/$name"
  work="$OUT/corpus_$name"
  mkdir -p "$work"
  [ -d "$corpus" ] && cp -n "$corpus"/* "$work"/ 2>/dev/null || true
  "$exe" -max_total_time="$SECONDS_PER_TARGET" -max_len=65536 -rss_limit_mb=2048 "$work" \
    > "$LOGS/$name.log" 2>&1 || rc=$?
  if [ "$rc" != 0 ]; then
    echo "=== fuzz target $name failed (exit $rc); the end of its log:"
    tail -n 60 "$LOGS/$name.log"
  else
    echo "fuzz target $name: $(grep -E '^#[0-9]+' "$LOGS/$name.log" | tail -n 1 | cut -c1-100)"
  fi
  return "$rc"
}
for name in "${names[@]}"; do spawn "$name" run_target "$name"; done
reap_all
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets that failed: ${failed[*]}" >&2
  exit 1
fi
