#!/usr/bin/env bash
# Builds the plugin, tools and tests with the default preset and runs every
# test (unit, GL on Mesa's software renderer, host through plugMain).
#
#   scripts/test.sh [--asan] [ctest options...]
#     --asan   use the AddressSanitizer/UBSan preset instead
#   e.g. scripts/test.sh -L unit        scripts/test.sh -R Blob
# QEL_BUILD_DIR / QEL_ASAN_BUILD_DIR choose other build folders.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

preset=default
dir="$QEL_BUILD_DIR"
if [ "${1:-}" = "--asan" ]; then
  shift
  preset=asan
  dir="${QEL_ASAN_BUILD_DIR:-$QEL_ROOT/build/asan}"
fi

section "Dependencies"
"$QEL_ROOT/scripts/deps.sh"

section "Build ($preset preset, $dir)"
configure_and_build "$preset" "$dir"

section "Tests"
cd "$QEL_ROOT"
ctest --preset "$preset" --test-dir "$dir" "$@"
