// CPU cost of the Foreground source's people: detection in a read-back
// field and the tracking update, with 16 people walking across a 480 x 270
// field (four times the texels of the Foreground field of a 16:9 output: a
// bound on the real cost), in milliseconds per frame;
// then the same with a speckled mask (thousands of specks beside them).
// The field is the read-back layout: four floats per pixel, mask in r,
// colour in gba.
//
//   bench_people [--frames N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "people/people_tracking.h"

namespace {

constexpr int kWidth = 480, kHeight = 270, kPeople = 16;

void Run(int frames, bool speckled) {
  std::vector<float> field(static_cast<std::size_t>(kWidth) * kHeight * 4);
  PeopleDetector detector;
  PeopleTracker tracker;
  std::vector<PersonHint> hints;
  std::vector<PersonDetection> detections;
  double detectMs = 0, trackMs = 0, worstMs = 0;
  std::size_t shown = 0;
  for (int n = 0; n < frames; ++n) {
    // 16 people of 20 x 60 texels in two rows, walking at 1.5 texels a frame.
    std::fill(field.begin(), field.end(), 0.0f);
    // Speckle: thousands of specks of 5 x 6 texels (above the noise floor)
    // all over the picture, as a noisy camera gives.
    if (speckled)
      for (int y = (n % 3); y + 6 < kHeight; y += 9)
        for (int x = (n % 4); x + 5 < kWidth; x += 8)
          for (int yy = y; yy < y + 6; ++yy)
            for (int xx = x; xx < x + 5; ++xx)
              field[(static_cast<std::size_t>(yy) * kWidth + xx) * 4] = 0.75f;
    for (int p = 0; p < kPeople; ++p) {
      const int row = p / 8, x0 = (p % 8) * 58 + (n * 3 / 2 + row * 29) % 58, y0 = 20 + row * 120;
      for (int y = y0; y < y0 + 60; ++y)
        for (int x = x0; x < std::min(x0 + 20, kWidth); ++x) {
          float* px = &field[(static_cast<std::size_t>(y) * kWidth + x) * 4];
          px[0] = (x + y + n) % 7 == 0 ? 1.0f : 0.75f;
          px[1] = 0.1f + 0.05f * static_cast<float>(p % 8);
          px[2] = 0.5f;
          px[3] = 0.2f + 0.1f * static_cast<float>(p / 8);
        }
    }
    const auto t0 = std::chrono::steady_clock::now();
    tracker.Hints(0.04f, hints);
    detector.Detect(field, kWidth, kHeight, hints, tracker.Sizes(), detections);
    const auto t1 = std::chrono::steady_clock::now();
    tracker.Update(detections, 0.04f, static_cast<float>(kWidth) / kHeight);
    const auto t2 = std::chrono::steady_clock::now();
    const double d = std::chrono::duration<double, std::milli>(t1 - t0).count();
    const double t = std::chrono::duration<double, std::milli>(t2 - t1).count();
    if (n >= 10) {
      detectMs += d / (frames - 10 > 0 ? frames - 10 : 1);
      trackMs += t / (frames - 10 > 0 ? frames - 10 : 1);
      worstMs = std::max(worstMs, d + t);
    }
    shown = tracker.Shown().size();
  }
  std::printf("people in a %dx%d field, %d people%s, %d frames (%zu shown at the end)\n", kWidth, kHeight,
              kPeople, speckled ? " and a speckled mask" : "", frames, shown);
  std::printf("detection  %7.3f ms per frame\n", detectMs);
  std::printf("tracking   %7.3f ms per frame\n", trackMs);
  std::printf("together   %7.3f ms per frame (worst %.3f ms)\n", detectMs + trackMs, worstMs);
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 400;
  for (int i = 1; i + 1 < argc; i += 2)
    if (!std::strcmp(argv[i], "--frames")) frames = std::max(1, std::atoi(argv[i + 1]));
  Run(frames, false);
  Run(frames, true);
  return 0;
}
