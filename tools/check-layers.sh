#!/usr/bin/env bash
# Checks that the layers point down:
# - nothing in VelmoLib/ or Platform/ includes a header of Source/;
# - the generic MIDI layer (the files of Source/MidiInterface itself) includes
#   no device family's header, and no family includes another family's;
# - the libraries of the build (a configured build folder, default build/) link
#   each other in no cycle.
# A header is taken to be from a folder when its name is found there and in
# none of the folders allowed.
#   tools/check-layers.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build}"
failed=0

# The names of the headers under the given folders, sorted, one a line.
headers_in() {
  find "$@" -name '*.h' -printf '%f\n' | sort -u
}

# "file: header" for each quoted include in the given files or folders whose
# header is one of the names in the file $1.
includes_of() {
  local names="$1"
  shift
  grep -rHo --include='*.h' --include='*.cpp' '^#include "[^"]*"' "$@" |
    sed 's/:#include "\(.*\)"$/:\1/' |
    while IFS=: read -r file header; do
      if grep -qxF "${header##*/}" "$names"; then
        echo "$file: $header"
      fi
    done
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# report WHAT LISTING: fails the check when the listing names anything.
report() {
  if [ -s "$2" ]; then
    echo "$1:" >&2
    sed 's/^/  /' "$2" >&2
    failed=1
  fi
}

lower=(Shared Platform VelmoLib)
comm -23 <(headers_in Source) <(headers_in "${lower[@]}") >"$scratch/console-only"
includes_of "$scratch/console-only" VelmoLib Platform >"$scratch/upward"
report "VelmoLib/ or Platform/ includes from Source/" "$scratch/upward"

families=()
while IFS= read -r -d '' folder; do
  families+=("$folder")
done < <(find Source/MidiInterface -mindepth 1 -maxdepth 1 -type d -print0 | sort -z)
generic=()
while IFS= read -r -d '' file; do
  generic+=("$file")
done < <(find Source/MidiInterface -maxdepth 1 -type f \( -name '*.h' -o -name '*.cpp' \) -print0)
if [ ${#families[@]} -gt 0 ]; then
  comm -23 <(headers_in "${families[@]}") <(headers_in "${lower[@]}" "${generic[@]}") >"$scratch/family-only"
  includes_of "$scratch/family-only" "${generic[@]}" >"$scratch/generic"
  report "the generic MIDI layer includes a device family's header" "$scratch/generic"
  for family in "${families[@]}"; do
    others=()
    for other in "${families[@]}"; do
      [ "$other" = "$family" ] || others+=("$other")
    done
    [ ${#others[@]} -gt 0 ] || continue
    comm -23 <(headers_in "${others[@]}") <(headers_in "${lower[@]}" "${generic[@]}" "$family") \
      >"$scratch/other-families"
    includes_of "$scratch/other-families" "$family" >"$scratch/sideways"
    report "$family includes another family's header" "$scratch/sideways"
  done
fi

# Every link between two targets of the build, as "from to" for tsort, which
# names the targets of a cycle and fails when there is one.
mkdir "$scratch/graph"
cmake --graphviz="$scratch/graph/targets.dot" "$build_dir" >/dev/null
sed -n 's|^ *"node[0-9]*" -> "node[0-9]*" *// \(.*\) -> \(.*\)$|\1 \2|p' "$scratch/graph/targets.dot" >"$scratch/links"
if [ ! -s "$scratch/links" ]; then
  echo "no links between targets read from cmake --graphviz" >&2
  exit 1
fi
if ! tsort "$scratch/links" >/dev/null 2>"$scratch/cycle"; then
  report "the libraries link each other in a cycle" "$scratch/cycle"
fi

if [ "$failed" -ne 0 ]; then
  exit 1
fi
echo "Layers point down: no upward or sideways include, no library cycle."
