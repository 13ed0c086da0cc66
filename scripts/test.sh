#!/usr/bin/env bash
# Builds the plugin, tools and tests with the default preset and runs every
# test (unit, GL on Mesa's software renderer, host through plugMain), then the
# host tier once more in a Windows process: under Wine against the Windows
# DLL (scripts/test-windows.sh).
#
#   scripts/test.sh [--asan] [--no-wine] [ctest options...]
#     --asan      use the AddressSanitizer/UBSan preset instead (without Wine)
#     --no-wine   leave out the host tier under Wine
#   e.g. scripts/test.sh -L unit        scripts/test.sh -R Blob
# QEL_BUILD_DIR / QEL_ASAN_BUILD_DIR / QEL_WIN_BUILD_DIR choose other build folders.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

preset=default
dir="$QEL_BUILD_DIR"
wine=yes
while [ "$#" -gt 0 ]; do
  case "$1" in
    --asan)
      preset=asan
      dir="${QEL_ASAN_BUILD_DIR:-$QEL_ROOT/build/asan}"
      wine=no
      ;;
    --no-wine) wine=no ;;
    *) break ;;
  esac
  shift
done

section "Dependencies"
"$QEL_ROOT/scripts/deps.sh"

section "Build ($preset preset, $dir)"
configure_and_build "$preset" "$dir"

section "Tests"
cd "$QEL_ROOT"
ctest --preset "$preset" --test-dir "$dir" "$@"

if [ "$wine" = yes ]; then
  "$QEL_ROOT/scripts/test-windows.sh"
fi
