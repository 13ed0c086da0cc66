// qel-walkers-truth: the ground truth of the built-in walking-figures clip
// (qel-render --variant walkers) as MOTChallenge rows, so that its tracks can
// be scored like those of real footage. The figures' boxes are known exactly
// (DemoClip::Describe); each figure is one id per 10 s cycle of the clip
// (a figure that walks in again in the next cycle is a new person).
//
//   qel-walkers-truth FRAMES WIDTHxHEIGHT OUT.txt
// Frame 1 is the clip's frame 0 (qel-render's first frame without --start).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "qelhost/demo_clip.h"

int main(int argc, char** argv) {
  int width = 0, height = 0;
  const long frames = argc == 4 ? std::strtol(argv[1], nullptr, 10) : 0;
  if (argc != 4 || frames < 1 || std::sscanf(argv[2], "%dx%d", &width, &height) != 2 || width < 16 ||
      height < 16) {
    std::fprintf(stderr, "usage: qel-walkers-truth FRAMES WIDTHxHEIGHT OUT.txt\n");
    return 2;
  }
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  const qelhost::DemoClip clip(qelhost::ClipVariant::kWalkers);
  const long framesPerCycle = static_cast<long>(10.0 * qelhost::DemoClip::kFramesPerSecond);
  char row[160];
  for (long frame = 0; frame < frames; ++frame) {
    const qelhost::ClipTruth truth = clip.Describe(frame, width, height);
    for (std::size_t i = 0; i < truth.figures.size(); ++i) {
      const qelhost::ClipFigure& f = truth.figures[i];
      if (!f.onScreen || f.maxU <= f.minU || f.maxV <= f.minV) continue;
      const long id =
          static_cast<long>(i) + 1 + static_cast<long>(truth.figures.size()) * (frame / framesPerCycle);
      // uv has its origin at the bottom left; the rows at the top left.
      std::snprintf(row, sizeof row, "%ld,%ld,%.2f,%.2f,%.2f,%.2f,1,-1,-1,-1\n", frame + 1, id,
                    f.minU * width, (1.0 - f.maxV) * height, (f.maxU - f.minU) * width,
                    (f.maxV - f.minV) * height);
      out << row;
    }
  }
  out.close();
  if (!out) {
    std::fprintf(stderr, "qel-walkers-truth: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
