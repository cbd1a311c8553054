#!/usr/bin/env bash
# Installs what is missing, builds, and starts the console against the emulated
# rack units (the default hardware set, unless ZERV_HARDWARE names another), through
# the driver: the MIDI server loads the driver from the programs' folder, and the
# driver finds the units plugged into a simulated USB bus behind the simulated USB
# MIDI kernel service (the kernel extension beside the programs).
#
# With a display the console simply runs. Without one it runs on a virtual
# display: a few seconds after launch the console saves a PNG of each of its
# windows (in build/screenshots/, or the folder given with --screenshots),
# prints their paths and quits.
#   tools/run.sh [--screenshots FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build
shots="$build_dir/screenshots"
while [ $# -gt 0 ]; do
  case "$1" in
    --screenshots) shots="$2"; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

bash tools/install-deps.sh
cmake -S . -B "$build_dir" -G Ninja
cmake --build "$build_dir" -j "$(nproc)" --target Tempolaris ZervMIDIDriver ZervUSBMIDI console_resources

console="$build_dir/bin/Tempolaris"
if [ -n "${DISPLAY:-}" ]; then
  exec "$console"
fi

mkdir -p "$shots"
shots=$(cd "$shots" && pwd)
rm -f "$shots"/*.png
echo "No display: running Tempolaris on a virtual one; it saves a screenshot of each window and quits."
# The time limit only guards against a console that never gets to quit.
TEMPOLARIS_UI=gtk TEMPOLARIS_SCREENSHOT_DIR="$shots" TEMPOLARIS_SCREENSHOT_EXIT=1 \
  timeout 180 xvfb-run -a -s "-screen 0 1600x1200x24" "$console"
count=$(find "$shots" -maxdepth 1 -name '*.png' | wc -l)
if [ "$count" -eq 0 ]; then
  echo "Tempolaris saved no screenshot." >&2
  exit 1
fi
echo "Saved $count window screenshot(s) in $shots."
