// Blob detection + tracking on 480 x 270 analysis fields, against two
// baselines run in the same process on the same fields:
//  - a reference pipeline on OpenCV: area-average downscale of the channel to
//    the cell grid, threshold, connectedComponentsWithStats (4-connected),
//    regions of 3+ cells sorted by area, then the same tracking update;
//  - a plain sweep that only reads the analysed channel of every pixel and
//    adds it up: the memory floor of any detection on this field.
// Field sets: the built-in clip as the "Bright" source sees it (mask-field
// luma), the clip as the "Motion" source sees it (a decaying motion trail),
// uniform pixel noise, and random cells (percolation-like, many regions).
// Times are per field; each figure is the best of several rounds, the
// methods interleaved within a round so that a noisy machine hits all alike.
//
//   bench_detection [rounds]
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "blobs/blob_detection.h"
#include "blobs/blob_tracking.h"
#include "qelhost/demo_clip.h"

namespace {

constexpr int kW = 480;
constexpr int kH = 270;
constexpr int kFieldsPerSet = 24;  // 24 x 2 MB: more than the caches hold, as in a frame's read-back
constexpr float kSmooth = 0.5f;
constexpr int kLimit = 8;

using Field = std::vector<float>;

struct FieldSet {
  std::string name;
  int channel = 3;
  float threshold = 0.6f;
  std::vector<Field> fields;
};

float Luma(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

// Clip frames at 960 x 540, box-averaged 2 x 2 down to the field. The mask
// field holds (alpha, -, -, luma x alpha); the motion field (history, raw, luma, 1).
void ClipFields(FieldSet& bright, FieldSet& motion) {
  const qelhost::DemoClip clip(qelhost::ClipVariant::kKeyed);
  std::vector<float> previousLuma(static_cast<std::size_t>(kW * kH), 0.0f);
  std::vector<float> history(static_cast<std::size_t>(kW * kH), 0.0f);
  const float decay = 0.92f,
              threshold = 0.14f + (0.012f - 0.14f) * 0.6f;  // Motion_Decay, Motion_Sens defaults
  for (int n = 0; n < kFieldsPerSet + 1; ++n) {
    const qelhost::Image picture = clip.Render(30 + n * 7, kW * 2, kH * 2);
    Field mask(static_cast<std::size_t>(kW * kH * 4), 0.0f), trail(mask.size(), 0.0f);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        float sum[4] = {0, 0, 0, 0};
        for (int k = 0; k < 4; ++k) {
          const std::uint8_t* p = picture.Pixel(2 * x + (k & 1), 2 * y + (k >> 1));
          for (int c = 0; c < 4; ++c) sum[c] += static_cast<float>(p[c]) / 255.0f;
        }
        const std::size_t i = static_cast<std::size_t>(y * kW + x);
        const float alpha = sum[3] * 0.25f;
        const float luma = Luma(sum[0], sum[1], sum[2]) * 0.25f;  // of premultiplied colour: luma x alpha
        mask[i * 4 + 0] = alpha;
        mask[i * 4 + 3] = luma;
        const float change = std::fabs(luma - previousLuma[i]);
        const float t = std::clamp((change - threshold) / (threshold * 1.5f + 0.02f), 0.0f, 1.0f);
        const float raw = n == 0 ? 0.0f : t * t * (3.0f - 2.0f * t);
        history[i] = std::max(raw, history[i] * decay);
        previousLuma[i] = luma;
        trail[i * 4 + 0] = history[i];
        trail[i * 4 + 1] = raw;
        trail[i * 4 + 2] = luma;
        trail[i * 4 + 3] = 1.0f;
      }
    bright.fields.push_back(std::move(mask));
    if (n > 0) motion.fields.push_back(std::move(trail));
  }
  bright.fields.erase(bright.fields.begin());
}

void RandomFields(FieldSet& pixels, FieldSet& cells) {
  std::mt19937 random(12345);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int n = 0; n < kFieldsPerSet; ++n) {
    Field noise(static_cast<std::size_t>(kW * kH * 4));
    for (float& v : noise) v = unit(random);
    pixels.fields.push_back(std::move(noise));

    Field blocks(static_cast<std::size_t>(kW * kH * 4), 0.0f);
    std::vector<float> cell(static_cast<std::size_t>((kW / 4) * (kH / 4 + 1)));
    for (float& v : cell) v = unit(random);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        blocks[static_cast<std::size_t>((y * kW + x) * 4 + 3)] =
            cell[static_cast<std::size_t>((y / 4) * (kW / 4) + x / 4)];
    cells.fields.push_back(std::move(blocks));
  }
}

// The system's own detection and tracking.
struct Ours {
  BlobDetector detector;
  BlobTracker tracker;
  std::vector<BlobDetection> detections;
  void Run(const Field& f, int channel, float threshold) {
    detector.Detect(f, kW, kH, channel, threshold, kLimit, detections);
    tracker.Update(detections, kSmooth);
  }
};

// The reference built on OpenCV, its buffers kept between fields.
struct Reference {
  cv::Mat channelImage, cellMeans, binary, binary8, labels, stats, centroids;
  std::vector<BlobDetection> detections;
  BlobTracker tracker;
  void Run(const Field& f, int channel, float threshold) {
    const int gw = kW / 4, gh = kH / 4;
    const cv::Mat field(kH, kW, CV_32FC4, const_cast<float*>(f.data()));
    cv::extractChannel(field(cv::Rect(0, 0, gw * 4, gh * 4)), channelImage, channel);
    cv::resize(channelImage, cellMeans, cv::Size(gw, gh), 0, 0, cv::INTER_AREA);
    cv::threshold(cellMeans, binary, threshold, 1.0, cv::THRESH_BINARY);
    binary.convertTo(binary8, CV_8U);
    const int count = cv::connectedComponentsWithStats(binary8, labels, stats, centroids, 4, CV_32S);
    detections.clear();
    const float cellsInGrid = static_cast<float>(gw * gh);
    for (int i = 1; i < count; ++i) {
      const int* s = stats.ptr<int>(i);
      if (s[cv::CC_STAT_AREA] < kMinRegionCells) continue;
      detections.push_back(
          {static_cast<float>(s[cv::CC_STAT_LEFT]) / static_cast<float>(gw),
           static_cast<float>(s[cv::CC_STAT_TOP]) / static_cast<float>(gh),
           static_cast<float>(s[cv::CC_STAT_LEFT] + s[cv::CC_STAT_WIDTH]) / static_cast<float>(gw),
           static_cast<float>(s[cv::CC_STAT_TOP] + s[cv::CC_STAT_HEIGHT]) / static_cast<float>(gh),
           static_cast<float>(s[cv::CC_STAT_AREA]) / cellsInGrid});
    }
    std::stable_sort(detections.begin(), detections.end(),
                     [](const BlobDetection& a, const BlobDetection& b) { return a.area > b.area; });
    if (detections.size() > static_cast<std::size_t>(kLimit)) detections.resize(kLimit);
    tracker.Update(detections, kSmooth);
  }
};

volatile float g_sink = 0.0f;

// Reads the analysed channel of every pixel once, into eight independent
// sums so that the adds keep up with the loads: bound by memory, not by the
// latency of one chain of additions.
void Sweep(const Field& f, int channel) {
  float sum[8] = {};
  const float* p = f.data() + channel;
  const std::size_t pixels = f.size() / 4;
  std::size_t i = 0;
  for (; i + 8 <= pixels; i += 8, p += 32)
    for (int k = 0; k < 8; ++k) sum[k] += p[4 * k];
  for (; i < pixels; ++i, p += 4) sum[0] += p[0];
  g_sink = g_sink + ((sum[0] + sum[1]) + (sum[2] + sum[3])) + ((sum[4] + sum[5]) + (sum[6] + sum[7]));
}

template <typename Fn>
double NanosecondsPerField(const FieldSet& set, Fn&& run) {
  const auto start = std::chrono::steady_clock::now();
  for (const Field& f : set.fields) run(f);
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(end - start).count() /
         static_cast<double>(set.fields.size());
}

bool SameLists(const std::vector<BlobDetection>& a, const std::vector<BlobDetection>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].area != b[i].area || a[i].x0 != b[i].x0 || a[i].y0 != b[i].y0 || a[i].x1 != b[i].x1 ||
        a[i].y1 != b[i].y1)
      return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  cv::setNumThreads(1);  // detection runs on the render thread alone

  FieldSet bright{"clip, Bright (mask luma)", 3, 0.6f, {}};
  FieldSet motion{"clip, Motion (trail)", 0, 0.6f, {}};
  FieldSet noise{"random pixels", 3, 0.6f, {}};
  FieldSet cells{"random cells", 3, 0.6f, {}};
  ClipFields(bright, motion);
  RandomFields(noise, cells);

  std::printf("blob detection + tracking, %d x %d fields (%d per set, %.1f MB each), best of %d rounds\n", kW,
              kH, kFieldsPerSet, kW * kH * 16 / 1048576.0, rounds);
  std::printf("%-26s %10s %10s %10s %12s %12s %9s %10s\n", "fields", "ours us", "opencv us", "sweep us",
              "ours/opencv", "ours/sweep", "blobs", "agree");
  bool fasterThanOpenCV = true, withinThreeSweeps = true;
  for (const FieldSet* set : {&bright, &motion, &noise, &cells}) {
    Ours ours;
    Reference reference;
    // Agreement of the two detectors, field by field (before any timing).
    int agree = 0;
    std::size_t blobs = 0;
    for (const Field& f : set->fields) {
      ours.Run(f, set->channel, set->threshold);
      reference.Run(f, set->channel, set->threshold);
      agree += SameLists(ours.detections, reference.detections) ? 1 : 0;
      blobs += ours.detections.size();
    }

    double best[3] = {1e300, 1e300, 1e300};
    for (int r = 0; r < rounds; ++r) {
      best[0] = std::min(best[0], NanosecondsPerField(*set, [&](const Field& f) {
                           ours.Run(f, set->channel, set->threshold);
                         }));
      best[1] = std::min(best[1], NanosecondsPerField(*set, [&](const Field& f) {
                           reference.Run(f, set->channel, set->threshold);
                         }));
      best[2] = std::min(best[2], NanosecondsPerField(*set, [&](const Field& f) { Sweep(f, set->channel); }));
    }
    const double vsOpenCV = best[0] / best[1], vsSweep = best[0] / best[2];
    fasterThanOpenCV = fasterThanOpenCV && vsOpenCV < 1.0;
    withinThreeSweeps = withinThreeSweeps && vsSweep <= 3.0;
    std::printf("%-26s %10.1f %10.1f %10.1f %12.2f %12.2f %9.1f %7d/%-2d\n", set->name.c_str(),
                best[0] / 1000.0, best[1] / 1000.0, best[2] / 1000.0, vsOpenCV, vsSweep,
                static_cast<double>(blobs) / static_cast<double>(set->fields.size()), agree,
                static_cast<int>(set->fields.size()));
  }
  std::printf("targets: faster than the OpenCV pipeline: %s; within 3x the plain sweep: %s\n",
              fasterThanOpenCV ? "met" : "MISSED", withinThreeSweeps ? "met" : "MISSED");
  return 0;
}
