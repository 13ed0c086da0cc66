#!/usr/bin/env bash
# Long-show cases for the tracking benchmark, built from the short real
# sequences of a people data folder: people who stand for many seconds and
# then walk off (a frame held, with fresh sensor noise on every copy), a cut
# from one camera to another (sequences joined end to end at one size), a
# thin static post in the walking area, and a show of over a minute that
# chains them. Each case is a folder in the layout of the data folder
# (video.mp4, gt.txt, seqinfo.ini), so that
#   bench/people_tracking.sh OUT_DIR --walkers 0
# scores them unchanged (or bench/people_tracking.sh DATA_DIR --long-cases
# OUT_DIR, which builds them first).
#
#   bench/people_long_cases.sh DATA_DIR OUT_DIR [options]
#     DATA_DIR     the people data folder (TUD-Stadtmitte, TUD-Campus,
#                  CAVIAR-OneLeaveShop1cor, CAVIAR-Walk1); without it the
#                  script prints "skipped" and exits 0.
#     OUT_DIR      where the case folders go (keep it out of the project:
#                  the cases are derived from footage under another licence)
#     --cases A,B  only these cases (default: all; --list names them)
#     --smoke      every piece cut to its first 12 frames and every hold to
#                  12 copies: the same joins, holds and checks in a few
#                  seconds (for a test that the pieces fit together)
#     --draw       also write check/frame_NNN.png per case: the ground truth
#                  drawn over the frames around every hold and cut
#     --noise S    the sensor noise's strength (default 6; 0: none, for
#                  comparing the frames with their sources)
#     --force      rebuild cases that are already up to date
#     --list       print the cases and what each shows, then exit
#
# Every case is 640x480 at 25 fps, H.264 at CRF 16, one video frame per
# frame. Pictures are scaled to that size and boxes with them; ids of each
# shot are offset by a multiple of 100 (shot 2's person 3 is id 103), and a
# shot played back again keeps its ids. Temporal sensor noise (ffmpeg's
# noise filter, strength 6) is added to every frame of every case, so that
# held frames are not identical copies and the noise does not change where a
# hold begins. A held frame's ground-truth rows are repeated for each copy.
# Each case is checked after it is written: the decoded frame count equals
# seqLength, every row lies within it, no id appears twice in a frame, and
# every id belongs to the shot its rows lie in; a failed check is an error.
set -euo pipefail

usage="usage: bench/people_long_cases.sh DATA_DIR OUT_DIR [--cases A,B] [--smoke] [--draw] [--noise S] [--force] [--list]"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
note() { printf -- '-- %s\n' "$*"; }
die() {
  printf 'error: %s\n' "$*" >&2
  exit 1
}

readonly W=640 H=480 FPS=25 CRF=16 SMOKE_FRAMES=12
# The post: a grey bar 1.5 % of the picture wide, full height, in the middle.
readonly POST_W=$(((W * 15 + 500) / 1000)) POST_X=$(((W - (W * 15 + 500) / 1000) / 2))

# Cases: name, then its pieces. A piece is "SEQ FIRST LAST [hold=F:N] [post]
# [same-shot]": frames FIRST..LAST of SEQ (1-based; FIRST > LAST plays them
# backwards), frame F shown N more times, the post drawn over it; a piece
# marked same-shot continues the previous piece's shot (same ids), any other
# starts a new shot.
case_names=(stand-leave-street stand-leave-corridor cut-close-to-above post-there-and-back long-show)
case_about() {
  case "$1" in
    stand-leave-street) echo "street: people stop 1.6 s into the show, stand for 20 s, then walk on and off (held 1.6-21.6 s)" ;;
    stand-leave-corridor) echo "corridor: a group and a passer-by stand for 30 s, then walk off (held 6.0-36.0 s)" ;;
    cut-close-to-above) echo "a cut from large people at head height to small people seen from above (at 2.84 s)" ;;
    post-there-and-back) echo "street with a thin static grey post in the middle, played forward then backward: people pass behind it twice" ;;
    long-show) echo "63 s: four shots joined (cuts at 2.8, 30.0 and 41.0 s), people standing 20 s in the second (4.4-24.4 s) and 10 s in the fourth (47.0-57.0 s)" ;;
    *) return 1 ;;
  esac
}
case_pieces() {
  case "$1" in
    stand-leave-street) echo "TUD-Stadtmitte 1 179 hold=40:500" ;;
    stand-leave-corridor) echo "CAVIAR-OneLeaveShop1cor 1 295 hold=150:750" ;;
    cut-close-to-above)
      echo "TUD-Campus 1 71"
      echo "CAVIAR-Walk1 1 276"
      ;;
    post-there-and-back)
      echo "TUD-Stadtmitte 1 179 post"
      echo "TUD-Stadtmitte 178 1 post same-shot"
      ;;
    long-show)
      echo "TUD-Campus 1 71"
      echo "TUD-Stadtmitte 1 179 hold=40:500"
      echo "CAVIAR-Walk1 1 276"
      echo "CAVIAR-OneLeaveShop1cor 1 295 hold=150:250"
      ;;
    *) return 1 ;;
  esac
}

[ "${1:-}" = --list ] && {
  for c in "${case_names[@]}"; do printf '%-22s %s\n' "$c" "$(case_about "$c")"; done
  exit 0
}
[ $# -ge 2 ] || die "$usage"
data="$1" out="$2"
shift 2
only="" smoke=0 draw=0 force=0 noise=6
while [ $# -gt 0 ]; do
  case "$1" in
    --cases) only="${2:?--cases needs names}"; shift 2 ;;
    --smoke) smoke=1; shift ;;
    --draw) draw=1; shift ;;
    --noise) noise="${2:?--noise needs a strength}"; shift 2 ;;
    --force) force=1; shift ;;
    --list) for c in "${case_names[@]}"; do printf '%-22s %s\n' "$c" "$(case_about "$c")"; done; exit 0 ;;
    *) die "unknown option $1; $usage" ;;
  esac
done
if [ ! -d "$data" ]; then
  echo "people_long_cases: skipped: no data folder $data"
  exit 0
fi
data="$(cd "$data" && pwd)"
command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null || die "ffmpeg and ffprobe are needed"
if [ -n "$only" ]; then
  IFS=, read -r -a wanted <<<"$only"
  for c in "${wanted[@]}"; do case_about "$c" >/dev/null || die "no case $c (--list names them)"; done
else
  wanted=("${case_names[@]}")
fi
mkdir -p "$out"
out="$(cd "$out" && pwd)"

ini_value() { sed -n "s/^$2=//p" "$1" | tr -d '\r'; }

# Builds one case into $out/NAME. Pieces come from case_pieces.
build_case() {
  local name="$1" dir="$out/$1"
  local -a pieces inputs chains shot_first shot_last shot_base
  mapfile -t pieces < <(case_pieces "$name")
  # The recipe (the settings, the pieces, this script without its comments
  # and the sources' sizes and times): when it matches the one stored with
  # the case, the case is up to date.
  local p seq
  for p in "${pieces[@]}"; do
    seq="${p%% *}"
    [ -f "$data/$seq/video.mp4" ] && [ -f "$data/$seq/gt.txt" ] && [ -f "$data/$seq/seqinfo.ini" ] ||
      die "$name needs $data/$seq (video.mp4, gt.txt, seqinfo.ini)"
  done
  local recipe
  recipe="$(
    printf '%s\n' "size=${W}x$H fps=$FPS crf=$CRF noise=$noise post=${POST_X}+$POST_W smoke=$smoke" "${pieces[@]}"
    grep -v '^ *#' "$0" | md5sum
    for p in "${pieces[@]}"; do stat -c '%s %Y' "$data/${p%% *}/video.mp4" "$data/${p%% *}/gt.txt"; done
  )"
  if [ "$force" -eq 0 ] && [ -f "$dir/recipe.txt" ] && [ "$(cat "$dir/recipe.txt")" = "$recipe" ] &&
    [ -f "$dir/video.mp4" ] && [ -f "$dir/gt.txt" ] && [ -f "$dir/seqinfo.ini" ]; then
    note "$name: up to date ($(ini_value "$dir/seqinfo.ini" seqLength) frames)"
    [ "$draw" -eq 1 ] && draw_case "$name"
    return 0
  fi
  rm -rf "$dir"
  mkdir -p "$dir"
  local gt_tmp="$dir/gt.unsorted"
  : >"$gt_tmp"
  local frames=0 shot=-1 i=0 marks=""
  : >"$dir/sources.txt"
  # add_part SRC_DIR FIRST LAST STEP CLONES POST: one input and its chain.
  add_part() {
    local lo=$(($2 < $3 ? $2 : $3)) hi=$(($2 < $3 ? $3 : $2))
    local chain="[$i:v]trim=start_frame=$((lo - 1)):end_frame=$hi,setpts=PTS-STARTPTS"
    [ "$4" -lt 0 ] && chain+=",reverse"
    [ "$5" -gt 0 ] && chain+=",tpad=stop_mode=clone:stop=$5"
    chain+=",setpts=N/($FPS*TB),scale=$W:$H:flags=bicubic,setsar=1,format=yuv420p"
    [ "$6" -eq 1 ] && chain+=",drawbox=x=$POST_X:y=0:w=$POST_W:h=ih:color=0x8a8a8a:t=fill"
    chains+=("${chain}[p$i]")
    inputs+=(-i "$1/video.mp4")
    i=$((i + 1))
  }
  for p in "${pieces[@]}"; do
    local -a words
    read -r -a words <<<"$p"
    local seq="${words[0]}" first="${words[1]}" last="${words[2]}" hold_at=0 hold_n=0 post=0 same=0 w
    for w in "${words[@]:3}"; do
      case "$w" in
        hold=*) hold_at="${w#hold=}" hold_n="${hold_at#*:}" hold_at="${hold_at%:*}" ;;
        post) post=1 ;;
        same-shot) same=1 ;;
        *) die "$name: unknown piece word $w" ;;
      esac
    done
    local src="$data/$seq" sw sh slen
    sw="$(ini_value "$src/seqinfo.ini" imWidth)" sh="$(ini_value "$src/seqinfo.ini" imHeight)"
    slen="$(ini_value "$src/seqinfo.ini" seqLength)"
    [ -n "$sw" ] && [ -n "$sh" ] && [ -n "$slen" ] || die "$src/seqinfo.ini lacks imWidth, imHeight or seqLength"
    local step=1
    [ "$first" -gt "$last" ] && step=-1
    ((first >= 1 && first <= slen && last >= 1 && last <= slen)) || die "$name: $seq has frames 1..$slen, not $first..$last"
    if [ "$smoke" -eq 1 ]; then
      # The first frames of the piece; the hold moves onto them.
      if [ $(((last - first) * step + 1)) -gt "$SMOKE_FRAMES" ]; then last=$((first + step * (SMOKE_FRAMES - 1))); fi
      if [ "$hold_n" -gt 0 ]; then
        hold_at=$((first + step * (SMOKE_FRAMES / 2))) hold_n="$SMOKE_FRAMES"
      fi
    fi
    local count=$(((last - first) * step + 1))
    local hold_pos=-1
    if [ "$hold_n" -gt 0 ]; then
      hold_pos=$(((hold_at - first) * step))
      ((hold_pos >= 0 && hold_pos < count)) || die "$name: hold at $hold_at lies outside $seq $first..$last"
    fi
    if [ "$same" -eq 0 ] || [ "$shot" -lt 0 ]; then
      shot=$((shot + 1))
      shot_first[shot]=$((frames + 1)) shot_base[shot]=$((shot * 100))
      [ "$frames" -gt 0 ] && marks+="$frames $((frames + 1)) "
    fi
    # Video: the piece's frames in order up to the held one, its copies,
    # the rest (parts of their own: tpad clones a part's last frame
    # exactly), each at one size, with the post.
    if [ "$hold_n" -gt 0 ]; then
      add_part "$src" "$first" "$hold_at" "$step" "$hold_n" "$post"
      [ "$hold_at" -ne "$last" ] && add_part "$src" $((hold_at + step)) "$last" "$step" 0 "$post"
    else
      add_part "$src" "$first" "$last" "$step" 0 "$post"
    fi
    # Which source frame each frame of the case shows.
    awk -v first="$first" -v step="$step" -v count="$count" -v hold_pos="$hold_pos" -v hold_n="$hold_n" \
      -v base="$frames" -v seq="$seq" 'BEGIN {
        for (pos = 0; pos < count; pos++) {
          at = base + pos + 1 + (hold_pos >= 0 && pos > hold_pos ? hold_n : 0)
          for (k = 0; k <= (pos == hold_pos ? hold_n : 0); k++) printf "%d %s %d\n", at + k, seq, first + step * pos
        }
      }' >>"$dir/sources.txt"
    # Ground truth: rows of the piece's frames at their new frame numbers,
    # the held frame's rows once per copy, boxes scaled, ids of the shot.
    awk -F, -v first="$first" -v step="$step" -v count="$count" -v hold_pos="$hold_pos" -v hold_n="$hold_n" \
      -v base="$frames" -v idbase="${shot_base[shot]}" -v sx="$(awk -v a="$W" -v b="$sw" 'BEGIN{printf "%.9f", a / b}')" \
      -v sy="$(awk -v a="$H" -v b="$sh" 'BEGIN{printf "%.9f", a / b}')" -v name="$name" -v seq="$seq" '
      NF >= 6 {
        pos = ($1 - first) * step
        if (pos < 0 || pos >= count) next
        if ($2 < 0 || $2 >= 100) { printf "%s: %s has id %s; ids must lie in 0..99\n", name, seq, $2 > "/dev/stderr"; exit 1 }
        conf = NF >= 7 ? $7 : 1
        copies = pos == hold_pos ? hold_n : 0
        at = base + pos + 1 + (hold_pos >= 0 && pos > hold_pos ? hold_n : 0)
        for (k = 0; k <= copies; k++)
          printf "%d,%d,%.2f,%.2f,%.2f,%.2f,%s,-1,-1,-1\n", at + k, $2 + idbase, $3 * sx, $4 * sy, $5 * sx, $6 * sy, conf
      }' "$src/gt.txt" >>"$gt_tmp"
    # Frames to draw: the first of a piece that continues a shot, and for a
    # piece with the post the first, middle and last frame with a box across it.
    [ "$same" -eq 1 ] && marks+="$frames $((frames + 1)) "
    if [ "$post" -eq 1 ]; then
      marks+="$(awk -F, -v lo=$((frames + 1)) -v hi=$((frames + count + hold_n)) -v x=$((POST_X + POST_W / 2)) '
        $1 >= lo && $1 <= hi && $3 < x && $3 + $5 > x && !($1 in f) { f[$1] = 1; a[n++] = $1 }
        END { if (n) printf "%d %d %d ", a[0], a[int(n / 2)], a[n - 1] }' "$gt_tmp")"
    fi
    if [ "$hold_n" -gt 0 ]; then
      marks+="$((frames + hold_pos + 1)) $((frames + hold_pos + 1 + hold_n / 2)) $((frames + hold_pos + hold_n + 1)) $((frames + hold_pos + hold_n + 2)) "
    fi
    frames=$((frames + count + (hold_n > 0 ? hold_n : 0)))
    shot_last[shot]="$frames"
  done
  local graph
  graph="$(printf '%s;' "${chains[@]}")"
  graph+="$(printf '[p%d]' $(seq 0 $((i - 1))))concat=n=$i:v=1:a=0"
  [ "$noise" -gt 0 ] && graph+=",noise=alls=$noise:allf=t:all_seed=2626"
  graph+=",setpts=N/($FPS*TB),format=yuv420p[v]"
  note "$name: $frames frames ($(awk -v n="$frames" -v f="$FPS" 'BEGIN{printf "%.1f", n / f}') s), $((shot + 1)) shot(s)"
  ffmpeg -nostdin -v error -y "${inputs[@]}" -filter_complex "$graph" -map '[v]' -an \
    -c:v libx264 -preset medium -crf "$CRF" -pix_fmt yuv420p -r "$FPS" -fps_mode passthrough \
    "$dir/video.mp4" || die "$name: ffmpeg failed"
  sort -t, -k1,1n -k2,2n "$gt_tmp" >"$dir/gt.txt"
  rm -f "$gt_tmp"
  cat >"$dir/seqinfo.ini" <<EOF
[Sequence]
name=$name
frameRate=$FPS
seqLength=$frames
imWidth=$W
imHeight=$H
EOF
  local shots=""
  for s in $(seq 0 "$shot"); do shots+="${shot_first[s]} ${shot_last[s]} ${shot_base[s]} "; done
  echo "$shots" >"$dir/shots.txt"
  echo "$marks" >"$dir/marks.txt"
  check_case "$name"
  printf '%s\n' "$recipe" >"$dir/recipe.txt"
  [ "$draw" -eq 1 ] && draw_case "$name"
  return 0
}

# The checks named at the top; prints what was found, fails on a mismatch.
check_case() {
  local name="$1" dir="$out/$1" length decoded
  length="$(ini_value "$dir/seqinfo.ini" seqLength)"
  decoded="$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames,width,height,r_frame_rate \
    -of csv=p=0 "$dir/video.mp4")"
  [ "$decoded" = "$W,$H,$FPS/1,$length" ] || die "$name: video is $decoded (width,height,rate,frames), expected $W,$H,$FPS/1,$length"
  awk -F, -v n="$length" -v shots="$(cat "$dir/shots.txt")" -v name="$name" '
    BEGIN { k = split(shots, s, " "); for (j = 1; j <= k; j += 3) { lo[j] = s[j]; hi[j] = s[j + 1]; base[j] = s[j + 2] } }
    {
      if ($1 < 1 || $1 > n) { printf "%s: row %d is at frame %d, outside 1..%d\n", name, NR, $1, n; bad = 1 }
      if (($1 "," $2) in seen) { printf "%s: id %d twice in frame %d\n", name, $2, $1; bad = 1 }
      seen[$1 "," $2] = 1
      ok = 0
      for (j in lo) if ($1 >= lo[j] && $1 <= hi[j] && $2 >= base[j] && $2 < base[j] + 100) ok = 1
      if (!ok) { printf "%s: id %d at frame %d belongs to no shot there\n", name, $2, $1; bad = 1 }
      if ($5 <= 0 || $6 <= 0) { printf "%s: row %d has an empty box\n", name, NR; bad = 1 }
      ids[$2] = 1; rows++
    }
    END {
      if (bad) exit 1
      m = 0; for (d in ids) m++
      printf "-- %s: checked: %d frames decoded, %d rows, %d ids\n", name, n, rows, m
    }' "$dir/gt.txt" || die "$name: ground truth check failed"
}

# The ground truth drawn over the frames around each hold and cut, and the
# first and last frames.
draw_case() {
  local name="$1" dir="$out/$1" length frames
  length="$(ini_value "$dir/seqinfo.ini" seqLength)"
  frames="$(printf '1 %s %s' "$(cat "$dir/marks.txt")" "$length" | tr -s ' ' '\n' | sort -n -u | paste -sd, -)"
  rm -rf "$dir/check"
  python3 "$here/draw_mot.py" "$dir/video.mp4" "$dir/check" "$frames" "$dir/gt.txt" || die "$name: drawing failed"
  note "$name: frames $frames drawn in $dir/check (frame_001.png onwards, in that order)"
}

for c in "${wanted[@]}"; do build_case "$c"; done
