#!/usr/bin/env bash
# Installs what the project needs, compiles every GLSL file with the reference compiler, builds
# the project and runs every test: once with g++ and warnings as errors, then with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer, and under ThreadSanitizer, runs every
# benchmark once briefly and every fuzz target for a few seconds.
# Exits non-zero when anything fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

bash scripts/install-deps.sh

echo "== shaders: every GLSL file, desktop and ES, with the defines the engine builds it with"
bash scripts/validate-shaders.sh

echo "== g++ build"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRANNICK_WERROR=ON
ninja -C build/release
ctest --test-dir build/release --output-on-failure -j "$jobs"

echo "== benchmarks: one short pass of each, to keep them running"
# Each program's whole output (the engine's log lines included) goes to build/bench-logs; the
# results table is printed, and the whole log's end when a program fails.
mkdir -p build/bench-logs
for folder in build/release/bench/*/; do
  name=$(basename "$folder")
  [ -x "$folder/$name" ] || continue
  log="$root/build/bench-logs/$name.log"
  if ! (cd "$folder" && "./$name" --benchmark_min_time=0.01 > "$log" 2>&1); then
    tail -n 50 "$log" >&2
    echo "benchmark $name failed; its output is in $log" >&2
    exit 1
  fi
  echo "-- $name"
  grep -a -E '^(BM_|Benchmark|-{10})' "$log" || true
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
  seeds="$root/fuzz/corpus/$target"
  if [ ! -d "$seeds" ]; then
    echo "fuzz target $target has no seed corpus in fuzz/corpus/$target" >&2
    exit 1
  fi
  # Findings (crash-*, leak-*, oom-*, timeout-*) land in build/fuzz; new inputs go to a scratch
  # corpus there, the seeds stay as committed. An allocation past the memory limits is a
  # finding, and so is an input that takes longer than the time limit (a hang).
  mkdir -p "build/fuzz/corpus/$target"
  (cd build/fuzz && ASAN_OPTIONS=detect_leaks=1 "bin/$target" -max_total_time=15 -print_final_stats=1 \
    -rss_limit_mb=2048 -malloc_limit_mb=512 -timeout=25 "corpus/$target" "$seeds")
done

echo "All tests passed."
