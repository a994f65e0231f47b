#!/usr/bin/env bash
# Builds each libFuzzer target under tests/fuzz with clang and runs it for a while.
# A target file names the sources it needs on a line "// fuzz-sources: a.cpp b.cpp" (paths under src/),
# may name a library through its config tool on a line "// fuzz-config: wx-config base"
# (the tool is run with --cxxflags and --libs and the library names after it),
# or says "// fuzz-link: core" when it needs the core libraries: those targets come from a clang
# CMake build of the core with -fsanitize=fuzzer-no-link,address,undefined (build/fuzz-core).
# Usage: fuzz.sh [seconds per target] [target name ...]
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
    -DDRAVIX_TESTS=OFF -DDRAVIX_BENCH=OFF -DDRAVIX_FUZZ=ON "${launcher[@]}" >/dev/null
  cmake --build "$CORE" -j "${FUZZ_JOBS:-4}" --target "${core_targets[@]}"
fi

for target in tests/fuzz/*_fuzz.cpp; do
  name=$(basename "$target" .cpp)
  wanted "$name" || continue
  if grep -q '^// fuzz-link: *core' "$target"; then
    exe="$CORE/tests/fuzz/$name"
  else
    sources=$(sed -n 's|^// fuzz-sources:||p' "$target")
    srcs=()
    for s in $sources; do srcs+=("src/$s"); done
    read -r tool libs <<< "$(sed -n 's|^// fuzz-config:||p' "$target")" || true
    extra=()
    if [ -n "${tool:-}" ]; then
      # The tool prints its flags and its libraries on two lines: both are wanted.
      read -r -a extra <<< "$("$tool" --cxxflags --libs $libs | tr '\n' ' ')"
    fi
    clang++ -std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
      -Isrc "$target" "${srcs[@]}" "${extra[@]}" -o "$OUT/$name"
    exe="$OUT/$name"
  fi
  corpus="tests/fuzz/corpus/$name"
  work="$OUT/corpus_$name"
  mkdir -p "$work"
  [ -d "$corpus" ] && cp -n "$corpus"/* "$work"/ 2>/dev/null || true
  "$exe" -max_total_time="$SECONDS_PER_TARGET" -max_len=65536 -rss_limit_mb=2048 "$work"
done
