#!/usr/bin/env bash
# Installs what the project needs, builds it and runs every test: once with g++ and warnings
# as errors, then with clang under AddressSanitizer and UndefinedBehaviorSanitizer, and under
# ThreadSanitizer, runs every benchmark once briefly and every fuzz target for a few seconds.
# Exits non-zero when anything fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

bash scripts/install-deps.sh

echo "== g++ build"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRANNICK_WERROR=ON
ninja -C build/release
ctest --test-dir build/release --output-on-failure -j "$jobs"

echo "== benchmarks: one short pass of each, to keep them running"
for folder in build/release/bench/*/; do
  name=$(basename "$folder")
  [ -x "$folder/$name" ] || continue
  (cd "$folder" && "./$name" --benchmark_min_time=0.01)
done

echo "== clang build with AddressSanitizer and UndefinedBehaviorSanitizer"
CC=clang CXX=clang++ cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRANNICK_WERROR=ON \
  -DBRANNICK_SANITIZE="address;undefined" -DBRANNICK_BUILD_BENCH=OFF
ninja -C build/asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"

echo "== clang build with ThreadSanitizer"
CC=clang CXX=clang++ cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRANNICK_WERROR=ON \
  -DBRANNICK_SANITIZE=thread -DBRANNICK_BUILD_BENCH=OFF
ninja -C build/tsan
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --test-dir build/tsan --output-on-failure -j "$jobs"

echo "== fuzz targets: a short run of each"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRANNICK_WERROR=ON \
  -DBRANNICK_BUILD_FUZZ=ON -DBRANNICK_SANITIZE="address;undefined" -DBRANNICK_BUILD_TESTS=OFF \
  -DBRANNICK_BUILD_BENCH=OFF
ninja -C build/fuzz
for source in fuzz/*.cpp; do
  target=$(basename "$source" .cpp)
  # Findings (crash-*, leak-*) land in build/fuzz. A target's seed corpus in fuzz/corpus/<target>
  # is read; the inputs the run adds go to a scratch folder, so the seeds stay as committed.
  corpus=()
  if [ -d "fuzz/corpus/$target" ]; then
    mkdir -p "build/fuzz/corpus/$target"
    corpus=("corpus/$target" "$root/fuzz/corpus/$target")
  fi
  (cd build/fuzz && ASAN_OPTIONS=detect_leaks=1 "bin/$target" -max_total_time=15 -print_final_stats=1 "${corpus[@]}")
done

echo "All tests passed."
