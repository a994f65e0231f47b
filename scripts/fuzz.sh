#!/usr/bin/env bash
# Builds each libFuzzer target under tests/fuzz with clang and runs it for a while.
# A target file names the sources it needs on a line "// fuzz-sources: a.cpp b.cpp" (paths under src/),
# may name a library through its config tool on a line "// fuzz-config: wx-config base"
# (the tool is run with --cxxflags and --libs and the library names after it),
# or says "// fuzz-link: core" when it needs the core libraries: those targets come from a clang
# CMake build of the core with -fsanitize=fuzzer-no-link,address,undefined (build/fuzz-core),
# at -O1 (as the single-file targets; it compiles faster than -O2).
# Usage: fuzz.sh [seconds per target] [target name ...]; FUZZ_JOBS (default 4) targets are
# compiled and run at once.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_PER_TARGET=${1:-30}
shift || true
ONLY=("$@")
OUT=build/fuzz
CORE=build/fuzz-core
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

core_targets=()
for target in tests/fuzz/*_fuzz.cpp; do
  name=$(basename "$target" .cpp)
  if grep -q '^// fuzz-link: *core' "$target" && wanted "$name"; then core_targets+=("$name"); fi
done
if [ ${#core_targets[@]} -gt 0 ]; then
  flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  cmake -S . -B "$CORE" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" \
    -DDRAVIX_TESTS=OFF -DDRAVIX_BENCH=OFF -DDRAVIX_FUZZ=ON "${launcher[@]}" ${DRAVIX_UNITY_FLAGS:-} >/dev/null
  cmake --build "$CORE" -j "$JOBS" --target "${core_targets[@]}"
fi

# The targets that name their own sources, compiled side by side.
compile_target() {  # compile_target TARGET_FILE NAME
  local target=$1 name=$2 sources tool libs s
  sources=$(sed -n 's|^// fuzz-sources:||p' "$target")
  local srcs=()
  for s in $sources; do srcs+=("src/$s"); done
  read -r tool libs <<< "$(sed -n 's|^// fuzz-config:||p' "$target")" || true
  local extra=()
  if [ -n "${tool:-}" ]; then
    # The tool prints its flags and its libraries on two lines: both are wanted.
    read -r -a extra <<< "$("$tool" --cxxflags --libs $libs | tr '\n' ' ')"
  fi
  clang++ -std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -Isrc "$target" "${srcs[@]}" "${extra[@]}" -o "$OUT/$name"
}
names=()
for target in tests/fuzz/*_fuzz.cpp; do
  name=$(basename "$target" .cpp)
  wanted "$name" || continue
  names+=("$name")
  grep -q '^// fuzz-link: *core' "$target" || spawn "compile $name" compile_target "$target" "$name"
done
reap_all
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets that did not compile: ${failed[*]}" >&2
  exit 1
fi

# Each target runs for the same fixed time, JOBS at once; its output goes to its log,
# printed when it fails.
run_target() {  # run_target NAME
  local name=$1 exe corpus work rc=0
  if grep -q '^// fuzz-link: *core' "tests/fuzz/$name.cpp"; then exe="$CORE/tests/fuzz/$name"; else exe="$OUT/$name"; fi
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
