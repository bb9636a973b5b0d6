#!/usr/bin/env bash
# Sets everything up, builds, and runs every test: the whole suite (the desktop
# application's on the offscreen platform and a private PulseAudio server), the
# core suite again under AddressSanitizer and UndefinedBehaviorSanitizer, and
# the WAV reader's fuzzer for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
jobs=$(nproc)

echo "== Build and test"
./scripts/build.sh build -DKEX_TESTS=ON -DKEX_BENCH=ON -DKEX_WERROR=ON
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== Core tests under AddressSanitizer and UndefinedBehaviorSanitizer"
# The desktop application's tests ran above; the sanitizers cover everything that computes.
./scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEX_SANITIZE=ON -DKEX_WERROR=ON -DKEX_TESTS=ON \
  -DKEX_GUI=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

if [ -f fuzz/wav_reader_fuzz.cpp ]; then
  echo "== Fuzzing the WAV reader for ${KEX_FUZZ_SECONDS:-60} s"
  ./scripts/build.sh build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DKEX_WERROR=ON -DKEX_FUZZ=ON -DKEX_TESTS=OFF \
    -DKEX_GUI=OFF
  corpus=$(mktemp -d)
  trap 'rm -rf "$corpus"' EXIT
  ./build-fuzz/fuzz/wav_reader_fuzz -max_total_time="${KEX_FUZZ_SECONDS:-60}" \
    -max_len=4096 -print_final_stats=1 "$corpus" fuzz/corpus/wav_reader
fi
echo "== All tests passed"
