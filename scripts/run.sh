#!/usr/bin/env bash
# The run command: installs what is needed, builds dravix in Release and starts it on a model.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRAVIX_TESTS=OFF
cmake --build build/release --target dravix -j "$(nproc)"
if [ "$#" -eq 0 ]; then set -- examples/pendulum.drx; fi
exec ./build/release/src/dravix "$@"
