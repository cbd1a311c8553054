#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang (build-fuzz/) and runs them.
#   tools/fuzz.sh TARGET SECONDS   runs one target for that long
#   tools/fuzz.sh --ci [SECONDS]   replays every seed and reproducer of every target,
#                                  then runs each target briefly (default 30 s), a few at once
#   tools/fuzz.sh --list           names the targets
# A run's new inputs go to build-fuzz/corpus/TARGET, a finding to build-fuzz/findings/TARGET/;
# copy a finding into fuzz/TARGET/reproducers/ so that every later CI run replays it.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build-fuzz
targets=()
for folder in fuzz/*/seeds; do
  name="${folder#fuzz/}"
  targets+=("${name%/seeds}")
done

if [ "${1:-}" = "--list" ]; then
  printf '%s\n' "${targets[@]}"
  exit 0
fi

mode=one
if [ "${1:-}" = "--ci" ]; then
  mode=ci
  seconds="${2:-30}"
elif [ $# -eq 2 ]; then
  target="$1"
  seconds="$2"
  if [ ! -d "fuzz/$target/seeds" ]; then
    echo "no fuzz target $target (tools/fuzz.sh --list names them)" >&2
    exit 2
  fi
else
  echo "usage: tools/fuzz.sh TARGET SECONDS | --ci [SECONDS] | --list" >&2
  exit 2
fi

bash tools/install-deps.sh
jobs=${TEMPOLARIS_JOBS:-$(nproc)}
CC=clang-16 CXX=clang++-16 cmake -S . -B "$build_dir" -G Ninja -DTEMPOLARIS_FUZZ=ON -DTEMPOLARIS_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [ "$mode" = one ]; then
  cmake --build "$build_dir" -j "$jobs" --target "$target"
else
  cmake --build "$build_dir" -j "$jobs" --target fuzz_targets
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
for symbolizer in llvm-symbolizer-16 llvm-symbolizer; do
  if command -v "$symbolizer" >/dev/null; then
    export ASAN_SYMBOLIZER_PATH="$(command -v "$symbolizer")"
    break
  fi
done
bin="$build_dir/bin"

# Runs every checked-in input of a target once; any failure fails.
replay() {
  local name="$1"
  local inputs=()
  while IFS= read -r -d '' file; do
    inputs+=("$file")
  done < <(find "fuzz/$name/seeds" "fuzz/$name/reproducers" -type f ! -name '.*' -print0 2>/dev/null | sort -z)
  if [ ${#inputs[@]} -eq 0 ]; then
    return 0
  fi
  if ! "$bin/$name" "${inputs[@]}" >"$build_dir/logs/$name.replay.log" 2>&1; then
    echo "$name: a checked-in input fails:" >&2
    tail -n 40 "$build_dir/logs/$name.replay.log" >&2
    return 1
  fi
  echo "$name: ${#inputs[@]} checked-in inputs replayed"
}

# Fuzzes one target for the given seconds and prints its executions and coverage.
run() {
  local name="$1" time="$2"
  local corpus="$build_dir/corpus/$name" findings="$build_dir/findings/$name/"
  mkdir -p "$corpus" "$findings"
  local status=0
  "$bin/$name" -max_total_time="$time" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings" "$corpus" "fuzz/$name/seeds" >"$build_dir/logs/$name.log" 2>&1 || status=$?
  local summary
  summary=$(grep -E '^#[0-9]+' "$build_dir/logs/$name.log" | tail -n 1 || true)
  local executions
  executions=$(grep -E '^stat::number_of_executed_units' "$build_dir/logs/$name.log" | awk '{print $2}' || true)
  if [ "$status" -ne 0 ]; then
    echo "$name: FINDING after ${time}s (log: $build_dir/logs/$name.log; input in $findings)" >&2
    grep -E 'ERROR|invariant broken|SUMMARY|Test unit written' "$build_dir/logs/$name.log" | head -n 10 >&2
    return 1
  fi
  echo "$name: ${executions:-?} executions in ${time}s; last status: ${summary:-none}"
}

mkdir -p "$build_dir/logs"
if [ "$mode" = one ]; then
  replay "$target"
  run "$target" "$seconds"
  exit 0
fi

failed=0
for name in "${targets[@]}"; do
  replay "$name" || failed=1
done
# The runs are independent: a few at once keep the total short.
parallel=${TEMPOLARIS_FUZZ_PARALLEL:-4}
failures="$build_dir/logs/failures"
rm -f "$failures"
for name in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do
    wait -n || true
  done
  { run "$name" "$seconds" || echo "$name" >>"$failures"; } &
done
wait
if [ "$failed" -ne 0 ] || [ -s "$failures" ]; then
  echo "fuzzing found problems" >&2
  exit 1
fi
echo "fuzzing: ${#targets[@]} targets replayed and run, no finding"
