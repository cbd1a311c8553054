#!/usr/bin/env bash
# Runs each benchmark once, briefly, from a build folder (default build/), so that
# CI shows that they build and run and prints their figures.
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${1:-build}/bin"
# The benchmarks make their own home and configuration folders, away from the user's.
export HOME="$(mktemp -d)"
trap 'rm -rf "$HOME"' EXIT
export XDG_CONFIG_HOME="$HOME/config" ZERV_MIDI_DRIVER_PATH="$HOME/drivers" TEMPOLARIS_UI=headless
export ZERV_KERNEL_EXTENSIONS_PATH="$HOME/extensions"
"$bin/coremidi_bench" 200
"$bin/ui_redraw_bench" --benchmark_min_time=0.05
"$bin/rack_refresh_bench" 1
"$bin/rack_refresh_bench" 1 --driver
"$bin/driver_bench" 200
"$bin/driver_usb_bench" 150
"$bin/mtc_bench" 1
