#!/usr/bin/env bash
# Builds the engine and runs the host program BrannickView. Arguments go to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build/release BrannickView
exec build/release/bin/BrannickView "$@"
