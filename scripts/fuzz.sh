#!/bin/sh
# Builds the libFuzzer targets with clang under address and undefined-
# behaviour sanitizers and runs each for a while.
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
# Corpora live in build-fuzz/corpus/<target>, seeded from fuzz/seeds/<target>
# when present; crashes are written to build-fuzz/crashes/.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-600}
[ $# -gt 0 ] && shift
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DULVAS_FUZZ=ON -DULVAS_TESTS=OFF \
  -DULVAS_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=${*:-$(ls fuzz/*_fuzz.cc | sed 's|fuzz/||; s|\.cc$||')}
cmake --build build-fuzz --target $targets
mkdir -p build-fuzz/crashes
for target in $targets; do
  corpus=build-fuzz/corpus/$target
  mkdir -p "$corpus"
  if [ -d "fuzz/seeds/$target" ]; then cp -n fuzz/seeds/$target/* "$corpus"/ 2>/dev/null || true; fi
  echo "== $target for ${seconds}s"
  ./build-fuzz/$target -max_total_time="$seconds" -close_fd_mask=1 -timeout=10 -rss_limit_mb=4096 \
    -artifact_prefix=build-fuzz/crashes/$target- "$corpus" 2>&1 | tail -n 3
done
