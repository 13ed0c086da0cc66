#!/usr/bin/env bash
# The main job on a machine without a VJ host: builds the plugin and
# qel-render, renders the built-in demo clip through the plugin (loaded and
# driven like a host does) in the looks under looks/ (the default settings
# and a few variations) and prints the paths. First a quick contact sheet
# from a few frames (out/first_look.png, seconds after the build on an idle
# 2-core machine with software GL), then one H.264 MP4 per look and a contact
# sheet of the whole render, then the walking-figures clip with the
# Foreground blob source and its tracks as out/tracks.csv.
#
#   scripts/demo.sh [--materials] [qel-render options...]
#     --materials   also render a contact sheet of the ten debris materials
#   e.g. scripts/demo.sh --frames 240 --size 1280x720
#        scripts/demo.sh --input performer.mov     (a video instead of the clip)
# qel-render options go before the looks: scalar options replace the
# defaults below, --set and --settings apply to every look (a look's own
# setting of the same parameter wins), --variation adds one. A look is a
# settings file (NAME=VALUE lines): copy one under looks/ and edit it.
# Output goes to out/ (QEL_OUT_DIR overrides) and replaces what an earlier
# run left there; QEL_BUILD_DIR picks the build.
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

looks="$QEL_ROOT/looks"
look_args=()
for look in "Default:default" "Style Box:style_box" "Crosshair:crosshair" "Bars:bars" \
  "Fill Halftone:fill_halftone" "Studio 3D:studio_3d" "Render Scale 50%:render_scale_50" \
  "Debris:debris"; do
  look_args+=(--variation "${look%%:*}" --settings "$looks/${look#*:}.txt")
done

# qel-render prints every path it writes once the file is complete; its
# progress goes to standard error (a line every few seconds into a log).
section "First look: a contact sheet from a few frames"
# Each look at the last of 8 frames of the clip (frames 44 to 51, when the
# performer is well in view) or of the start of --input: a first picture
# soon. These options come after the caller's so that it stays quick.
first_look=(--frames 8 --size 480x270)
case " $* " in *" --input "* | *" --input="*) ;; *) first_look+=(--start 44) ;; esac
"$render" "$@" "${first_look[@]}" --format none \
  --contact-sheet "$out/first_look.png" --sheet-frames 1 --overwrite \
  "${look_args[@]}" | tee "$written"
note "first look: $(tail -n 1 "$written")"

section "Rendering the demo clip in every look: videos and contact sheet"
"$render" --frames 90 --size 640x360 --format mp4 --out "$out" \
  --contact-sheet "$out/contact_sheet.png" --sheet-frames 4 --overwrite \
  "$@" "${look_args[@]}" | tee -a "$written"

case " $* " in
  *" --input "* | *" --input="*) ;;  # a video of the user's own: no walking clip
  *)
    section "Rendering the walking clip: the Foreground source and its tracks"
    # People walking past a fixed camera; the tracks go to out/tracks.csv.
    "$render" --variant walkers --frames 150 --size 640x360 --format mp4 --out "$out" \
      --contact-sheet "$out/foreground_sheet.png" --sheet-frames 5 --tracks "$out/tracks.csv" --overwrite \
      "$@" --variation "Foreground" --settings "$looks/foreground.txt" |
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
    --contact-sheet "$out/materials_sheet.png" --sheet-frames 1 --overwrite \
    "$@" --set Scope=Person --set Debris=0.6 "${material_args[@]}" |
    tee -a "$written"
fi

section "Written"
count="$(grep -c . "$written" || true)"
[ "$count" -gt 0 ] || die "qel-render wrote nothing"
note "$count files in $out:"
sed 's/^/   /' "$written"
