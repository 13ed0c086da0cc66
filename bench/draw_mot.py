#!/usr/bin/env python3
"""Draws MOT rows (frame,id,left,top,width,height,...) over frames of a video
and writes the chosen frames as PNG files, with ffmpeg's drawbox/drawtext.

  bench/draw_mot.py VIDEO OUT_DIR FRAME[,FRAME...] HYP.txt [GT.txt]

Hypotheses are drawn in a colour per id with the id above the box; ground
truth, when given, in thin white. Frames are 1-based, as in the rows."""
import subprocess
import sys

COLOURS = ["red", "lime", "yellow", "cyan", "magenta", "orange", "deepskyblue", "pink"]


def rows(path):
    with open(path) as f:
        for line in f:
            parts = line.strip().split(",")
            if len(parts) < 6:
                continue
            frame, ident = int(float(parts[0])), int(float(parts[1]))
            x, y, w, h = (float(v) for v in parts[2:6])
            if len(parts) > 6 and float(parts[6]) == 0 and "gt" in path:
                continue
            yield frame, ident, x, y, w, h


def main():
    video, out, frames, hyp = sys.argv[1], sys.argv[2], [int(v) for v in sys.argv[3].split(",")], sys.argv[4]
    gt = sys.argv[5] if len(sys.argv) > 5 else None
    wanted = set(frames)
    filters = []
    if gt:
        for frame, ident, x, y, w, h in rows(gt):
            if frame in wanted:
                filters.append(f"drawbox=x={x:.0f}:y={y:.0f}:w={w:.0f}:h={h:.0f}:color=white@0.8:t=1:enable='eq(n,{frame - 1})'")
    for frame, ident, x, y, w, h in rows(hyp):
        if frame in wanted:
            c = COLOURS[ident % len(COLOURS)]
            filters.append(f"drawbox=x={x:.0f}:y={y:.0f}:w={w:.0f}:h={h:.0f}:color={c}:t=2:enable='eq(n,{frame - 1})'")
            filters.append(f"drawtext=text={ident}:x={x:.0f}:y={max(0, y - 14):.0f}:fontsize=14:fontcolor={c}:box=1:boxcolor=black@0.5:enable='eq(n,{frame - 1})'")
    select = "+".join(f"eq(n,{f - 1})" for f in frames)
    chain = ",".join(filters + [f"select='{select}'"]) if filters else f"select='{select}'"
    script = out + "/filters.txt"
    subprocess.run(["mkdir", "-p", out], check=True)
    with open(script, "w") as f:
        f.write(chain)
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", video, "-filter_script:v", script, "-vsync", "0",
                    out + "/frame_%03d.png"], check=True)


if __name__ == "__main__":
    main()
