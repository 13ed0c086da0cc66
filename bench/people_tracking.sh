#!/usr/bin/env bash
# Tracking benchmark: plays real footage of people through the plugin with
# the Foreground blob source (qel-render, which drives the plugin through
# plugMain like a host) and scores its tracks against the published ground
# truth with qel-mot-score: CLEAR-MOT and identity measures, IoU >= 0.5 and
# centre-in-box matching, one Markdown table for all sequences, then MOTA
# and IDF1 for frame shifts -K..K (rows stamped later than the picture they
# describe score best at a negative shift).
#
#   bench/people_tracking.sh DATA_DIR [options] [qel-render options...]
#     DATA_DIR        a folder of sequences, each SEQ/video.mp4, SEQ/gt.txt
#                     (MOTChallenge rows) and SEQ/seqinfo.ini (imWidth,
#                     imHeight, seqLength); e.g. ../shared/data/people.
#                     Without it the benchmark prints "skipped" and exits 0.
#     --sequences A,B only these sequences (default: every folder with a gt.txt)
#     --long-cases DIR build the long-show cases from DATA_DIR into DIR
#                     (bench/people_long_cases.sh: people standing for many
#                     seconds, cuts, a thin post, a show of over a minute;
#                     cases already up to date are kept) and score those
#                     instead of DATA_DIR's sequences; --sequences then names
#                     cases; the walking clip is left out unless --walkers
#                     is given; results go to .../people_tracking_long
#     --long-smoke    with --long-cases: the cases in their short form (a few
#                     frames per piece), to show that the pieces fit together
#     --frames N      only the first N frames of each (also scored so)
#     --walkers N     also the built-in walking clip, N frames at 640x360
#                     (0: not; default 300, its 10 s cycle; 0 with --long-cases)
#     --best-shift K  the shift table over -K..K (default 5; 0: none)
#     --from-tracks   record qel-render's --tracks CSV and convert it, instead
#                     of --mot (the default when qel-render has no --mot)
#     --results DIR   where the rows, logs and table go (default
#                     $QEL_BUILD_DIR/people_tracking)
#     --no-build      use the programs already built
# Other options go to qel-render after the benchmark's own (a --set there
# adds to or overrides Blob_Source=Foreground). Do not pass --start: rows
# are numbered from the first frame rendered.
# e.g. bench/people_tracking.sh ../shared/data/people --set Motion_Sens=3
#      bench/people_tracking.sh ../shared/data/people --long-cases /tmp/long-cases
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

[ $# -ge 1 ] || die "usage: bench/people_tracking.sh DATA_DIR [options] [qel-render options...]"
data="$1"
shift
if [ ! -d "$data" ]; then
  echo "people_tracking: skipped: no data folder $data"
  exit 0
fi
data="$(cd "$data" && pwd)"

sequences="" frames="" walkers="" best_shift=5 from_tracks=0 build=1
results="" long_cases="" long_smoke=0
render_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --sequences) sequences="${2:?--sequences needs names}"; shift 2 ;;
    --frames) frames="${2:?--frames needs a number}"; shift 2 ;;
    --walkers) walkers="${2:?--walkers needs a number}"; shift 2 ;;
    --long-cases) long_cases="${2:?--long-cases needs a folder}"; shift 2 ;;
    --long-smoke) long_smoke=1; shift ;;
    --best-shift) best_shift="${2:?--best-shift needs a number}"; shift 2 ;;
    --from-tracks) from_tracks=1; shift ;;
    --results) results="${2:?--results needs a folder}"; shift 2 ;;
    --no-build) build=0; shift ;;
    *) render_args+=("$1"); shift ;;
  esac
done

[ "$long_smoke" -eq 0 ] || [ -n "$long_cases" ] || die "--long-smoke goes with --long-cases DIR"
if [ -n "$long_cases" ]; then
  walkers="${walkers:-0}"
  results="${results:-$QEL_BUILD_DIR/people_tracking_long}"
  case_args=()
  [ -n "$sequences" ] && case_args+=(--cases "$sequences")
  [ "$long_smoke" -eq 1 ] && case_args+=(--smoke)
  "$QEL_ROOT/bench/people_long_cases.sh" "$data" "$long_cases" "${case_args[@]}" || die "the long cases could not be built"
  data="$(cd "$long_cases" && pwd)"
fi
walkers="${walkers:-300}"
results="${results:-$QEL_BUILD_DIR/people_tracking}"

if [ "$build" -eq 1 ]; then
  configure_preset default "$QEL_BUILD_DIR" >/dev/null
  build_dir "$QEL_BUILD_DIR" --target qel-render qel-mot-score qel-walkers-truth >/dev/null
fi
render="$QEL_BUILD_DIR/tools/qel-render/qel-render"
score="$QEL_BUILD_DIR/tools/mot-score/qel-mot-score"
walkers_truth="$QEL_BUILD_DIR/tools/mot-score/qel-walkers-truth"
[ -x "$render" ] || die "qel-render is not built ($render)"
[ -x "$score" ] || die "qel-mot-score is not built ($score)"
if [ "$from_tracks" -eq 0 ] && ! "$render" --help | grep -- '--mot ' >/dev/null; then
  note "this qel-render has no --mot: converting its --tracks CSV"
  from_tracks=1
fi
mkdir -p "$results"

# tracks CSV (frame from 0, id, box centre and size in 0..1 of the picture,
# origin top left) to MOTChallenge rows in pixels, frame from 1.
tracks_to_mot() {
  local csv="$1" width="$2" height="$3"
  awk -F, -v W="$width" -v H="$height" 'NR > 1 {
    printf "%d,%d,%.2f,%.2f,%.2f,%.2f,1,-1,-1,-1\n", $1 + 1, $3, ($4 - $6 / 2) * W, ($5 - $7 / 2) * H, $6 * W, $7 * H
  }' "$csv"
}

# Renders through the plugin and leaves MOTChallenge rows in OUT/hyp.txt.
# run_render OUT WIDTH HEIGHT qel-render-input-options...
run_render() {
  local out="$1" width="$2" height="$3"
  shift 3
  mkdir -p "$out"
  local rows=(--mot "$out/hyp.txt")
  [ "$from_tracks" -eq 1 ] && rows=(--tracks "$out/tracks.csv")
  local frame_args=()
  [ -n "$frames" ] && frame_args=(--frames "$frames")
  "$render" "$@" --size "${width}x${height}" "${frame_args[@]}" --format none --out "$out" --overwrite \
    --no-progress --set Blob_Source=Foreground "${rows[@]}" "${render_args[@]}" >"$out/render.log" 2>&1 ||
    die "qel-render failed, see $out/render.log"
  grep '^qel-render:' "$out/render.log" >&2 || true
  if [ "$from_tracks" -eq 1 ]; then
    tracks_to_mot "$out/tracks.csv" "$width" "$height" >"$out/hyp.txt"
  fi
}

ini_value() { sed -n "s/^$2=//p" "$1" | tr -d '\r'; }

triples=()
for dir in "$data"/*/; do
  dir="${dir%/}"
  seq="$(basename "$dir")"
  [ -f "$dir/gt.txt" ] && [ -f "$dir/video.mp4" ] || continue
  if [ -n "$sequences" ] && [[ ",$sequences," != *",$seq,"* ]]; then continue; fi
  width="$(ini_value "$dir/seqinfo.ini" imWidth)"
  height="$(ini_value "$dir/seqinfo.ini" imHeight)"
  [ -n "$width" ] && [ -n "$height" ] || die "$dir/seqinfo.ini names no imWidth/imHeight"
  note "$seq: ${width}x${height}"
  run_render "$results/$seq" "$width" "$height" --input "$dir/video.mp4"
  triples+=("$seq" "$dir/gt.txt" "$results/$seq/hyp.txt")
done
if [ "$walkers" -gt 0 ] && [ -x "$walkers_truth" ]; then
  n="${frames:-$walkers}"
  note "walking clip: $n frames at 640x360"
  mkdir -p "$results/walkers"
  "$walkers_truth" "$n" 640x360 "$results/walkers/gt.txt"
  frames="$n" run_render "$results/walkers" 640 360 --variant walkers
  triples+=(walkers "$results/walkers/gt.txt" "$results/walkers/hyp.txt")
fi
[ "${#triples[@]}" -gt 0 ] || die "no sequence to score in $data"

score_args=(--table)
[ -n "$frames" ] && score_args+=(--max-frame "$frames")
[ "$best_shift" -gt 0 ] && score_args+=(--best-shift "$best_shift")
"$score" "${score_args[@]}" "${triples[@]}" | tee "$results/table.md"
note "table: $results/table.md"
