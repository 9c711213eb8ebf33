#!/usr/bin/env bash
# bench.sh [SEED]: the whole-process benchmarks at the scale of a real game.
#
# Builds Ulvas in Release (in $ULVAS_BENCH_BUILD_DIR, default ./build-bench),
# writes a game of 40,000 resources with make_big_game (once, in a temporary
# directory), and times each scenario against a baseline measured in the
# same run: the work the machine cannot avoid for it (reading the bytes the
# scenario reads, expanding the compressed archives it expands with zlib
# alone, one pass over its text inputs, copying the files it writes). Each
# figure is the best of $ULVAS_BENCH_RUNS runs (default 3); the peak memory
# is the largest resident size seen (/usr/bin/time). The table goes to
# bench/RESULTS.md (or $ULVAS_BENCH_RESULTS).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${ULVAS_BENCH_BUILD_DIR:-$root/build-bench}
results=${ULVAS_BENCH_RESULTS:-$root/bench/RESULTS.md}
runs=${ULVAS_BENCH_RUNS:-3}
seed=${1:-1}

if [ ! -x /usr/bin/time ]; then
  if [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y time
  else
    echo "bench: /usr/bin/time is missing; install the Debian package time" >&2
    exit 1
  fi
fi

generator=()
if command -v ninja > /dev/null 2>&1; then generator=(-G Ninja); fi
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" -j"$(nproc)" --target ulvas make_big_game inflate_chunks > /dev/null
ulvas=$build/ulvas
inflate=$build/inflate_chunks

work=$(mktemp -d "${TMPDIR:-/tmp}/ulvas-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
game=$work/game
echo "bench: writing the game (seed $seed) into $game"
"$build/make_big_game" "$game" "$seed" > /dev/null

# ---- Measuring --------------------------------------------------------------

# run_once DIR CMD...: runs CMD in DIR under /usr/bin/time; sets elapsed_us
# and peak_kb. The output goes to $work/out.txt.
run_once() {
  local dir=$1
  shift
  local start end
  start=$(date +%s%N)
  if ! (cd "$dir" && /usr/bin/time -f %M -o "$work/mem.txt" "$@" > "$work/out.txt" 2>&1 < /dev/null); then
    echo "bench: failed: $*" >&2
    tail -20 "$work/out.txt" >&2
    exit 1
  fi
  end=$(date +%s%N)
  elapsed_us=$(((end - start) / 1000))
  peak_kb=$(tail -1 "$work/mem.txt")
}

# An Ulvas run that reports an error measures nothing worth having.
check_ulvas_output() {
  if grep -q 'ERROR' "$work/out.txt"; then
    echo "bench: Ulvas reported an error:" >&2
    grep -m 5 'ERROR' "$work/out.txt" >&2
    exit 1
  fi
}

# measure PREP DIR CMD...: best time and largest peak of $runs runs of CMD
# in DIR, each after the shell code PREP (untimed). Sets best_us, max_kb.
measure() {
  local prep=$1 dir=$2
  shift 2
  best_us=
  max_kb=0
  for _ in $(seq "$runs"); do
    eval "$prep"
    run_once "$dir" "$@"
    if [ -z "$best_us" ] || [ "$elapsed_us" -lt "$best_us" ]; then best_us=$elapsed_us; fi
    if [ "$peak_kb" -gt "$max_kb" ]; then max_kb=$peak_kb; fi
  done
}

rows=()
notes=()
# row SCENARIO TIME_US BASELINE_US PEAK_KB HOLD_BYTES BASELINE_TEXT
row() {
  local ratio mem_ratio
  ratio=$(awk -v a="$2" -v b="$3" 'BEGIN { printf "%.1f", a / b }')
  mem_ratio=$(awk -v a="$4" -v b="$5" 'BEGIN { printf "%.1f", a * 1024 / b }')
  rows+=("$(printf '| %s | %.1f ms | %.1f ms | %s | %.1f MB | %.1f MB | %s |' "$1" \
    "$(awk -v t="$2" 'BEGIN { print t / 1000 }')" "$(awk -v t="$3" 'BEGIN { print t / 1000 }')" \
    "$ratio" "$(awk -v k="$4" 'BEGIN { print k / 1024 }')" "$(awk -v b="$5" 'BEGIN { print b / 1048576 }')" \
    "$mem_ratio")")
  notes+=("- $1: $6")
  printf 'bench: %-40s %9.1f ms  baseline %9.1f ms  x%-5s  %7.1f MB (x%s of what it holds)\n' "$1" \
    "$(awk -v t="$2" 'BEGIN { print t / 1000 }')" "$(awk -v t="$3" 'BEGIN { print t / 1000 }')" \
    "$ratio" "$(awk -v k="$4" 'BEGIN { print k / 1024 }')" "$mem_ratio"
}

bytes_of() { cat "$@" | wc -c; }
tree_bytes() { find "$@" -type f -print0 | xargs -0 cat | wc -c; }

# The compressed archives a run expanded, from its log: the baseline
# expands the same ones.
expanded_archives() {
  sed -n 's/^\[\(.*\)\] Decompressing compressed BIFF$/\1/p' "$1" | tr '\\' '/'
}

# The shell code that expands the archives named in $1 (none: nothing).
inflate_cmd() {
  if [ -n "${1// /}" ]; then echo "$inflate $1 > $work/x.biff"; else echo ":"; fi
}

# Archives of the game that hold a type, by kind ("plain" or "compressed").
archives_with() {
  awk -v kind="$1" -v type="$2" '$2 == kind && index("," $3 ",", "," type ",") { print $1 }' \
    "$game/bench-info/archives.txt"
}

cd "$game"
base_files="CHITIN.KEY DIALOG.TLK DIALOGF.TLK"
base_bytes=$(bytes_of CHITIN.KEY DIALOG.TLK DIALOGF.TLK)
read_base="cat $base_files > /dev/null"
# shellcheck disable=SC2046
dlg_plain=$(archives_with plain DLG | tr '\n' ' ')
dlg_bytes=$(awk '$1 == "dlg_bytes" { print $2 }' bench-info/sizes.txt)
d_file=mod/bigmod/bigmod.d
tra_file=mod/bigmod/english/bigmod.tra
log=$work/run.log

# 1. Loading the game context: a run that asks for nothing else.
measure "rm -f $log" "$game" "$ulvas" --game . --log "$log"
check_ulvas_output
t=$best_us m=$max_kb
measure ":" "$game" sh -c "$read_base"
row "load the game context" "$t" "$best_us" "$m" "$base_bytes" \
  "reading CHITIN.KEY, DIALOG.TLK and DIALOGF.TLK (cat)"

# 2. Listing every resource.
measure "rm -f $log" "$game" "$ulvas" --game . --log "$log" --list-files
check_ulvas_output
t=$best_us m=$max_kb
cp "$work/out.txt" "$work/listing.txt"
measure ":" "$game" sh -c "cat $base_files $work/listing.txt > /dev/null"
row "list all resources (--list-files)" "$t" "$best_us" "$m" "$base_bytes" \
  "reading the index and the string tables, and the listing's bytes (cat)"

# 3. Searching every dialogue.
pattern='Quest04[0-9]'
measure "rm -f $log" "$game" "$ulvas" --game . --log "$log" --biff-type DLG --biff-str "$pattern"
check_ulvas_output
t=$best_us m=$max_kb
packed=$(expanded_archives "$log" | tr '\n' ' ')
measure "rm -f $work/x.biff" "$game" sh -c \
  "$read_base; $(inflate_cmd "$packed"); cat $dlg_plain $work/x.biff | grep -a -i -c '$pattern' > /dev/null || true"
row "search all dialogues (--biff-type DLG --biff-str)" "$t" "$best_us" "$m" "$base_bytes" \
  "reading the index, string tables and dialogue archives, expanding the compressed one with zlib, one grep over the dialogue bytes"

# 4. Extracting 1,000 resources.
get=$work/get
measure "rm -f $log; rm -rf $get; mkdir $get" "$game" "$ulvas" --game . --log "$log" --out "$get" --biff-get ITEM0
check_ulvas_output
t=$best_us m=$max_kb
[ "$(find "$get" -type f | wc -l)" -eq 1000 ] || { echo "bench: --biff-get did not extract 1000 files" >&2; exit 1; }
packed=$(expanded_archives "$log" | tr '\n' ' ')
measure "rm -rf $work/copy" "$game" sh -c "$read_base; $(inflate_cmd "$packed"); cp -r $get $work/copy"
row "extract 1,000 resources (--biff-get)" "$t" "$best_us" "$m" "$base_bytes" \
  "reading the index and string tables, expanding the compressed item archive with zlib, copying the 1,000 extracted files (cp -r)"

# 5. Decompiling every dialogue.
dout=$work/d
mapfile -t dialogues < bench-info/dialogues.txt
measure "rm -f $log; rm -rf $dout; mkdir $dout" "$game" "$ulvas" --game . --log "$log" --out "$dout" "${dialogues[@]}"
check_ulvas_output
t=$best_us m=$max_kb
[ "$(find "$dout" -name '*.D' | wc -l)" -eq 2000 ] || { echo "bench: not 2000 D files" >&2; exit 1; }
packed=$(expanded_archives "$log" | tr '\n' ' ')
measure "rm -rf $work/copy" "$game" sh -c \
  "cat $base_files $dlg_plain > /dev/null; $(inflate_cmd "$packed"); cp -r $dout $work/copy"
row "decompile 2,000 dialogues (DLG to D)" "$t" "$best_us" "$m" "$((base_bytes + dlg_bytes))" \
  "reading the index, string tables and dialogue archives, expanding the compressed one with zlib, copying the D files written (cp -r)"

# 6. Compiling the 10 MB D file.
cout=$work/c
measure "rm -f $log; rm -rf $cout; mkdir $cout" "$game" "$ulvas" --game . --log "$log" --out "$cout" "$tra_file" "$d_file"
check_ulvas_output
t=$best_us m=$max_kb
packed=$(expanded_archives "$log" | tr '\n' ' ')
out_bytes=$(tree_bytes "$cout")
measure "rm -rf $work/copy" "$game" sh -c \
  "cat $base_files $dlg_plain > /dev/null; $(inflate_cmd "$packed"); wc -l $d_file $tra_file > /dev/null; cp -r $cout $work/copy"
row "compile the 10 MB D file" "$t" "$best_us" "$m" \
  "$((base_bytes + $(bytes_of "$d_file" "$tra_file") + out_bytes))" \
  "reading the index, string tables and dialogue archives, expanding the compressed one with zlib, one pass over the D and TRA text (wc -l), copying the DLG files written (cp -r)"

# 7 and 8. Installing and uninstalling the mod in a fresh copy of the game,
# as a user does: the archives are shared (never written), the rest copied.
inst=$work/inst
fresh_copy() {
  rm -rf "$inst"
  mkdir -p "$inst"
  cp CHITIN.KEY DIALOG.TLK DIALOGF.TLK "$inst/"
  cp -al data "$inst/data"
  cp -r override "$inst/"
  cp -r mod/. "$inst/"
}
install_args=(--game . --yes --log install.log --tlkout dialog.tlk --ftlkout dialogf.tlk BIGMOD.TP2)
uninstall_args=(--game . --uninstall --log uninstall.log --tlkout dialog.tlk --ftlkout dialogf.tlk BIGMOD.TP2)
d_file_in_mod=${d_file#mod/}
tra_file_in_mod=${tra_file#mod/}
install_best= install_kb=0 uninstall_best= uninstall_kb=0
install_base= uninstall_base=
for _ in $(seq "$runs"); do
  fresh_copy
  runs_saved=$runs
  runs=1
  measure ":" "$inst" "$ulvas" "${install_args[@]}"
  check_ulvas_output
  if [ -z "$install_best" ] || [ "$best_us" -lt "$install_best" ]; then install_best=$best_us; fi
  if [ "$max_kb" -gt "$install_kb" ]; then install_kb=$max_kb; fi
  [ "$(grep -c '^~BIGMOD.TP2~' "$inst/Ulvas.log")" -eq 6 ] || { echo "bench: not all components installed" >&2; exit 1; }
  packed=$(expanded_archives "$inst/install.log" | sed "s|^\./|$game/|" | tr '\n' ' ')
  installed_hold=$((base_bytes + $(bytes_of "$inst/$d_file_in_mod" "$inst/$tra_file_in_mod" "$inst"/override/*.DLG "$inst/DIALOG.TLK")))
  # Baseline: read the game's index and tables and the mod's files, expand
  # the compressed archives the run expanded, copy what it wrote.
  measure "rm -rf $work/copy; mkdir $work/copy" "$game" sh -c \
    "$read_base; find mod -type f -print0 | xargs -0 wc -l > /dev/null; $(inflate_cmd "$packed"); cp -r $inst/override $inst/bigmod/backup $inst/DIALOG.TLK $inst/DIALOGF.TLK $inst/Ulvas.log $work/copy"
  if [ -z "$install_base" ] || [ "$best_us" -lt "$install_base" ]; then install_base=$best_us; fi
  uninstall_hold=$(($(bytes_of "$inst/CHITIN.KEY" "$inst/DIALOG.TLK" "$inst/DIALOGF.TLK" "$inst/BIGMOD.TP2")))
  # Baseline for the removal: read the index, tables, script and records,
  # copy the backups back, delete as many files as the mod wrote.
  measure "rm -rf $work/copy $work/delete; cp -r $inst/override $work/delete" "$inst" sh -c \
    "cat CHITIN.KEY DIALOG.TLK DIALOGF.TLK BIGMOD.TP2 Ulvas.log bigmod/backup/*/UNINSTALL.* > /dev/null; cp -r bigmod/backup $work/copy; rm -rf $work/delete"
  if [ -z "$uninstall_base" ] || [ "$best_us" -lt "$uninstall_base" ]; then uninstall_base=$best_us; fi
  measure ":" "$inst" "$ulvas" "${uninstall_args[@]}"
  check_ulvas_output
  if [ -z "$uninstall_best" ] || [ "$best_us" -lt "$uninstall_best" ]; then uninstall_best=$best_us; fi
  if [ "$max_kb" -gt "$uninstall_kb" ]; then uninstall_kb=$max_kb; fi
  [ "$(grep -c '^~BIGMOD.TP2~' "$inst/Ulvas.log" || true)" -eq 0 ] || { echo "bench: not all components removed" >&2; exit 1; }
  runs=$runs_saved
done
row "install the mod (--yes)" "$install_best" "$install_base" "$install_kb" "$installed_hold" \
  "reading the index, string tables and mod files (one pass, wc -l), expanding the compressed archives it expands with zlib, copying what it wrote (override, backups, string tables)"
row "uninstall the mod (--uninstall)" "$uninstall_best" "$uninstall_base" "$uninstall_kb" "$uninstall_hold" \
  "reading the index, string tables, TP2 file and uninstall records, copying the backups back, deleting the written files"

# ---- The table ----------------------------------------------------------------

cores=$(nproc)
cpu=$(sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -1)
{
  echo "# Benchmarks at the scale of a real game"
  echo
  echo "Written by \`scripts/bench.sh\` on $(date -u +%Y-%m-%d) (seed $seed, best of $runs runs;"
  echo "$cores cores of ${cpu:-an unknown CPU}, a machine shared with other work, so the figures are noisy)."
  echo "The game: 40,000 resources in 60 archives (12 compressed), 100,000 strings with"
  echo "female variants, 2,000 dialogues of 10 to 200 states; the mod: a 10 MB D file,"
  echo "its TRA file, and components that copy, patch and append across 500 files."
  echo
  echo "Ratio is the scenario's time over its baseline; \"holds\" is the size of the"
  echo "files the scenario must hold in memory at once, and the last column is the"
  echo "peak resident memory over it. Targets: both ratios at most 3."
  echo
  echo "| scenario | time | baseline | ratio | peak memory | holds | memory ratio |"
  echo "|---|---|---|---|---|---|---|"
  printf '%s\n' "${rows[@]}"
  echo
  echo "Baselines (what the machine cannot avoid doing for the scenario):"
  echo
  printf '%s\n' "${notes[@]}"
} > "$results"
echo "bench: results in $results"
