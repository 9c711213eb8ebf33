#!/bin/sh
# The folders of src form layers, lowest first:
#
#   base game dialogue script baf dcompile tp2 install tools cli
#
# base: platform, text and output helpers; game: the game's file formats;
# dialogue: the dialogue model, text expressions, DLG files and D emission;
# script: the D, TRA and TP2 lexers and parsers; baf: game scripts (BAF
# source, compiled BCS, the IDS tables); dcompile: the D compiler
# and translation tables; tp2: the lexer, parser and syntax tree of the TP2
# language of today's mods; install: the TP2 installer; tools: the listing,
# comparison and translation tools; cli: the command line and the run.
#
# A file may include only its own folder and the folders below it. This
# script fails, naming each offending include, when an include in src points
# to a folder above its own (which is also how two folders including each
# other shows). Includes of folders outside the list (tests' support code)
# are not checked. CMakeLists.txt lists the modules in the same order.
set -eu
cd "$(dirname "$0")/.."
order="base game dialogue script baf dcompile tp2 install tools cli"

status=0
for folder in src/*/; do
  folder=${folder%/}
  name=${folder#src/}
  case " $order " in
    *" $name "*) ;;
    *) echo "src/$name is not in the layer order of scripts/check_layers.sh"; status=1 ;;
  esac
done

include='^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]*/'
bad=$(grep -rn "$include" src --include='*.h' --include='*.cc' |
  awk -v order="$order" '
    BEGIN { n = split(order, names, " "); for (i = 1; i <= n; i++) rank[names[i]] = i }
    {
      split($0, parts, ":")
      file = parts[1]
      split(file, path, "/")
      from = path[2]
      target = $0
      sub(/^[^"]*"/, "", target)
      sub(/\/.*/, "", target)
      if ((target in rank) && (from in rank) && rank[target] > rank[from])
        printf "%s includes %s, which is above %s\n", $0, target, from
    }')
if [ -n "$bad" ]; then
  echo "$bad"
  status=1
fi
exit $status
