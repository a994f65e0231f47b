#!/usr/bin/env bash
# Builds each libFuzzer target under tests/fuzz with clang and runs it for a while.
# A target file names the sources it needs on a line "// fuzz-sources: a.cpp b.cpp" (paths under src/),
# and may name a library through its config tool on a line "// fuzz-config: wx-config base"
# (the tool is run with --cxxflags and --libs and the library names after it).
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_PER_TARGET=${1:-30}
OUT=build/fuzz
mkdir -p "$OUT"
shopt -s nullglob
for target in tests/fuzz/*_fuzz.cpp; do
  name=$(basename "$target" .cpp)
  sources=$(sed -n 's|^// fuzz-sources:||p' "$target")
  srcs=()
  for s in $sources; do srcs+=("src/$s"); done
  read -r tool libs <<< "$(sed -n 's|^// fuzz-config:||p' "$target")" || true
  extra=()
  if [ -n "${tool:-}" ]; then
    # The tool prints its flags on more than one line; split them into words.
    # shellcheck disable=SC2207
    extra=($("$tool" --cxxflags --libs $libs))
  fi
  clang++ -std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -Isrc "$target" "${srcs[@]}" "${extra[@]}" -o "$OUT/$name"
  corpus="tests/fuzz/corpus/$name"
  work="$OUT/corpus_$name"
  mkdir -p "$work"
  [ -d "$corpus" ] && cp -n "$corpus"/* "$work"/ 2>/dev/null || true
  "$OUT/$name" -max_total_time="$SECONDS_PER_TARGET" -max_len=65536 -rss_limit_mb=2048 "$work"
done
