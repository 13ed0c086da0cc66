// qel-render --tracks: the blob tracks the plugin sends over OSC, received on
// a loopback port and written as CSV; the ids in the file are the labels the
// overlay draws.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "../../../tests/blob_label_reader.h"
#include "render_test_support.h"
#include "tracks_csv.h"

namespace {

using namespace qelrender::testing;

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // rows top first
  const std::uint8_t* At(int x, int yUp) const {
    return &rgba[(static_cast<std::size_t>(height - 1 - yUp) * width + x) * 4];
  }
};

Picture ReadPng(const std::string& path) {
  Picture picture;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
  image.format = PNG_FORMAT_RGBA;
  picture.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) return Picture{};
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  return picture;
}

// Rows carry the input frame the boxes describe and that frame's time; of
// two bundles about the same input frame the later one counts.
TEST(TracksCsv, RowsPerBlobStampedWithTheirInputFrame) {
  qelhost::OscFrame early;
  early.frame = 3;
  early.inputFrame = 2;
  early.time = 0.1;
  early.latencyMs = 40.0f;
  early.count = 1;
  early.blobs = {{3, 0.1, 5, 0.5f, 0.5f, 0.1f, 0.1f, 0.2f}};
  qelhost::OscFrame frame = early;  // a later bundle about input frame 2
  frame.frame = 4;
  frame.time = 0.14;
  frame.latencyMs = 80.0f;
  frame.count = 2;
  frame.blobs = {{4, 0.14, 7, 0.25f, 0.5f, 0.125f, 0.25f, 1.0f, 0.5f, -0.25f, 1.5f, 1},
                 {4, 0.14, 9, 0.75f, 0.5f, 0.0625f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0}};
  qelhost::OscFrame next = early;
  next.frame = 5;
  next.inputFrame = 5;
  next.time = 0.2;
  next.latencyMs = 0.0f;
  EXPECT_EQ(qelrender::FormatTracksCsv({early, frame, next}, 10),
            "frame,time,id,x,y,width,height,alpha,vx,vy,age,state\n"
            "12,0.060000,7,0.250000,0.500000,0.125000,0.250000,1.000000,0.500000,-0.250000,1.500000,1\n"
            "12,0.060000,9,0.750000,0.500000,0.062500,0.500000,0.500000,0.000000,0.000000,0.000000,0\n"
            "15,0.200000,5,0.500000,0.500000,0.100000,0.100000,0.200000,0.000000,0.000000,0.000000,0\n");
  EXPECT_EQ(qelrender::FormatTracksCsv({}, 0), "frame,time,id,x,y,width,height,alpha,vx,vy,age,state\n");
  // The benchmark rows: frames from 1, boxes in pixels from the top left.
  EXPECT_EQ(qelrender::FormatMotRows({next, frame}, 0, 640, 480),
            "3,7,120.00,180.00,80.00,120.00,1.0000,-1,-1,-1\n"
            "3,9,460.00,120.00,40.00,240.00,0.5000,-1,-1,-1\n"
            "6,5,288.00,216.00,64.00,48.00,0.2000,-1,-1,-1\n");
}

// The walking clip with the Foreground source: the file has rows, and on the
// last frame every fully shown track's label reads as its id. The last frame
// draws the boxes of the last input frame in the file (the blobs are read
// back a frame late).
TEST(QelRenderCli, TracksFileAgreesWithTheLabelsDrawn) {
  ScratchDir dir;
  const int width = 320, height = 180, frames = 40;
  const auto result = RunRender({"--variant",    "walkers",
                                 "--size",       "320x180",
                                 "--frames",     std::to_string(frames),
                                 "--format",     "png",
                                 "--opaque",     "--inputs",
                                 "--out",        dir / "out",
                                 "--tracks",     dir / "tracks.csv",
                                 "--set",        "Blob_Source=Foreground",
                                 "--set",        "Inertia=0",
                                 "--set",        "Fill=None",
                                 "--no-progress"});
  ASSERT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(Lines(result.out).back(), dir / "tracks.csv");

  std::ifstream file(dir / "tracks.csv");
  std::string line;
  ASSERT_TRUE(std::getline(file, line));
  EXPECT_EQ(line, "frame,time,id,x,y,width,height,alpha,vx,vy,age,state");
  struct Row {
    long frame;
    double time;
    int id;
    float x, y, w, h, alpha;
  };
  std::vector<Row> rows;
  while (std::getline(file, line)) {
    Row r{};
    char comma;
    std::istringstream in(line);
    in >> r.frame >> comma >> r.time >> comma >> r.id >> comma >> r.x >> comma >> r.y >> comma >> r.w >>
        comma >> r.h >> comma >> r.alpha;
    ASSERT_FALSE(in.fail()) << line;
    EXPECT_NEAR(r.time, r.frame / 30.0, 1e-5);
    rows.push_back(r);
  }
  ASSERT_FALSE(rows.empty());
  long lastInput = 0;
  for (const Row& r : rows) lastInput = std::max(lastInput, r.frame);
  EXPECT_LT(lastInput, frames - 1);
  EXPECT_GE(lastInput, frames - 3);

  const Picture out = ReadPng(dir / "out/frame_00039.png");
  const Picture in = ReadPng(dir / "out/input_00039.png");
  ASSERT_EQ(out.width, width);
  ASSERT_EQ(in.width, width);
  // How much of the overlay's white was mixed over the input at a pixel.
  const auto level = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0.0f;
    const std::uint8_t *o = out.At(x, y), *i = in.At(x, y);
    float white = 0.0f;
    for (int c = 0; c < 3; ++c)
      if (i[c] < 230) white = std::max(white, (o[c] - i[c]) / (255.0f - i[c]));
    return white;
  };
  const float aspect = static_cast<float>(width) / height, size = 1.2f;
  int read = 0;
  for (const Row& r : rows) {
    if (r.frame != lastInput || r.alpha < 0.98f) continue;
    // The label's corner: the box centre plus 0.72 of the circle's radius, in
    // pixels with y up (the overlay's own placement).
    const float cx = r.x * aspect, cy = 1.0f - r.y;
    const float radius = std::max(std::max(r.w * aspect, r.h) * 0.5f * size, 0.02f);
    const float lx = (cx + 0.72f * radius) * height, ly = (cy + 0.72f * radius) * height;
    char want[8];
    std::snprintf(want, sizeof want, "%03d", r.id);
    bool found = false;
    for (float oy = -2.5f; oy <= 2.5f && !found; oy += 0.1f)
      for (float ox = -2.5f; ox <= 2.5f && !found; ox += 0.1f)
        found = bloblabel::ReadLabel(level, lx + ox, ly + oy, 1.0f, 0.25f) == want;
    EXPECT_TRUE(found) << "label " << want << " not found near " << lx << "," << ly;
    ++read;
  }
  EXPECT_GE(read, 1) << "no fully shown track on the last frame";
}

}  // namespace
