// Cost of the effect pass (the Blobs overlay over the common library and the
// wrapper main) with 16 blobs, as a multiple of one full-screen copy pass of
// the same size, both timed with glFinish around them (llvmpipe's timer
// queries under-report).
//
// The program is the plugin's own: the header and main source of an
// IMAG_Blobs instance, its parameters at their defaults. The inputs are
// procedural: a picture with transparent, half-transparent and opaque parts,
// a soft mask field, no motion.
//
//   bench_overlay [--size WxH] [--runs N]
//   bench_overlay --capture FILE   writes the pass output (RGBA32F) of a set of
//                                  looks at 320 x 180 to FILE
//   bench_overlay --compare FILE   renders the same looks and prints, per
//                                  look, how many values differ from FILE
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "blobs/imag_blobs.h"
#include "qelhost/gl_context.h"
#include "sdk/ffglex.h"
#include "sdk/gl.h"
#include "sdk/gl_loader.h"
// after the plugin's GL declarations
#include "copy_pass.h"

namespace {

constexpr char kCopyShader[] =
    "#version 410 core\n"
    "out vec4 fragColor;\n"
    "in vec2 i_uv;\n"
    "uniform sampler2D src;\n"
    "void main() { fragColor = texture( src, i_uv ); }\n";

GLuint MakeTexture(int w, int h, GLenum internalFormat, GLenum type, const void* data) {
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), w, h, 0, GL_RGBA, type, data);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  return id;
}

// Premultiplied RGBA8: transparent on the left fifth, half transparent up to
// two fifths, opaque beyond; colour bands and a few bright spots.
std::vector<std::uint8_t> Picture(int w, int h) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
      const float a = u < 0.2f ? 0.0f : (u < 0.4f ? 0.5f : 1.0f);
      const float spot = std::max(0.0f, 1.0f - 8.0f * std::hypot(std::fmod(u * 4.0f, 1.0f) - 0.5f, v - 0.5f));
      const float r = std::clamp(0.2f + 0.6f * v + spot, 0.0f, 1.0f);
      const float g = std::clamp(0.1f + 0.5f * u + spot, 0.0f, 1.0f);
      const float b = std::clamp(0.3f + 0.2f * std::sin(20.0f * u) + spot, 0.0f, 1.0f);
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(std::lround(255.0f * r * a));
      p[1] = static_cast<std::uint8_t>(std::lround(255.0f * g * a));
      p[2] = static_cast<std::uint8_t>(std::lround(255.0f * b * a));
      p[3] = static_cast<std::uint8_t>(std::lround(255.0f * a));
    }
  return rgba;
}

// A float field of w x h from f(u, v).
template <class F>
std::vector<float> Field(int w, int h, F f) {
  std::vector<float> texels(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::array<float, 4> t = f((x + 0.5f) / w, (y + 0.5f) / h);
      std::copy(t.begin(), t.end(), &texels[(static_cast<std::size_t>(y) * w + x) * 4]);
    }
  return texels;
}

// One look: parameter values that differ from the defaults.
struct Look {
  const char* name;
  std::vector<std::pair<const char*, float>> params;
  bool ride = false;  // a spring displacement in the physics field
  int blobs = 16;     // tracked blobs handed to the pass
};

class Bench {
 public:
  bool Init() {
    std::string error;
    context_ = qelhost::GlContext::Create(&error);
    if (!context_ || !ffglex::LoadGLEntryPointsOnce()) {
      std::fprintf(stderr, "bench_overlay: no GL context: %s\n", error.c_str());
      return false;
    }
    if (!quad_.Initialise()) return false;
    if (!effect_.Compile(fx_.GetVertexShader(), fx_.CreateFragmentHeader() + fx_.GetFragmentShader())) return false;
    if (!copy_.Compile(fx_.GetVertexShader(), kCopyShader)) return false;
    const int fw = 480, fh = 270;
    const auto mask = Field(fw, fh, [](float u, float v) {
      const float d = std::hypot((u - 0.6f) * 1.7f, v - 0.5f);
      const float m = d < 0.3f ? 1.0f : 0.0f;
      const float soft = std::clamp(1.0f - (d - 0.2f) / 0.2f, 0.0f, 1.0f);
      return std::array<float, 4>{m, soft, std::clamp(1.0f - d, 0.0f, 1.0f), 0.3f + 0.4f * v};
    });
    const auto ride = Field(fw, fh, [](float u, float v) {
      const float k = std::exp(-20.0f * ((u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f)));
      return std::array<float, 4>{0.1f * k, 0.0f, 0.015f * k * std::sin(9.0f * v),
                                  0.012f * k * std::cos(7.0f * u)};
    });
    const std::vector<float> zero(static_cast<std::size_t>(fw) * fh * 4, 0.0f);
    maskTex_ = MakeTexture(fw, fh, GL_RGBA16F, GL_FLOAT, mask.data());
    rideTex_ = MakeTexture(fw, fh, GL_RGBA16F, GL_FLOAT, ride.data());
    zeroTex_ = MakeTexture(fw, fh, GL_RGBA16F, GL_FLOAT, zero.data());
    fieldW_ = fw;
    fieldH_ = fh;
    return true;
  }

  void SetPicture(int w, int h) {
    if (inputTex_) glDeleteTextures(1, &inputTex_);
    const auto picture = Picture(w, h);
    inputTex_ = MakeTexture(w, h, GL_RGBA8, GL_UNSIGNED_BYTE, picture.data());
  }

  // Draws the effect pass once into the bound framebuffer at w x h.
  void DrawEffect(int w, int h, const Look& look) {
    glUseProgram(effect_.GetGLID());
    const GLuint textures[] = {inputTex_, maskTex_, zeroTex_, look.ride ? rideTex_ : zeroTex_};
    const char* names[] = {"inputTexture", "maskField", "motionField", "physField"};
    for (int unit = 0; unit < 4; ++unit) {
      glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
      glBindTexture(GL_TEXTURE_2D, textures[unit]);
      effect_.SetInt(names[unit], unit);
    }
    glActiveTexture(GL_TEXTURE0);
    fx_.SendParams(effect_);
    for (const auto& [name, value] : look.params) effect_.Set(name, value);
    if (effect_.Location("Labels") >= 0)
      for (const auto& [name, value] : look.params)
        if (!std::strcmp(name, "Labels")) effect_.SetBool("Labels", value >= 0.5f);
    effect_.Set("resolution", static_cast<float>(w), static_cast<float>(h));
    effect_.Set("time", 12.5f);
    effect_.Set("maxUV", 1.0f, 1.0f);
    effect_.Set("fieldTexel", 1.0f / fieldW_, 1.0f / fieldH_);
    effect_.Set("beatClock", 3.25f);
    effect_.Set("fxInertiaPre", 0.0f);
    // Sixteen blobs of several sizes on a 4 x 4 grid, some overlapping.
    std::array<float, 64> boxes{}, infos{};
    for (int i = 0; i < 16; ++i) {
      const float cx = 0.12f + 0.25f * static_cast<float>(i % 4) + 0.03f * static_cast<float>(i % 3);
      const float cy = 0.14f + 0.24f * static_cast<float>(i / 4) + 0.02f * static_cast<float>(i % 5);
      const float hw = 0.02f + 0.015f * static_cast<float>(i % 5),
                  hh = 0.03f + 0.02f * static_cast<float>(i % 3);
      const std::size_t k = static_cast<std::size_t>(i) * 4;
      boxes[k] = cx - hw;
      boxes[k + 1] = cy - hh;
      boxes[k + 2] = cx + hw;
      boxes[k + 3] = cy + hh;
      infos[k] = i % 7 == 6 ? 0.5f : 1.0f;
      infos[k + 1] = static_cast<float>(1 + i * 7);
    }
    glUniform4fv(effect_.Location("blobBox"), 16, boxes.data());
    glUniform4fv(effect_.Location("blobInfo"), 16, infos.data());
    glUniform1i(effect_.Location("blobCount"), look.blobs);
    quad_.Draw();
    for (int unit = 3; unit >= 0; --unit) {
      glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
      glBindTexture(GL_TEXTURE_2D, 0);
    }
    glUseProgram(0);
  }

  void DrawCopy() {
    glUseProgram(copy_.GetGLID());
    glBindTexture(GL_TEXTURE_2D, inputTex_);
    copy_.SetInt("src", 0);
    copy_.Set("maxUV", 1.0f, 1.0f);
    quad_.Draw();
    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(0);
  }

  // Fastest of `runs` draws, each between two glFinish calls: on a shared
  // machine the fastest run is the one least disturbed.
  template <class Draw>
  static double Time(int runs, Draw draw) {
    std::vector<double> ms;
    draw();  // warm-up
    for (int i = 0; i < runs; ++i) ms.push_back(qelbench::Timed(draw));
    return *std::min_element(ms.begin(), ms.end());
  }

  int RunTiming(int w, int h, int runs) {
    ffglex::RenderTarget target;
    if (!target.Initialise(w, h, GL_RGBA8)) return 1;
    SetPicture(w, h);
    ffglex::ScopedFBOBinding fbo(target.GetFBO());
    glViewport(0, 0, w, h);
    const Look defaults{"defaults", {}};
    const Look box{"Box, Halftone", {{"Style", 2.0f}, {"Fill", 1.0f}}};
    const Look noLabels{"labels off", {{"Labels", 0.0f}}};
    const Look ride{"Inertia 1 with a ride", {}, true};
    // The features one by one: each look leaves out one part of the defaults.
    const Look noRide{"Inertia 0", {{"Inertia", 0.0f}}};
    const Look noFill{"fill none", {{"Fill", 0.0f}}};
    const Look noBlobs{"no blobs", {}, false, 0};
    const Look bare{"no blobs, Inertia 0", {{"Inertia", 0.0f}}, false, 0};
    const Look relief{"Volume 3D 0.6", {{"Volume_3D", 0.6f}}};
    std::printf("%s, %s\n", context_->Renderer().c_str(), context_->Version().c_str());
    // The machine may be shared: each effect figure is divided by copy
    // passes timed right before and after it.
    for (int round = 0; round < 3; ++round) {
      std::printf("round %d at %dx%d, 16 blobs\n", round + 1, w, h);
      for (const Look* look :
           {&defaults, &box, &noLabels, &ride, &noRide, &noFill, &noBlobs, &bare, &relief}) {
        const double copyBefore = Time(9, [&] { DrawCopy(); });
        const double ms = Time(runs, [&] { DrawEffect(w, h, *look); });
        const double copyMs = 0.5 * (copyBefore + Time(9, [&] { DrawCopy(); }));
        std::printf("  %-24s %8.3f ms  copy %6.3f ms  %6.2f x copy\n", look->name, ms, copyMs, ms / copyMs);
      }
    }
    target.Release();
    return 0;
  }

  // The looks of the capture: every style and fill, labels on and off, the
  // finish's relief and mix, Studio 3D and the ride.
  static std::vector<Look> CaptureLooks() {
    std::vector<Look> looks = {
        {"defaults", {}},
        {"labels off", {{"Labels", 0.0f}}},
        {"Volume 3D 0.6", {{"Volume_3D", 0.6f}}},
        {"Mix 0.5", {{"Mix", 0.5f}}},
        {"Studio 3D 0.7", {{"Studio_3D", 0.7f}}},
        {"Inertia 1, ride", {}, true},
        {"Inertia 2, ride, Box", {{"Inertia", 2.0f}, {"Style", 2.0f}}, true},
        {"Size 3, Line 6", {{"Size", 3.0f}, {"Line", 6.0f}}},
        {"Size 0.3, Line 0.5", {{"Size", 0.3f}, {"Line", 0.5f}}},
    };
    static const char* const kStyles[] = {"Circle", "Crosshair", "Box", "Bars"};
    static const char* const kFills[] = {"none", "Halftone", "Solid", "Mix"};
    static std::vector<std::string> names;
    names.reserve(16);
    for (int s = 0; s < 4; ++s)
      for (int f = 0; f < 4; ++f) {
        names.push_back(std::string(kStyles[s]) + ", fill " + kFills[f]);
        looks.push_back(
            {names.back().c_str(), {{"Style", static_cast<float>(s)}, {"Fill", static_cast<float>(f)}}});
      }
    return looks;
  }

  int RunCapture(const std::string& path, bool compare) {
    const int w = 320, h = 180;
    ffglex::RenderTarget target;
    if (!target.Initialise(w, h, GL_RGBA32F)) return 1;
    SetPicture(w, h);
    std::vector<float> all;
    const auto looks = CaptureLooks();
    for (const Look& look : looks) {
      std::vector<float> texels(static_cast<std::size_t>(w) * h * 4);
      {
        ffglex::ScopedFBOBinding fbo(target.GetFBO());
        glViewport(0, 0, w, h);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        DrawEffect(w, h, look);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_FLOAT, texels.data());
      }
      all.insert(all.end(), texels.begin(), texels.end());
    }
    target.Release();
    if (!compare) {
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(all.data()),
                static_cast<std::streamsize>(all.size() * sizeof(float)));
      std::printf("wrote %zu looks to %s\n", looks.size(), path.c_str());
      return out ? 0 : 1;
    }
    std::vector<float> before(all.size());
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(before.data()),
            static_cast<std::streamsize>(before.size() * sizeof(float)));
    if (!in) {
      std::fprintf(stderr, "bench_overlay: cannot read %s\n", path.c_str());
      return 1;
    }
    const std::size_t per = static_cast<std::size_t>(w) * h * 4;
    int failed = 0;
    for (std::size_t l = 0; l < looks.size(); ++l) {
      std::size_t differ = 0;
      float worst = 0.0f;
      for (std::size_t i = l * per; i < (l + 1) * per; ++i)
        if (std::memcmp(&all[i], &before[i], sizeof(float)) != 0) {
          ++differ;
          worst = std::max(worst, std::fabs(all[i] - before[i]));
        }
      std::printf("  %-28s %7zu of %zu values differ, largest %.3g\n", looks[l].name, differ, per, worst);
      failed += differ ? 1 : 0;
    }
    return failed ? 2 : 0;
  }

  ~Bench() {
    if (context_) {
      glDeleteTextures(1, &inputTex_);
      glDeleteTextures(1, &maskTex_);
      glDeleteTextures(1, &rideTex_);
      glDeleteTextures(1, &zeroTex_);
      effect_.FreeGLResources();
      copy_.FreeGLResources();
      quad_.Release();
    }
  }

 private:
  std::unique_ptr<qelhost::GlContext> context_;
  IMAG_Blobs fx_;
  ffglex::FFGLShader effect_, copy_;
  ffglex::FFGLScreenQuad quad_;
  GLuint inputTex_ = 0, maskTex_ = 0, rideTex_ = 0, zeroTex_ = 0;
  float fieldW_ = 1, fieldH_ = 1;
};

}  // namespace

int main(int argc, char** argv) {
  int w = 1280, h = 720, runs = 5;
  std::string capture, compare;
  for (int i = 1; i + 1 < argc; ++i) {
    if (!std::strcmp(argv[i], "--size"))
      std::sscanf(argv[++i], "%dx%d", &w, &h);
    else if (!std::strcmp(argv[i], "--runs"))
      runs = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--capture"))
      capture = argv[++i];
    else if (!std::strcmp(argv[i], "--compare"))
      compare = argv[++i];
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Bench bench;
  if (!bench.Init()) return 1;
  if (!capture.empty()) return bench.RunCapture(capture, false);
  if (!compare.empty()) return bench.RunCapture(compare, true);
  return bench.RunTiming(w, h, runs);
}
