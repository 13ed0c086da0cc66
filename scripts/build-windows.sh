#!/usr/bin/env bash
# Cross-builds the 64-bit Windows plugin Qel_Blobs.dll with MinGW-w64 (the
# windows preset): installs the cross toolchain, fetches Debian's glew and oscpack
# sources for the static GLEW and oscpack, builds, then checks the DLL's exports and imports.
#
#   scripts/build-windows.sh
# QEL_WIN_BUILD_DIR picks the build folder (default build/windows),
# QEL_GLEW_DIR the folder of the glew source (default third_party/glew-src),
# QEL_OSCPACK_DIR that of the oscpack source (default third_party/oscpack-src).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

section "Dependencies (with the MinGW-w64 cross toolchain)"
"$QEL_ROOT/scripts/deps.sh" --windows

section "GLEW source"
"$QEL_ROOT/scripts/fetch-glew-source.sh"

section "oscpack source"
"$QEL_ROOT/scripts/fetch-oscpack-source.sh"

section "Build (windows preset, $QEL_WIN_BUILD_DIR)"
cd "$QEL_ROOT"
configure_preset windows "$QEL_WIN_BUILD_DIR" -DQEL_GLEW_SOURCE_DIR="$QEL_GLEW_DIR/glew" -DQEL_OSCPACK_SOURCE_DIR="$QEL_OSCPACK_DIR/oscpack"
build_dir "$QEL_WIN_BUILD_DIR"

dll="$QEL_WIN_BUILD_DIR/plugin/Qel_Blobs.dll"
section "Checking $dll"
"$QEL_ROOT/scripts/check-exports.sh" "$dll"
note "Windows plugin: $dll"
