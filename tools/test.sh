#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   tools/test.sh                       plain build in build/
#   tools/test.sh --sanitize address,undefined   sanitized build in build-address-undefined/
#   tools/test.sh --sanitize thread     ThreadSanitizer build (tests labelled "threads" only)
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=""
while [ $# -gt 0 ]; do
  case "$1" in
    --sanitize) sanitize="$2"; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

bash tools/install-deps.sh

build_dir=build
ctest_args=()
if [ -n "$sanitize" ]; then
  build_dir="build-${sanitize//,/-}"
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
  export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tools/tsan.supp"
  if [ "$sanitize" = "thread" ]; then
    ctest_args+=(-L threads)
  fi
fi

jobs=${TEMPOLARIS_JOBS:-$(nproc)}
cmake -S . -B "$build_dir" -G Ninja -DTEMPOLARIS_SANITIZE="$sanitize"
cmake --build "$build_dir" -j "$jobs"
# Tests labelled "gui" drive real GTK windows: without a display they get a virtual one.
runner=()
if [ -z "${DISPLAY:-}" ]; then
  runner=(xvfb-run -a -s "-screen 0 1600x1200x24")
fi
"${runner[@]}" ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" "${ctest_args[@]}"
