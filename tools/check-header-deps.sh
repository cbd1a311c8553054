#!/usr/bin/env bash
# Checks that the build tracks headers: in a built folder (default build/),
# touching a header must make ninja rebuild every object whose source includes
# it, directly or through other headers. Each header below is touched in turn
# and given back its time stamp, so the build folder stays up to date.
#   tools/check-header-deps.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build}"

# A header of the generic MIDI layer that the rack family includes, and one of
# the rack family's own: both folders, one with a space in its name.
headers=(
  "Source/MidiInterface/MidiPort.h"
  "Source/MidiInterface/RZ Interfaces/MidiMsg.h"
)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
folders=(Source VelmoLib Platform Shared Resources tests bench)

# The include lines of name and of every header that includes it, directly or
# through others, one a line in the file $2.
include_lines_reaching() {
  echo "#include \"$1\"" >"$2"
  while true; do
    grep -rlF --include='*.h' -f "$2" "${folders[@]}" | sed 's|.*/\(.*\)|#include "\1"|' |
      cat - "$2" | sort -u >"$2.next"
    if cmp -s "$2" "$2.next"; then
      break
    fi
    mv "$2.next" "$2"
  done
}

if [ -n "$(ninja -C "$build_dir" -n | grep -v '^ninja: ' || true)" ]; then
  echo "$build_dir is not up to date: build it first" >&2
  exit 1
fi

failed=0
for header in "${headers[@]}"; do
  name=$(basename "$header")
  touch -r "$header" "$scratch/stamp"
  touch "$header"
  ninja -C "$build_dir" -n >"$scratch/plan" || true
  touch -r "$scratch/stamp" "$header"
  if grep -q "Re-running CMake" "$scratch/plan"; then
    echo "touching $header re-runs CMake, so ninja -n cannot show what it rebuilds" >&2
    failed=1
    continue
  fi
  missing=0
  expected=0
  while IFS= read -r -d '' source; do
    expected=$((expected + 1))
    object="$(basename "$source").o"
    if ! grep -qF "/$object" "$scratch/plan"; then
      echo "touching $header does not rebuild the object of $source" >&2
      missing=$((missing + 1))
    fi
  done < <(include_lines_reaching "$name" "$scratch/includes" &&
    grep -rlZ --include='*.cpp' -F -f "$scratch/includes" "${folders[@]}")
  if [ "$expected" -eq 0 ]; then
    echo "no source includes $header" >&2
    failed=1
  elif [ "$missing" -ne 0 ]; then
    failed=1
  else
    echo "touching $header rebuilds all $expected objects that include it"
  fi
done
exit "$failed"
