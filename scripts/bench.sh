#!/usr/bin/env bash
# bench.sh [SEED]: the whole-process benchmarks at the scale of a real game.
#
# Builds Ulvas in Release (in $ULVAS_BENCH_BUILD_DIR, default ./build-bench,
# with $ULVAS_BENCH_JOBS jobs, default 6), writes a game of 40,000 resources
# with make_big_game (once, in a temporary directory), and times each
# scenario against a baseline measured in the same run: the work the machine
# cannot avoid for it (reading the bytes the scenario reads, expanding the
# compressed archives it expands with zlib alone, one pass over its text
# inputs, writing the bytes it writes: its files, its console output and its
# log). Each figure is the best of $ULVAS_BENCH_RUNS runs (default 3); the
# peak memory is the largest resident size seen (/usr/bin/time). Each
# scenario is then run once more under perf (when it can be), and its
# largest costs go into the table as its profile line. The table goes to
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
# perf (Debian's linux-perf) gives the profile lines; without it the table
# says so and the timings are still measured.
if ! command -v perf > /dev/null 2>&1 && [ "$(id -u)" -eq 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y linux-perf > /dev/null 2>&1 || true
fi

generator=()
if command -v ninja > /dev/null 2>&1; then generator=(-G Ninja); fi
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" -j"${ULVAS_BENCH_JOBS:-6}" --target ulvas make_big_game make_big_script make_item_game inflate_chunks > /dev/null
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
profiles=()
missed=()
explained=()
# What stays of a cost when its target is not met: the reading of the
# instruction profile (valgrind --tool=callgrind of the scenario's run on
# this game) behind it. Update these when the code changes.
declare -A why=(
  [decompile]="callgrind: 11% of the instructions scan the dialogues for their messages and the sources of the from comments (scan_dialogue, half of it the index of sources), 18% read each again just before it is written, into the storage of the one before (reload_dialogue: every trigger and action is still allocated apart), 7% fetch each dialogue twice (one positioned read each time; the bytes are not kept between, which saves a page fault every 4 KB), 53% write the D text (emit_d; 23% the text expressions read from the two string tables, 9% prefetching their entries, which perf shows is worth it: the tables are 11 MB images read in no order), and malloc/free take 9%; perf puts 43% of the time in the kernel, nearly all of it creating and writing the 500 files as the baseline's cp -r does (the search directories and the output directory are answered from their listings, not asked per file)"
  [compile]="callgrind: 23% of the instructions expand the compressed dialogue archive (zlib, as the baseline does), 19% parse the D text, 9% load the game dialogues into the model, 9% write the DLG files, 11% resolve literal texts to string numbers, and malloc/free take about 17%: each trigger, action and literal text is still allocated apart (a Transition is 104 bytes, a DialogueState 88)"
  [install]="perf and strace: the D compile inside the install has the costs of the compile scenario (process and parse the D file: about half of the run), the compressed archives it reads are expanded to temporary files (zlib, as the baseline), and about 1,100 files are written with a backup copy and two record lines flushed before each (the crash safety of the installer); the string tables are written once at the end as a stream, the components between make only a small batch of string changes durable (Ulvas.strings), and console and log lines go out in buffers"
  [install_memory]="the D compile inside the install holds the dialogue model (see the compile scenario) beside the mapped string tables; the tables are written as a stream, never as a whole image"
  [uninstall]="strace: about 1,070 files the mod made are unlinked, up to eight at a time; on this file system (mounted with discard) each unlink that frees blocks waits for the device, as the rm -rf of the baseline does; the backup copies go back as second names (no copy, and deleting them frees nothing); the rest is the six journal, record and log syncs of each removal and the 26 MB of string tables written"
  [uninstall_memory]="the two string tables are mapped and written once at the end as a stream; the rest is the TP2 file and the records"
  [loop]="perf: the tree-walking interpreter itself (evaluate and execute take most of the samples); each step reads its variables through the slots kept in the tree, without looking names up, and stores integers without making their text"
  [loop_memory]="the program itself (its code, the C++ runtime and the game's index of 10,000 names: about 5 MB in any run); the loop holds nothing"
  [items_memory]="the 10,000 names of the index, the item archive read whole (2.8 MB) and the record of the 10,000 files the component wrote (their paths are kept to record each once), beside the program itself"
  [items]="the regexp copy reads the 10,000 items from one archive and writes each through the component's transaction: before its first write every file's facts and record line are written and flushed (the crash safety of the installer), which the baseline's cp -r does not do"
  [tp2_parse]="callgrind: --check keeps no tree (each statement's nodes are dropped once it is read and their arena room reused), so the run touches about 9 MB; the library holds twice as many tokens per byte as the D file (665,000 in 5 MB: one in 8 bytes, against one in 14); about half of the instructions are the lexer (a quarter the words and their keyword lookups), the rest the parser building and dropping the nodes"
  [tp2_parse_memory]="--check holds the file's text and the nodes of one statement at a time"
  [script_compile]="callgrind: the baseline only reads 5.3 MB and copies 12 MB, while the compile reads every token of the BAF text (the lexer: 30% of the instructions; the parser fills the tree of the block before, so that few blocks allocate: 10%), compiles each call into the storage of the block before (26%, 10 points of it the IDS name lookups in open-addressed tables), and writes the 12 MB of compiled text through a cursor into room made for each block (14%); perf puts about a quarter of the time in the kernel, most of it the page faults of the 12 MB written (the BAF file is mapped, not copied); the game context takes 5 ms of it (the load row); one block is held at a time, so the memory stays below the bytes held"
  [script_decompile]="callgrind: reading the 12 MB of compiled text takes 56% of the instructions (numbers parsed by hand, an empty object matched whole, each block read into the storage of the one before), writing the BAF text with the symbol of each value from its IDS table 38%; the baseline reads 12 MB and copies 5.3 MB; the game context takes 5 ms of it (the load row); one block is held at a time"
  [memory]="the dialogue model: all dialogues a run works on are held at once (the D phases need them together), at a few times their file size (104-byte transitions, an allocation per trigger and action); the mapped inputs count only by the pages read"
)
# row SCENARIO TARGET TIME_US BASELINE_US PEAK_KB HOLD_BYTES BASELINE_TEXT PROFILE_TEXT [WHY]
# (WHY: the key in $why of the explanation shown when the target is missed)
row() {
  local name=$1 target=$2 time_us=$3 base_us=$4 peak_kb=$5 hold=$6 ratio mem_ratio
  ratio=$(awk -v a="$time_us" -v b="$base_us" 'BEGIN { printf "%.2f", a / b }')
  mem_ratio=$(awk -v a="$peak_kb" -v b="$hold" 'BEGIN { printf "%.2f", a * 1024 / b }')
  rows+=("$(printf '| %s | %.1f ms | %.1f ms | %s | %s | %.1f MB | %.1f MB | %s |' "$name" \
    "$(awk -v t="$time_us" 'BEGIN { print t / 1000 }')" "$(awk -v t="$base_us" 'BEGIN { print t / 1000 }')" \
    "$ratio" "$target" "$(awk -v k="$peak_kb" 'BEGIN { print k / 1024 }')" \
    "$(awk -v b="$hold" 'BEGIN { print b / 1048576 }')" "$mem_ratio")")
  notes+=("- $name: $7")
  profiles+=("- $name: $8")
  memory_ratios+=("$mem_ratio")
  local why_key=${9:-}
  if [ -n "$why_key" ]; then explained+=("- $name: ${why[$why_key]}"); fi
  if awk -v r="$ratio" -v t="$target" 'BEGIN { exit !(r > t) }'; then
    missed+=("- $name: $ratio against at most $target. ${why_key:+${why[$why_key]:-}}")
  fi
  if awk -v r="$mem_ratio" 'BEGIN { exit !(r > 2) }'; then
    local memory_key=memory
    if [ -n "$why_key" ] && [ -n "${why[${why_key}_memory]:-}" ]; then memory_key=${why_key}_memory; fi
    missed+=("- $name, peak memory: $mem_ratio times the bytes held, against at most 2. ${why[$memory_key]}")
  fi
  printf 'bench: %-48s %9.1f ms  baseline %9.1f ms  x%-5s  %7.1f MB (x%s of what it holds)\n' "$name" \
    "$(awk -v t="$time_us" 'BEGIN { print t / 1000 }')" "$(awk -v t="$base_us" 'BEGIN { print t / 1000 }')" \
    "$ratio" "$(awk -v k="$peak_kb" 'BEGIN { print k / 1024 }')" "$mem_ratio"
}

# keep_outputs LOG: keeps the console output and the log of the run just
# measured, and sets $write_outputs to the shell code that writes the same
# bytes again, for the baseline.
keep_outputs() {
  cp "$work/out.txt" "$work/ref.out"
  cp "$1" "$work/ref.log"
  write_outputs="cat $work/ref.out $work/ref.log > $work/b.out"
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

# profile PREP DIR CMD...: runs CMD once more under perf record (after
# PREP) and sets $profile_line to the functions that took the most of its
# samples, own time only, largest first.
profile() {
  local prep=$1 dir=$2
  shift 2
  eval "$prep"
  if ! command -v perf > /dev/null 2>&1 ||
    ! (cd "$dir" && perf record -q -F 2999 -o "$work/perf.data" -- "$@" > /dev/null 2>&1 < /dev/null); then
    profile_line="(no profile: perf could not record here)"
    return
  fi
  profile_line=$(perf report -i "$work/perf.data" --stdio --no-children --sort sym -q 2> /dev/null |
    awk 'n < 5 && NF >= 3 && $1 ~ /%$/ && $3 !~ /^0x[0-9a-f]+$/ {
      kind = $2; $1 = $1; line = $0
      sub(/^[^ ]+ +\[[^]]*\] +/, "", line)
      gsub(/\(anonymous namespace\)::/, "", line)
      sub(/\(.*/, "", line)
      gsub(/\|/, "/", line)
      if (kind == "[k]") line = "kernel " line
      printf "%s%s %s", (n++ ? ", " : ""), line, $1
    }')
  [ -n "$profile_line" ] || profile_line="(no samples)"
}

# opened_archives LOG: the archives of the game a run read, from its log
# (the expanded copies of compressed ones, in the temporary directory, are
# not the game's).
opened_archives() {
  sed -n 's/^\[\(\.\/.*\)\] [0-9]* bytes, [0-9]* file entries.*$/\1/p' "$1" | tr '\\' '/' | sort -u
}

# ulvas_scenario PREP DIR CMD...: measures the Ulvas run (t, m), keeps its
# outputs for the baseline (its log is $log) and profiles it.
ulvas_scenario() {
  local prep=$1 dir=$2
  shift 2
  measure "$prep" "$dir" "$@"
  check_ulvas_output
  t=$best_us m=$max_kb
  keep_outputs "$log"
  packed=$(expanded_archives "$log" | tr '\n' ' ')
  plain=$(opened_archives "$log" | tr '\n' ' ')
  profile "$prep" "$dir" "$@"
}

cd "$game"
base_files="CHITIN.KEY DIALOG.TLK DIALOGF.TLK"
base_bytes=$(bytes_of CHITIN.KEY DIALOG.TLK DIALOGF.TLK)
read_base="cat $base_files > /dev/null"
d_file=mod/bigmod/bigmod.d
tra_file=mod/bigmod/english/bigmod.tra
d_mb=$(awk -v b="$(bytes_of "$d_file")" 'BEGIN { printf "%.1f", b / 1048576 }')
log=$work/run.log
memory_ratios=()

# 1. Loading the game context: a run that asks for nothing else.
ulvas_scenario "rm -f $log" "$game" "$ulvas" --game . --log "$log"
measure ":" "$game" sh -c "$read_base; $write_outputs"
row "load the game context" "2" "$t" "$best_us" "$m" "$base_bytes" \
  "reading CHITIN.KEY, DIALOG.TLK and DIALOGF.TLK (cat), writing the console output and the log" \
  "$profile_line"

# 2. Listing every resource.
ulvas_scenario "rm -f $log" "$game" "$ulvas" --game . --log "$log" --list-files
measure ":" "$game" sh -c "$read_base; $write_outputs"
row "list every resource (--list-files)" "2" "$t" "$best_us" "$m" "$base_bytes" \
  "reading the index and the string tables, writing the listing and the log" \
  "$profile_line"

# 3. Expanding compressed archives: one resource from the largest
# compressed archive and one from the compressed dialogue archive.
expand_names=()
expand_archives=()
largest=$(awk '$2 == "compressed" { print $1 }' bench-info/archives.txt | xargs ls -S | head -1)
for archive in "$largest" $(archives_with compressed DLG | head -1); do
  name=$("$ulvas" --game . --log "$log" --biff "${archive//\//\\}" |
    sed -n 's/^\[.*\] contains *\([^ ]*\) at index 0$/\1/p' | head -1)
  [ -n "$name" ] || { echo "bench: no resource found in $archive" >&2; exit 1; }
  expand_names+=("$name")
  expand_archives+=("$archive")
done
expand_args=()
for name in "${expand_names[@]}"; do expand_args+=(--biff-get "^${name//./\\.}\$"); done
got=$work/expand
ulvas_scenario "rm -f $log; rm -rf $got; mkdir $got" "$game" "$ulvas" --game . --log "$log" \
  --out "$got" "${expand_args[@]}"
[ "$(find "$got" -type f | wc -l)" -eq 2 ] || { echo "bench: --biff-get did not extract 2 files" >&2; exit 1; }
measure "rm -rf $work/copy" "$game" sh -c "$read_base; $(inflate_cmd "$packed"); cp -r $got $work/copy; $write_outputs"
expand_bytes=$(bytes_of "${expand_archives[@]}")
row "expand 2 compressed archives ($(awk -v b="$expand_bytes" 'BEGIN { printf "%.0f", b / 1048576 }') MB, --biff-get)" \
  "1.3" "$t" "$best_us" "$m" "$((base_bytes + $(bytes_of "$largest")))" \
  "reading the index and string tables, expanding the two archives with zlib into one file, copying the 2 extracted files, writing the console output and the log" \
  "$profile_line"

# 4. Searching every dialogue.
pattern='Quest04[0-9]'
ulvas_scenario "rm -f $log" "$game" "$ulvas" --game . --log "$log" --biff-type DLG --biff-str "$pattern"
measure "rm -f $work/x.biff" "$game" sh -c \
  "$read_base; $(inflate_cmd "$packed"); cat $plain $work/x.biff | grep -a -i -c '$pattern' > /dev/null || true; $write_outputs"
row "search every dialogue (--biff-type DLG --biff-str)" "3" "$t" "$best_us" "$m" "$base_bytes" \
  "reading the index, string tables and dialogue archives, expanding the compressed one with zlib, one grep over the dialogue bytes, writing the matches and the log" \
  "$profile_line"

# 5. Extracting 1,000 resources.
get=$work/get
ulvas_scenario "rm -f $log; rm -rf $get; mkdir $get" "$game" "$ulvas" --game . --log "$log" --out "$get" --biff-get ITEM0
[ "$(find "$get" -type f | wc -l)" -eq 1000 ] || { echo "bench: --biff-get did not extract 1000 files" >&2; exit 1; }
measure "rm -rf $work/copy" "$game" sh -c "$read_base; cat $plain > /dev/null; $(inflate_cmd "$packed"); cp -r $get $work/copy; $write_outputs"
row "extract 1,000 resources (--biff-get)" "3" "$t" "$best_us" "$m" "$base_bytes" \
  "reading the index, string tables and item archives, expanding the compressed one with zlib, copying the 1,000 extracted files (cp -r), writing the console output and the log" \
  "$profile_line"

# 6. Decompiling 500 dialogues (those of one archive).
dout=$work/d
mapfile -t dialogues < <(head -500 bench-info/dialogues.txt)
ulvas_scenario "rm -f $log; rm -rf $dout; mkdir $dout" "$game" "$ulvas" --game . --log "$log" --out "$dout" "${dialogues[@]}"
[ "$(find "$dout" -name '*.D' | wc -l)" -eq 500 ] || { echo "bench: not 500 D files" >&2; exit 1; }
measure "rm -rf $work/copy" "$game" sh -c \
  "$read_base; cat $plain > /dev/null; $(inflate_cmd "$packed"); cp -r $dout $work/copy; $write_outputs"
# shellcheck disable=SC2086
row "decompile 500 dialogues (DLG to D)" "2" "$t" "$best_us" "$m" "$((base_bytes + $(bytes_of $plain)))" \
  "reading the index, string tables and the dialogues' archive, copying the D files written (cp -r), writing the console output and the log" \
  "$profile_line" decompile

# 7. Compiling the D file.
cout=$work/c
ulvas_scenario "rm -f $log; rm -rf $cout; mkdir $cout" "$game" "$ulvas" --game . --log "$log" --out "$cout" "$tra_file" "$d_file"
out_bytes=$(tree_bytes "$cout")
measure "rm -rf $work/copy" "$game" sh -c \
  "$read_base; cat $plain > /dev/null; $(inflate_cmd "$packed"); wc -l $d_file $tra_file > /dev/null; cp -r $cout $work/copy; $write_outputs"
row "compile the $d_mb MB D file" "3" "$t" "$best_us" "$m" \
  "$((base_bytes + $(bytes_of "$d_file" "$tra_file") + out_bytes))" \
  "reading the index, string tables and dialogue archives, expanding the compressed one with zlib, one pass over the D and TRA text (wc -l), copying the DLG files written (cp -r), writing the console output and the log" \
  "$profile_line" compile

# 7a and 7b. A generated game script of 20,000 blocks (every kind of
# parameter) compiled from BAF to BCS, and the BCS decompiled back to BAF,
# with the IDS files it names found through --search.
scripts=$work/scripts
"$build/make_big_script" "$scripts" 20000 "$seed" > /dev/null
baf_file=$scripts/BIG.BAF
ids_bytes=$(bytes_of "$scripts"/ids/*)
sout=$work/sc
ulvas_scenario "rm -f $log; rm -rf $sout; mkdir $sout" "$game" "$ulvas" --game . --log "$log" \
  --search "$scripts/ids" --out "$sout" "$baf_file"
bcs_file=$sout/BIG.BCS
[ -s "$bcs_file" ] || { echo "bench: the script was not compiled" >&2; exit 1; }
measure "rm -rf $work/copy; mkdir $work/copy" "$game" sh -c \
  "$read_base; cat $scripts/ids/* > /dev/null; wc -l $baf_file > /dev/null; cp $bcs_file $work/copy/; $write_outputs"
baf_mb=$(awk -v b="$(bytes_of "$baf_file")" 'BEGIN { printf "%.1f", b / 1048576 }')
row "compile a 20,000-block script ($baf_mb MB BAF to BCS)" "3" "$t" "$best_us" "$m" \
  "$((base_bytes + ids_bytes + $(bytes_of "$baf_file" "$bcs_file")))" \
  "reading the index, string tables and IDS files, one pass over the BAF text (wc -l), copying the BCS file written, writing the console output and the log" \
  "$profile_line" script_compile
dsout=$work/sd
ulvas_scenario "rm -f $log; rm -rf $dsout; mkdir $dsout" "$dsout" "$ulvas" --game "$game" --log "$log" \
  --search "$scripts/ids" --out . "$bcs_file"
cmp -s "$dsout/BIG.BAF" "$baf_file" || { echo "bench: the decompiled script is not its source" >&2; exit 1; }
measure "rm -rf $work/copy; mkdir $work/copy" "$game" sh -c \
  "$read_base; cat $scripts/ids/* > /dev/null; wc -l $bcs_file > /dev/null; cp $dsout/BIG.BAF $work/copy/; $write_outputs"
row "decompile the script (BCS to BAF)" "3" "$t" "$best_us" "$m" \
  "$((base_bytes + ids_bytes + $(bytes_of "$baf_file" "$bcs_file")))" \
  "reading the index, string tables and IDS files, one pass over the BCS text (wc -l), copying the BAF file written, writing the console output and the log" \
  "$profile_line" script_decompile

# 8 and 9. Installing and uninstalling the mod in a fresh copy of the game,
# as a user does: the archives are shared (never written), the rest copied.
inst=$work/inst
fresh_copy() {
  rm -rf "$inst"
  mkdir -p "$inst"
  cp CHITIN.KEY DIALOG.TLK DIALOGF.TLK "$inst/"
  cp -al data "$inst/data"
  cp -r override "$inst/"
  cp -r mod/. "$inst/"
  # A user's game is on the disk before a mod is installed: without this the
  # installer's syncs would also write out the copy just made.
  sync -f "$inst"
}
install_args=(--game . --yes --log install.log --tlkout dialog.tlk --ftlkout dialogf.tlk BIGMOD.TP2)
uninstall_args=(--game . --uninstall --log uninstall.log --tlkout dialog.tlk --ftlkout dialogf.tlk BIGMOD.TP2)
d_file_in_mod=${d_file#mod/}
tra_file_in_mod=${tra_file#mod/}
install_best= install_kb=0 uninstall_best= uninstall_kb=0
install_base= uninstall_base=
runs_saved=$runs
for _ in $(seq "$runs_saved"); do
  fresh_copy
  runs=1
  measure ":" "$inst" "$ulvas" "${install_args[@]}"
  check_ulvas_output
  if [ -z "$install_best" ] || [ "$best_us" -lt "$install_best" ]; then install_best=$best_us; fi
  if [ "$max_kb" -gt "$install_kb" ]; then install_kb=$max_kb; fi
  [ "$(grep -c '^~BIGMOD.TP2~' "$inst/Ulvas.log")" -eq 6 ] || { echo "bench: not all components installed" >&2; exit 1; }
  keep_outputs "$inst/install.log"
  packed=$(expanded_archives "$inst/install.log" | sed "s|^\./|$game/|" | tr '\n' ' ')
  plain=$(opened_archives "$inst/install.log" | sed "s|^\./|$game/|" | tr '\n' ' ')
  installed_hold=$((base_bytes + $(bytes_of "$inst/$d_file_in_mod" "$inst/$tra_file_in_mod" "$inst"/override/*.DLG "$inst/DIALOG.TLK")))
  # Baseline: read the game's index and tables, the archives it read and the
  # mod's files, expand the compressed archives the run expanded, copy what
  # it wrote.
  measure "rm -rf $work/copy; mkdir $work/copy" "$game" sh -c \
    "$read_base; cat $plain > /dev/null; find mod -type f -print0 | xargs -0 wc -l > /dev/null; $(inflate_cmd "$packed"); cp -r $inst/override $inst/bigmod/backup $inst/DIALOG.TLK $inst/DIALOGF.TLK $inst/Ulvas.log $work/copy; $write_outputs"
  if [ -z "$install_base" ] || [ "$best_us" -lt "$install_base" ]; then install_base=$best_us; fi
  uninstall_hold=$(($(bytes_of "$inst/CHITIN.KEY" "$inst/DIALOG.TLK" "$inst/DIALOGF.TLK" "$inst/BIGMOD.TP2")))
  # What the removal reads and the override folder as installed, kept for
  # its baseline (the removal deletes them).
  snap=$work/snap
  rm -rf "$snap"
  mkdir "$snap"
  cp -r "$inst/bigmod/backup" "$inst/Ulvas.log" "$snap/"
  cp -r "$inst/override" "$snap/override"
  sync -f "$snap"  # not written back while the removal is timed
  measure ":" "$inst" "$ulvas" "${uninstall_args[@]}"
  check_ulvas_output
  if [ -z "$uninstall_best" ] || [ "$best_us" -lt "$uninstall_best" ]; then uninstall_best=$best_us; fi
  if [ "$max_kb" -gt "$uninstall_kb" ]; then uninstall_kb=$max_kb; fi
  [ "$(grep -c '^~BIGMOD.TP2~' "$inst/Ulvas.log" || true)" -eq 0 ] || { echo "bench: not all components removed" >&2; exit 1; }
  keep_outputs "$inst/uninstall.log"
  # Baseline for the removal: read the index, tables, script and records,
  # copy the backups back, delete as many files as the mod wrote, write the
  # new log and string tables. The files it deletes (the override folder as
  # installed: as many files as the mod wrote) are put on the disk first
  # (untimed), as the installed files the removal deletes are: deleting a
  # fresh copy still in the page cache is several times cheaper.
  measure "rm -rf $work/copy $work/delete; cp -r $snap/override $work/delete; sync -f $work/delete" "$inst" sh -c \
    "cat CHITIN.KEY DIALOG.TLK DIALOGF.TLK BIGMOD.TP2 $snap/Ulvas.log $snap/backup/*/UNINSTALL.* > /dev/null; cp -r $snap/backup $work/copy; rm -rf $work/delete; cat Ulvas.log > $work/b.ulvas.log; cp DIALOG.TLK DIALOGF.TLK $work/copy/; $write_outputs"
  if [ -z "$uninstall_base" ] || [ "$best_us" -lt "$uninstall_base" ]; then uninstall_base=$best_us; fi
done
runs=$runs_saved
profile fresh_copy "$inst" "$ulvas" "${install_args[@]}"
profile_install=$profile_line
profile ":" "$inst" "$ulvas" "${uninstall_args[@]}"
row "install the benchmark mod (--yes)" "2.5" "$install_best" "$install_base" "$install_kb" "$installed_hold" \
  "reading the index, string tables, the archives it reads and the mod files (one pass, wc -l), expanding the compressed archives it expands with zlib, copying what it wrote (override, backups, string tables, Ulvas.log), writing the console output and the log" \
  "$profile_install" install
row "uninstall the benchmark mod (--uninstall)" "3" "$uninstall_best" "$uninstall_base" "$uninstall_kb" "$uninstall_hold" \
  "reading the index, string tables, TP2 file and uninstall records, copying the backups back, deleting the written files, writing Ulvas.log, the string tables, the console output and the log" \
  "$profile_line" uninstall

# 10 and 11. The newer TP2 language, in a game of 10,000 items.
igame=$work/items
"$build/make_item_game" "$igame" > /dev/null
mkdir -p "$igame/loopmod/backup" "$igame/itemmod/backup"
cat > "$igame/loopmod/loopmod.tp2" <<'TP2'
BACKUP ~loopmod/backup~
AUTHOR ~bench~
BEGIN ~Ten million steps~
OUTER_PATCH ~~ BEGIN
  SET s = 0
  FOR (i = 0; i < 10000000; ++i) BEGIN
    SET s = s + (i BAND 15) * 3
    PATCH_IF s > 1000000 BEGIN SET s = s - 1000000 END
  END
  PATCH_PRINT ~s = %s%~
END
TP2
cat > "$work/loop.c" <<'C'
#include <stdio.h>
int main(void) {
  volatile int n = 10000000;
  int s = 0;
  for (int i = 0; i < n; ++i) {
    s = s + (i & 15) * 3;
    if (s > 1000000) s = s - 1000000;
  }
  printf("s = %d\n", s);
  return 0;
}
C
cc -O2 -o "$work/loop" "$work/loop.c"
ulvas_scenario "rm -f $log $igame/Ulvas.log; rm -rf $igame/loopmod/backup/*" "$igame" "$ulvas" --game . --yes --log "$log" loopmod/loopmod.tp2
[ "$(grep -c '^s = ' "$work/out.txt")" -eq 1 ] || { echo "bench: the loop printed no result" >&2; exit 1; }
loop_s=$(sed -n 's/^s = //p' "$work/out.txt")
[ "$("$work/loop")" = "s = $loop_s" ] || { echo "bench: the loop and the C loop disagree" >&2; exit 1; }
loop_t=$t loop_m=$m loop_profile=$profile_line
measure ":" "$igame" "$work/loop"
c_us=$best_us
row "interpreter: 10 million SET/arithmetic/PATCH_IF steps" "1" "$loop_t" 1000000 "$loop_m" \
  "$(bytes_of "$igame/CHITIN.KEY" "$igame/loopmod/loopmod.tp2")" \
  "an absolute budget of 1 s (the ratio is the run's time in seconds); the same arithmetic as a C loop (cc -O2) takes $(awk -v t="$c_us" 'BEGIN { printf "%.1f", t / 1000 }') ms, $(awk -v a="$loop_t" -v b="$c_us" 'BEGIN { printf "%.0f", a / b }') times less than the whole run" \
  "$loop_profile" loop

cat > "$igame/itemmod/itemmod.tp2" <<'TP2'
BACKUP ~itemmod/backup~
AUTHOR ~bench~
BEGIN ~Ten fields of every item~
COPY_EXISTING_REGEXP ~^ITM[0-9]+\.ITM$~ ~override~
  READ_LONG 0x18 flags
  READ_SHORT 0x1c category
  READ_LONG 0x34 price
  READ_SHORT 0x38 stack
  READ_SHORT 0x42 lore
  READ_LONG 0x4c weight
  READ_LONG 0x64 headers
  READ_SHORT 0x68 header_count
  READ_LONG 0x6a effects
  READ_SHORT 0x70 effect_count
  WRITE_LONG 0x18 flags BOR 0x10
  WRITE_SHORT 0x1c category + 1
  WRITE_LONG 0x34 price * 2
  WRITE_SHORT 0x38 stack + 10
  WRITE_SHORT 0x42 lore / 2
  WRITE_LONG 0x4c weight + 1
  WRITE_LONG 0x64 headers
  WRITE_SHORT 0x68 header_count
  WRITE_LONG 0x6a effects
  WRITE_SHORT 0x70 effect_count
BUT_ONLY
TP2
item_prep="rm -f $log $igame/Ulvas.log; rm -rf $igame/itemmod/backup/* $igame/override/ITM*; sync -f $igame"
ulvas_scenario "$item_prep" "$igame" "$ulvas" --game . --yes --log "$log" itemmod/itemmod.tp2
[ "$(find "$igame/override" -name 'ITM*' | wc -l)" -eq 10000 ] || { echo "bench: not 10,000 items written" >&2; exit 1; }
rm -rf "$work/items-written"
cp -r "$igame/override" "$work/items-written"
measure "rm -rf $work/copy" "$igame" sh -c "cat CHITIN.KEY data/Plain.bif > /dev/null; cp -r $work/items-written $work/copy; $write_outputs"
row "a mod reading and writing ten fields of 10,000 items (COPY_EXISTING_REGEXP)" "3" "$t" "$best_us" "$m" \
  "$(bytes_of "$igame/CHITIN.KEY" "$igame/data/Plain.bif")" \
  "reading the index and the item archive (cat), copying the 10,000 items written (cp -r), writing the console output and the log" \
  "$profile_line" items

# 11b. The same items, their effects changed by the provided ALTER_EFFECT
# (every effect record found through the item's tables and rewritten) in
# place of the plain reads and writes, against the same baseline.
cat > "$igame/itemmod/effectmod.tp2" <<'TP2'
BACKUP ~itemmod/backup~
AUTHOR ~bench~
BEGIN ~The effects of every item~
COPY_EXISTING_REGEXP ~^ITM[0-9]+\.ITM$~ ~override~
  LPF ALTER_EFFECT INT_VAR parameter1 = 3 duration = 60 silent = 1 END
BUT_ONLY
TP2
ulvas_scenario "$item_prep" "$igame" "$ulvas" --game . --yes --log "$log" itemmod/effectmod.tp2
[ "$(find "$igame/override" -name 'ITM*' | wc -l)" -eq 10000 ] || { echo "bench: not 10,000 items changed by ALTER_EFFECT" >&2; exit 1; }
rm -rf "$work/items-written"
cp -r "$igame/override" "$work/items-written"
measure "rm -rf $work/copy" "$igame" sh -c "cat CHITIN.KEY data/Plain.bif > /dev/null; cp -r $work/items-written $work/copy; $write_outputs"
row "a mod changing the effects of 10,000 items with ALTER_EFFECT" "3" "$t" "$best_us" "$m" \
  "$(bytes_of "$igame/CHITIN.KEY" "$igame/data/Plain.bif")" \
  "reading the index and the item archive (cat), copying the 10,000 items written (cp -r), writing the console output and the log" \
  "$profile_line" items

# 12. Parsing a generated 5 MB TP2 library (functions, loops, patches) with
# --check, against the D parser on the benchmark's D file: the baseline is
# the D file's --check time per byte, times the library's bytes.
library=$work/library.tpa
awk -v size=5242880 -f "$root/bench/make_tp2_library.awk" > "$library"
library_bytes=$(bytes_of "$library")
library_mb=$(awk -v b="$library_bytes" 'BEGIN { printf "%.1f", b / 1048576 }')
ulvas_scenario "rm -f $log" "$game" "$ulvas" --log "$log" --check "$library"
grep -q 'parsed' "$log" || { echo "bench: the TP2 library did not parse" >&2; exit 1; }
library_us=$t library_kb=$m
measure "rm -f $log" "$game" "$ulvas" --log "$log" --check "$d_file"
check_ulvas_output
d_check_us=$best_us
d_bytes=$(bytes_of "$d_file")
per_byte_us=$(awk -v t="$d_check_us" -v b="$d_bytes" -v n="$library_bytes" 'BEGIN { printf "%d", t * n / b }')
echo "bench: --check of the $d_mb MB D file: $(awk -v t="$d_check_us" 'BEGIN { print t / 1000 }') ms"
row "parse a $library_mb MB TP2 library (--check)" "1" "$library_us" "$per_byte_us" "$library_kb" "$library_bytes" \
  "the D parser's time per byte: --check of the $d_mb MB D file ($(awk -v t="$d_check_us" 'BEGIN { printf "%.1f", t / 1000 }') ms), times the library's bytes" \
  "$profile_line" tp2_parse

# ---- The table ----------------------------------------------------------------

cores=$(nproc)
cpu=$(sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -1)
{
  echo "# Benchmarks at the scale of a real game"
  echo
  echo "Written by \`scripts/bench.sh\` on $(date -u +%Y-%m-%d) (seed $seed, best of $runs runs;"
  echo "$cores cores of ${cpu:-an unknown CPU}, a machine shared with other work, so the figures are noisy)."
  echo "The game: 40,000 resources in 60 archives (12 compressed), 100,000 strings with"
  echo "female variants, 2,000 dialogues of 10 to 200 states; the mod: a $d_mb MB D file,"
  echo "its TRA file, and components that copy, patch and append across 500 files."
  echo
  echo "Ratio is the scenario's time over its baseline, measured in the same run:"
  echo "the baseline reads the scenario's inputs and writes the bytes it writes, so"
  echo "the ratio is against the machine. \"holds\" is the size of the files the"
  echo "scenario must hold in memory at once, and the last column is the peak"
  echo "resident memory over it (target: at most 2). String tables, the index and"
  echo "compressed archives are mapped, so only the pages a run reads count."
  echo
  echo "| scenario | time | baseline | ratio | target | peak memory | holds | memory ratio |"
  echo "|---|---|---|---|---|---|---|---|"
  printf '%s\n' "${rows[@]}"
  echo
  echo "Peak memory over the bytes held (target: at most 2): from $(printf '%s\n' "${memory_ratios[@]}" | sort -g | head -1)" \
    "to $(printf '%s\n' "${memory_ratios[@]}" | sort -g | tail -1) across the scenarios."
  echo
  if [ "${#missed[@]}" -gt 0 ]; then
    echo "Targets not met, and what the remaining cost is:"
    echo
    printf '%s\n' "${missed[@]}"
  else
    echo "Every target is met."
  fi
  echo
  echo "What the rest of the cost of each dialogue and installer job is (read from"
  echo "callgrind, perf and strace runs of the scenario on this game):"
  echo
  printf '%s\n' "${explained[@]}"
  echo
  echo "Where the rest of each cost goes (perf record of one more run of the scenario;"
  echo "the functions with the most samples of their own, largest first):"
  echo
  printf '%s\n' "${profiles[@]}"
  echo
  echo "Baselines (what the machine cannot avoid doing for the scenario):"
  echo
  printf '%s\n' "${notes[@]}"
} > "$results"
echo "bench: results in $results"
