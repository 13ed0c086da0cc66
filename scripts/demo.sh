#!/usr/bin/env bash
# The main job on a machine without a VJ host: builds the plugin and
# qel-render, renders the built-in demo clip through the plugin (loaded and
# driven like a host does) and prints the paths of what it wrote.
#
#   scripts/demo.sh [qel-render options...]
#   e.g. scripts/demo.sh --frames 240 --size 1280x720 --set Style=2
# Output goes to out/ (QEL_OUT_DIR overrides); QEL_BUILD_DIR picks the build.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

out="${QEL_OUT_DIR:-$QEL_ROOT/out}"

section "Dependencies"
"$QEL_ROOT/scripts/deps.sh"

section "Build (default preset, $QEL_BUILD_DIR)"
configure_and_build default "$QEL_BUILD_DIR"

render="$QEL_BUILD_DIR/tools/qel-render/qel-render"
[ -x "$render" ] || die "qel-render was not built ($render)"

section "Rendering the demo clip"
mkdir -p "$out"
stamp="$(mktemp)"
trap 'rm -f "$stamp"' EXIT
# Options given on the command line come after the defaults and win.
"$render" --frames 120 --size 640x360 --out "$out" "$@"

section "Written"
find "$out" -type f -newer "$stamp" | sort
