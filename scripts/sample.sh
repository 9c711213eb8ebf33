#!/bin/sh
# Builds Ulvas and runs it on the bundled sample game: the sample program
# writes a small game into ./out/sample-game, and the sample mod is installed
# on it with --yes, showing a dialogue before and after, a map of it (the
# SVG path printed; Graphviz comes from the Debian package graphviz), the new
# strings and the files the mod wrote.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ULVAS_BUILD_DIR:-$root/build}
export ULVAS_BUILD_DIR="$build"
"$root/scripts/deps.sh"
"$root/scripts/configure.sh"
cmake --build "$build" -j"$(nproc)" --target ulvas make_sample_game
game="$root/out/sample-game"
rm -rf "$game"
exec "$root/sample/run_sample_mod.sh" "$build/ulvas" "$build/make_sample_game" "$game"
