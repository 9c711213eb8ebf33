#!/bin/sh
# Builds everything and runs the whole test suite. Further arguments go to
# cmake (for example -DULVAS_SANITIZE=ON for the sanitizer build).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ULVAS_BUILD_DIR:-$root/build}
export ULVAS_BUILD_DIR="$build"
"$root/scripts/deps.sh"
"$root/scripts/configure.sh" -DULVAS_TESTS=ON "$@"
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure -j"$(nproc)"
