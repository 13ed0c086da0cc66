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
configure_preset default "$QEL_BUILD_DIR"
# Only what the job needs: the renderer depends on the plugin.
build_dir "$QEL_BUILD_DIR" --target qel-render

render="$QEL_BUILD_DIR/tools/qel-render/qel-render"
[ -x "$render" ] || die "qel-render was not built ($render)"

section "Rendering the demo clip"
mkdir -p "$out"
written="$(mktemp)"
trap 'rm -f "$written"' EXIT
# qel-render prints every path it writes. Options given on the command line
# come after these defaults and win.
"$render" --frames 90 --size 640x360 --opaque --out "$out" "$@" | tee "$written"

section "Written"
count="$(grep -c . "$written" || true)"
[ "$count" -gt 0 ] || die "qel-render wrote nothing"
printf '%s PNG files in %s
  first: %s
  last:  %s
' "$count" "$out" "$(head -n 1 "$written")" \
  "$(tail -n 1 "$written")"
