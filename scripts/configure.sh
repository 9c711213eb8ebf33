#!/bin/sh
# Configures the build directory (ULVAS_BUILD_DIR, default ./build) with
# Ninja; any further arguments go to cmake.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ULVAS_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja "$@" >/dev/null
