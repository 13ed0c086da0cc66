#!/usr/bin/env bash
# Blob detection + tracking benchmark: time per 480 x 270 field on the
# built-in clip and on random fields, as ratios against a reference pipeline
# on OpenCV and against a plain sweep of the analysed channel. Installs
# OpenCV (libopencv-dev, needed by this benchmark only), builds the
# benchmark with the default preset (optimised) and runs it.
#
#   scripts/bench-detection.sh [rounds]
# QEL_BENCH_BUILD_DIR chooses another build folder.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

dir="${QEL_BENCH_BUILD_DIR:-$QEL_ROOT/build/bench}"

section "Dependencies"
"$QEL_ROOT/scripts/deps.sh"
ensure_packages libopencv-dev

section "Build (default preset, $dir)"
cmake --preset default -B "$dir"
cmake --build "$dir" --parallel "$QEL_JOBS" --target bench_detection

section "Benchmark"
"$dir/bench/bench_detection" "$@"
