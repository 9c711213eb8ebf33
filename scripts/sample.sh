#!/bin/sh
# Builds Ulvas and runs it on the bundled sample game: the sample program
# writes a small game directory into ./out/sample-game, and Ulvas lists its
# archives. Without the sample program it shows the help display instead.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ULVAS_BUILD_DIR:-$root/build}
export ULVAS_BUILD_DIR="$build"
"$root/scripts/deps.sh"
"$root/scripts/configure.sh"
if [ -f "$root/sample/make_sample_game.cc" ]; then
  cmake --build "$build" -j"$(nproc)" --target ulvas make_sample_game
  game="$root/out/sample-game"
  rm -rf "$game"
  mkdir -p "$game"
  "$build/make_sample_game" "$game"
  cd "$game"
  exec "$build/ulvas" --game . --list-biffs
else
  cmake --build "$build" -j"$(nproc)" --target ulvas
  TERM=xterm exec "$build/ulvas" --nogame --help
fi
