#!/bin/sh
# Builds the libFuzzer targets with clang under address and undefined-
# behaviour sanitizers and runs each for a while.
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
# FUZZ_FLAGS adds libFuzzer options (e.g. "-fork=1 -ignore_crashes=1" to go
# on past the first crash).
# Corpora live in build-fuzz/corpus/<target>, seeded from the sample game and
# the sample mod; crashes are written to build-fuzz/crashes/.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-600}
[ $# -gt 0 ] && shift
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DULVAS_FUZZ=ON -DULVAS_TESTS=OFF \
  -DULVAS_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=${*:-$(ls fuzz/*_fuzz.cc | sed 's|fuzz/||; s|\.cc$||')}
cmake --build build-fuzz -j6 --target $targets ulvas make_sample_game make_fuzz_seeds
mkdir -p build-fuzz/crashes

# Seeds: the sample game's files, its dialogues, and the sample mod's scripts.
seeds=build-fuzz/seeds
if [ ! -d "$seeds" ]; then
  game=build-fuzz/seed-game
  rm -rf "$game"
  ./build-fuzz/make_sample_game "$game" >/dev/null
  mkdir -p "$seeds"/key_fuzz "$seeds"/tlk_fuzz "$seeds"/biff_fuzz "$seeds"/dlg_fuzz \
    "$seeds"/d_fuzz "$seeds"/tra_fuzz "$seeds"/tp2_fuzz "$seeds"/log_fuzz "$seeds"/effects_fuzz "$seeds"/pattern_fuzz
  cp "$game"/CHITIN.KEY "$seeds"/key_fuzz/
  cp "$game"/*.TLK "$seeds"/tlk_fuzz/
  cp "$game"/data/* "$seeds"/biff_fuzz/
  (cd "$game" && ../ulvas --game . --out ../seeds/dlg_fuzz --biff-get '.*\.DLG' >/dev/null 2>&1) || true
  (cd "$game" && ../ulvas --game . --out ../seeds/effects_fuzz --biff-get '.*\.ITM' \
    --biff-get '.*\.SPL' --biff-get '.*\.EFF' >/dev/null 2>&1) || true
  find sample/mod -iname '*.d' -exec cp {} "$seeds"/d_fuzz/ \;
  find sample/mod -iname '*.tra' -exec cp {} "$seeds"/tra_fuzz/ \;
  find sample/mod -iname '*.tp2' -exec cp {} "$seeds"/tp2_fuzz/ \;
  printf '// Log of Currently Installed Ulvas Mods\n~A.TP2~ #0 #1\n// Recently Uninstalled: ~B.TP2~ #1 #0\n' \
    > "$seeds"/log_fuzz/Ulvas.log
  printf '^\\(SW\\|ST\\)[0-9]+\\b.*$\0SW1H01 sword\nst22 staff' > "$seeds"/pattern_fuzz/group
  printf '[]a-z^]*x\\|%%KIT%%\0xx %%KIT%% ]z' > "$seeds"/pattern_fuzz/bracket
fi
# The lines of a test's texts: its string literals that end in \n.
test_lines() {
  sed -n 's/^ *"\(.*\)\\n"$/\1/p' "$1" | sed 's/\\"/"/g'
}
# Seeds of the newer TP2 front end, of --check's script checks and of the
# binary file types: the sample mods, the TP2 lines of the end-to-end tests
# and the script lines of the script tests (one file per test file), the
# sample mods' dialogues, the sample game's items, spells, effects,
# creatures, areas and tables, and files of every other type with records
# in their lists.
if [ ! -d "$seeds"/check_fuzz ]; then
  game=build-fuzz/seed-game
  rm -rf "$game"
  ./build-fuzz/make_sample_game "$game" >/dev/null
  mkdir -p "$seeds"/tp2_front_fuzz "$seeds"/tp2_run_fuzz "$seeds"/file_types_fuzz "$seeds"/game_patches_fuzz \
    "$seeds"/check_fuzz
  find sample/mod -iname '*.d' -exec cp {} "$seeds"/check_fuzz/ \;
  find sample/mod -iname '*.tp2' -exec cp {} "$seeds"/tp2_front_fuzz/ \;
  for test in tests/e2e/tp2_*_test.cc; do
    test_lines "$test" > "$seeds"/tp2_front_fuzz/"$(basename "$test" .cc)".tp2
  done
  for test in src/baf/baf_compile_test.cc src/baf/script_check_test.cc; do
    test_lines "$test" > "$seeds"/check_fuzz/"$(basename "$test" .cc)".baf
  done
  cp "$seeds"/tp2_front_fuzz/* "$seeds"/tp2_run_fuzz/
  (cd "$game" && ../ulvas --game . --out ../seeds/file_types_fuzz --biff-get '.*\.ITM' \
    --biff-get '.*\.SPL' --biff-get '.*\.EFF' >/dev/null 2>&1) || true
  cp "$game"/override/*.CRE "$game"/override/*.ARE "$seeds"/file_types_fuzz/ 2>/dev/null || true
  ./build-fuzz/make_fuzz_seeds "$seeds"/file_types_fuzz
  cp "$seeds"/file_types_fuzz/* "$seeds"/game_patches_fuzz/
  (cd "$game" && ../ulvas --game . --out ../seeds/game_patches_fuzz --biff-get '.*\.2DA' >/dev/null 2>&1) || true
fi
# The words of the TP2 language, a dictionary for the targets that read it.
grep -ohE '^TP2_[A-Z]+\(([A-Za-z0-9]+, )?"[^"]+"' src/tp2/commands.def | grep -oE '"[^"]+"' |
  sort -u > build-fuzz/tp2.dict
# The targets run side by side, one process each; each writes its own log.
for target in $targets; do
  corpus=build-fuzz/corpus/$target
  mkdir -p "$corpus"
  cp -n "$seeds/$target"/* "$corpus"/ 2>/dev/null || true
  dict=
  case $target in tp2_front_fuzz|tp2_run_fuzz) dict=-dict=build-fuzz/tp2.dict ;; esac
  ./build-fuzz/$target -max_total_time="$seconds" -close_fd_mask=1 -timeout=10 -rss_limit_mb=4096 $dict ${FUZZ_FLAGS:-} \
    -artifact_prefix=build-fuzz/crashes/$target- "$corpus" >build-fuzz/$target.log 2>&1 &
done
wait
for target in $targets; do
  echo "== $target"
  grep -E '^#[0-9]+ *DONE|ERROR|SUMMARY|Done [0-9]+ runs' build-fuzz/$target.log | tail -n 3
done
ls build-fuzz/crashes
