#!/bin/sh
# Runs every unit-test binary of a build once more with its tests in a
# shuffled order, so that a test that only passes after (or before) another
# one shows. The seed changes from run to run and is printed; give it as
# ULVAS_SHUFFLE_SEED to repeat an order. The end-to-end binary is left out:
# its tests run the built program and ctest already runs them.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ULVAS_BUILD_DIR:-$root/build}
seed=${ULVAS_SHUFFLE_SEED:-$(( $(date +%s) % 99999 + 1 ))}
echo "Shuffled unit tests: --gtest_shuffle --gtest_random_seed=$seed"
found=0
for binary in "$build"/*_tests; do
  [ -x "$binary" ] || continue
  [ "$(basename "$binary")" = e2e_tests ] && continue
  found=1
  log="$build/$(basename "$binary").shuffled.log"
  if ! "$binary" --gtest_shuffle --gtest_random_seed="$seed" >"$log" 2>&1; then
    cat "$log"
    echo "FAILED: $(basename "$binary") with --gtest_shuffle --gtest_random_seed=$seed"
    exit 1
  fi
  echo "  $(basename "$binary"): $(grep -c '^\[       OK \]' "$log") tests passed"
done
[ "$found" = 1 ] || { echo "no unit-test binaries in $build"; exit 1; }
