#!/bin/sh
# run_sample_mod.sh ULVAS MAKE_SAMPLE_GAME [DIR]
#
# Installs the sample mod (sample/mod) on a fresh copy of the sample game and
# shows what it changed: a dialogue of the game decompiled to D before and
# after, the new dialogue, a map of the changed dialogue, the new and changed
# strings, and the files the mod wrote. The game is made in DIR when given (and kept), otherwise in a
# temporary directory that is removed at the end.
set -eu

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: $0 ULVAS MAKE_SAMPLE_GAME [DIR]" >&2
  exit 2
fi
absolute() { (cd "$(dirname "$1")" && printf '%s/%s\n' "$(pwd)" "$(basename "$1")"); }
ulvas=$(absolute "$1")
make_game=$(absolute "$2")
mod=$(cd "$(dirname "$0")/mod" && pwd)

if [ $# -eq 3 ]; then
  game=$3
  mkdir -p "$game"
else
  game=$(mktemp -d "${TMPDIR:-/tmp}/ulvas-sample.XXXXXX")
  trap 'rm -rf "$game"' EXIT
fi

# The number of entries of a string table (a 32-bit count at offset 10).
string_count() { od -An -t d4 -j 10 -N 4 "$1" | tr -d ' '; }
heading() { printf '\n==== %s ====\n' "$1"; }
# Runs Ulvas with its progress lines going to a log instead of the console.
quiet_ulvas() { "$ulvas" --log quiet.log "$@" > /dev/null; }

"$make_game" "$game" > /dev/null
cp -R "$mod/." "$game/"
cd "$game"
mkdir -p before after

heading "The merchant's dialogue in the sample game (ULVMERCH.DLG as D)"
quiet_ulvas --noheader --out before ULVMERCH.DLG
cat before/ULVMERCH.D
strings_before=$(string_count DIALOG.TLK)

heading "Installing the sample mod: ulvas --yes ... ULVSAMPLE.TP2 (language 0)"
printf '0\n' | "$ulvas" --yes --log install.log --tlkout dialog.tlk --ftlkout dialogf.tlk \
  ULVSAMPLE.TP2 | cat -s

heading "What the mod changed in the merchant's dialogue"
quiet_ulvas --noheader --out after ULVMERCH.DLG ULVSAGE.DLG
diff -u -L "ULVMERCH.D before" -L "ULVMERCH.D after" before/ULVMERCH.D after/ULVMERCH.D || true

heading "Ilse the sage, a new dialogue (ULVSAGE.DLG as D)"
cat after/ULVSAGE.D

heading "A map of the merchant's dialogue after the mod (--dot svg)"
# The map shows the states, the replies, the links to the other dialogues and
# marks unreachable states and dead ends; Graphviz's dot draws it as SVG.
"$ulvas" --log quiet.log --noheader --out maps --dot svg ULVMERCH.DLG ULVSAGE.DLG > /dev/null
if [ -f maps/ULVMERCH.svg ]; then
  echo "map: $(pwd)/maps/ULVMERCH.svg"
else
  grep '^WARNING: Graphviz' quiet.log | tail -1
  echo "map: $(pwd)/maps/ULVMERCH.dot"
fi

heading "New strings (#$strings_before and up) and the two strings the mod changed"
strings_after=$(string_count DIALOG.TLK)
# Each --string goes in front of the earlier ones, so the highest comes first.
set -- --string 4 --string 6
n=$strings_before
while [ "$n" -lt "$strings_after" ]; do
  set -- --string "$n" "$@"
  n=$((n + 1))
done
"$ulvas" --log quiet.log "$@" | grep '^String #'

heading "The files of override/ and music/, and the installation log"
for dir in override music; do
  if [ -d "$dir" ]; then ls "$dir"; fi
done
cat Ulvas.log
