#!/usr/bin/env bash
# The main job on a machine without a VJ host: builds the plugin and
# qel-render, renders the built-in demo clip through the plugin (loaded and
# driven like a host does) with the default settings and a few variations,
# one H.264 MP4 per variation plus a contact sheet, then the walking-figures
# clip with the Foreground blob source and its tracks as out/tracks.csv, and
# prints the paths.
#
#   scripts/demo.sh [--materials] [qel-render options...]
#     --materials   also render a contact sheet of the ten debris materials
#   e.g. scripts/demo.sh --frames 240 --size 1280x720
#        scripts/demo.sh --input performer.mov     (a video instead of the clip)
# qel-render options go before the demo's variations: scalar options replace
# the defaults below, --set applies to every variation (a variation's own
# setting of the same parameter wins), --variation adds one.
# Output goes to out/ (QEL_OUT_DIR overrides); QEL_BUILD_DIR picks the build.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

out="${QEL_OUT_DIR:-$QEL_ROOT/out}"
materials=0
if [ "${1:-}" = "--materials" ]; then
  materials=1
  shift
fi

section "Dependencies"
"$QEL_ROOT/scripts/deps.sh"

section "Build (default preset, $QEL_BUILD_DIR)"
configure_preset default "$QEL_BUILD_DIR"
# Only what the job needs: the renderer depends on the plugin.
build_dir "$QEL_BUILD_DIR" --target qel-render

render="$QEL_BUILD_DIR/tools/qel-render/qel-render"
[ -x "$render" ] || die "qel-render was not built ($render)"

mkdir -p "$out"
written="$(mktemp)"
trap 'rm -f "$written"' EXIT

section "Rendering the demo clip: default settings and variations"
# qel-render prints every path it writes once the file is complete; its
# progress bar goes to the terminal (standard error).
"$render" --frames 90 --size 640x360 --format mp4 --out "$out" \
  --contact-sheet "$out/contact_sheet.png" --sheet-frames 4 \
  "$@" \
  --variation "Default" \
  --variation "Style Box" --set Style=Box \
  --variation "Crosshair" --set Style=Crosshair \
  --variation "Bars" --set Style=Bars \
  --variation "Fill Halftone" --set Fill=Halftone \
  --variation "Studio 3D" --set Studio_3D=0.8 \
  --variation "Render Scale 50%" --set Render_Scale=50% \
  --variation "Debris" --set Scope=Person --set Material=Auto --set Debris=0.6 |
  tee "$written"

case " $* " in
  *" --input "* | *" --input="*) ;;  # a video of the user's own: no walking clip
  *)
    section "Rendering the walking clip: the Foreground source and its tracks"
    # People walking past a fixed camera; the tracks go to out/tracks.csv.
    "$render" --variant walkers --frames 150 --size 640x360 --format mp4 --out "$out" \
      --contact-sheet "$out/foreground_sheet.png" --sheet-frames 5 --tracks "$out/tracks.csv" \
      "$@" --variation "Foreground" --set Blob_Source=Foreground |
      tee -a "$written"
    ;;
esac

if [ "$materials" -eq 1 ]; then
  section "Rendering the ten debris materials"
  material_args=()
  for material in Fragment Solid "Leaf Paper" Water Viscous "Gas Fire" Light Sparks "Sand Dust" Digital; do
    material_args+=(--variation "$material" --set "Material=$material")
  done
  # One tile per material, at the last of 60 frames, when pieces are in
  # flight. Pieces break off the performer's outline: Scope "Person".
  "$render" --frames 60 --size 640x360 --format none \
    --contact-sheet "$out/materials_sheet.png" --sheet-frames 1 \
    "$@" --set Scope=Person --set Debris=0.6 "${material_args[@]}" |
    tee -a "$written"
fi

section "Written"
count="$(grep -c . "$written" || true)"
[ "$count" -gt 0 ] || die "qel-render wrote nothing"
note "$count files in $out:"
sed 's/^/   /' "$written"
