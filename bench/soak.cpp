// Soak and churn: the built plugin driven through plugMain as a host does
// during a long show, in two GL contexts at once. Every parameter takes a
// random walk (ranged values drift, options such as the blob source,
// material, render scale, scope and style are switched every few frames,
// booleans flip now and then), the output is resized now and then, and
// every K frames one context's instance is deleted and a new one made.
//
// Measured on the way: the process's resident memory, the live GL objects
// in each context that are not the host's own (found by asking the context
// about every object name up to the highest in use), GL errors and other
// breaches of the context contract after every frame and lifecycle call,
// and failed frames. Every --sample frames a checkpoint: both outputs go
// back to the starting size and both instances are replaced by new ones
// (two more cycles), so that every sample sees the plugin in the same
// state; resident memory is read as it is, then once more after the heap's
// free pages went back to the system (malloc_trim), which leaves memory in
// use rather than the allocator's high-water mark. A row of the table per
// checkpoint, then a verdict against the limits:
//   - after warm-up, resident memory in use at the checkpoints grows by at
//     most 2 MB per 10,000 frames and per 1,000 instance cycles (slope of a
//     straight-line fit; judged when 10,000 frames or more follow warm-up);
//   - the live GL objects of the plugin in a context are the same count
//     after every cycle (when its instance has been deleted);
//   - no GL error, no other contract breach, no failed frame.
// Exit status 0 when every limit holds, 1 when one does not, 2 on a bad
// command line or a host that cannot start.
//
//
// Churn (--churn N): a clip triggered again and again through a night. N
// short-lived instances of --cycle frames each (default 4 here), every
// parameter still walking every frame, no resizes unless asked; a row every
// 25 instances, and the verdict is the trend of memory in use per 100
// instances (slope and its standard error), judged when at least 600
// instances follow a warm-up of 100 (limit 0.5 MB per 100 instances).
//
//   soak [--frames N] [--size WxH] [--cycle K] [--resize R] [--sample S]
//        [--warmup W] [--seed X] [--csv FILE] [--plugin PATH]
//   soak --churn N [--cycle K] [--size WxH] [--seed X] [--csv FILE] [--plugin PATH]
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "qelhost/demo_clip.h"
#include "qelhost/gl_context.h"
#include "qelhost/host_framebuffer.h"
#include "qelhost/input_texture.h"
#include "qelhost/plugin_host.h"

#if defined(__linux__)
#include <unistd.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

struct Options {
  long frames = 200000;
  int width = 160, height = 90;
  long cycle = 100;    // frames between instance cycles
  long resize = 1000;  // frames between output resizes (0: never)
  long sample = 1000;  // frames between table rows
  long warmup = -1;    // frames before memory growth counts (-1: a tenth of the run, at least 10 cycles)
  unsigned seed = 1;
  long churn = 0;  // instances in churn mode (0: a soak)
  std::string csv;
  std::string plugin = QEL_PLUGIN_PATH;
};

bool ParseSize(const char* text, int* w, int* h) {
  return std::sscanf(text, "%dx%d", w, h) == 2 && *w > 0 && *h > 0 && *w <= 4096 && *h <= 4096;
}

// Churn mode: frames an instance lives, instances between rows, instances
// of warm-up (the driver's caches fill), the instances the trend needs after
// it, and the limit of the trend.
constexpr long kChurnFrames = 4;
constexpr long kChurnSampleInstances = 25;
constexpr long kChurnWarmupInstances = 100;
constexpr long kChurnJudgedInstances = 600;
constexpr double kChurnLimitMBPer100 = 0.5;

bool ParseOptions(int argc, char** argv, Options* o) {
  struct {
    bool cycle = false, resize = false, sample = false, warmup = false;
  } given;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    auto number = [&](long* out, long least) {
      if (!value) return false;
      char* end = nullptr;
      const long n = std::strtol(value, &end, 10);
      if (*end || n < least) return false;
      *out = n;
      ++i;
      return true;
    };
    long seed = 0;
    bool ok = true;
    if (arg == "--frames")
      ok = number(&o->frames, 1);
    else if (arg == "--churn")
      ok = number(&o->churn, 1);
    else if (arg == "--cycle")
      ok = given.cycle = number(&o->cycle, 1);
    else if (arg == "--resize")
      ok = given.resize = number(&o->resize, 0);
    else if (arg == "--sample")
      ok = given.sample = number(&o->sample, 1);
    else if (arg == "--warmup")
      ok = given.warmup = number(&o->warmup, 0);
    else if (arg == "--seed") {
      ok = number(&seed, 0);
      o->seed = static_cast<unsigned>(seed);
    } else if (arg == "--size") {
      ok = value && ParseSize(value, &o->width, &o->height);
      ++i;
    } else if (arg == "--csv" && value) {
      o->csv = value;
      ++i;
    } else if (arg == "--plugin" && value) {
      o->plugin = value;
      ++i;
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "soak: bad option %s\n", arg.c_str());
      return false;
    }
  }
  if (o->churn > 0) {
    // Explicit --cycle, --resize, --sample and --warmup still win.
    if (!given.cycle) o->cycle = kChurnFrames;
    if (!given.resize) o->resize = 0;
    if (!given.sample) o->sample = kChurnSampleInstances * o->cycle;
    if (!given.warmup) o->warmup = kChurnWarmupInstances * o->cycle;
    o->frames = o->churn * o->cycle;
  }
  return true;
}

double ResidentMegabytes() {
#if defined(__linux__)
  std::FILE* file = std::fopen("/proc/self/statm", "r");
  if (!file) return -1.0;
  long size = 0, resident = 0;
  const int read = std::fscanf(file, "%ld %ld", &size, &resident);
  std::fclose(file);
  if (read != 2) return -1.0;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
#else
  return -1.0;
#endif
}

// Live objects of the current context, of every kind a name can be asked
// about. Names are scanned up to past the highest one ever seen in use or
// handed out, so names that are reused and names that only grow are both
// covered. (Sync objects have no names and are not counted.)
class ObjectCensus {
 public:
  int Count() {
    Extend(ProbeNames());
    int live = 0;
    GLuint highest = 0;
    for (GLuint name = 1; name <= bound_; ++name) {
      const int here = glIsTexture(name) + glIsBuffer(name) + glIsFramebuffer(name) + glIsRenderbuffer(name) +
                       glIsVertexArray(name) + glIsProgram(name) + glIsShader(name) + glIsQuery(name) +
                       glIsSampler(name) + glIsProgramPipeline(name) + glIsTransformFeedback(name);
      if (here) highest = name;
      live += here;
    }
    Extend(highest);
    return live;
  }

 private:
  static constexpr GLuint kMargin = 256;

  void Extend(GLuint name) { bound_ = std::max(bound_, name + kMargin); }

  // The next names the context would hand out, one of each kind.
  static GLuint ProbeNames() {
    GLuint highest = 0, name = 0;
    glGenTextures(1, &name);
    highest = std::max(highest, name);
    glDeleteTextures(1, &name);
    glGenBuffers(1, &name);
    highest = std::max(highest, name);
    glDeleteBuffers(1, &name);
    glGenFramebuffers(1, &name);
    highest = std::max(highest, name);
    glDeleteFramebuffers(1, &name);
    glGenVertexArrays(1, &name);
    highest = std::max(highest, name);
    glDeleteVertexArrays(1, &name);
    glGenQueries(1, &name);
    highest = std::max(highest, name);
    glDeleteQueries(1, &name);
    name = glCreateProgram();
    highest = std::max(highest, name);
    glDeleteProgram(name);
    return highest;
  }

  GLuint bound_ = kMargin;
};

// One host context: its framebuffer, input, clip, clock and instance.
struct Stage {
  std::unique_ptr<qelhost::GlContext> context;
  std::unique_ptr<qelhost::HostFramebuffer> target;
  std::unique_ptr<qelhost::InputTexture> input;
  qelhost::DemoClip clip{qelhost::ClipVariant::kKeyed};
  FFInstanceID instance = nullptr;
  long clipFrame = 0;
  double time = 0.0;
  ObjectCensus census;
  int hostObjects = 0;  // the host's own objects (framebuffer, input)
  int afterCycle = -1;  // the plugin's objects left after the first deletion here
  int afterCycleMax = -1;
  int afterCycleMin = -1;
};

// Every parameter's walk.
class ParameterWalk {
 public:
  ParameterWalk(std::vector<qelhost::ParameterInfo> params, unsigned seed)
      : params_(std::move(params)), random_(seed) {
    for (const auto& p : params_) values_.push_back(p.defaultValue);
  }

  // Moves every value a step; returns the indexes that changed.
  std::vector<std::size_t> Step() {
    std::vector<std::size_t> changed;
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::normal_distribution<float> drift(0.0f, 0.06f);
    for (std::size_t i = 0; i < params_.size(); ++i) {
      const auto& p = params_[i];
      float& v = values_[i];
      const float before = v;
      if (p.type == ffgl::kTypeOption && !p.options.empty()) {
        if (unit(random_) < 1.0f / 6.0f)
          v = p.options[std::uniform_int_distribution<std::size_t>(0, p.options.size() - 1)(random_)].value;
      } else if (p.type == ffgl::kTypeBoolean) {
        if (unit(random_) < 1.0f / 20.0f) v = v >= 0.5f ? 0.0f : 1.0f;
      } else if (unit(random_) < 0.02f) {
        v = p.min + unit(random_) * (p.max - p.min);  // a jump now and then
      } else if (unit(random_) < 0.4f) {
        v += drift(random_) * (p.max - p.min);
        if (v < p.min) v = 2 * p.min - v;  // reflected at the ends
        if (v > p.max) v = 2 * p.max - v;
        v = std::clamp(v, p.min, p.max);
      }
      if (v != before) changed.push_back(i);
    }
    return changed;
  }

  const qelhost::ParameterInfo& Param(std::size_t i) const { return params_[i]; }
  float Value(std::size_t i) const { return values_[i]; }
  std::size_t Count() const { return params_.size(); }
  std::mt19937& Random() { return random_; }

 private:
  std::vector<qelhost::ParameterInfo> params_;
  std::vector<float> values_;
  std::mt19937 random_;
};

// Returns the heap's free pages to the system where the C library can.
void TrimHeap() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

struct Sample {
  long frame;
  long cycles;
  double seconds;
  double rawMB;       // resident as found
  double residentMB;  // resident after TrimHeap: in use
  int pluginObjects;  // both contexts, fresh instances
};

struct Tally {
  long failedFrames = 0;
  long glErrors = 0;
  long contractBreaches = 0;
  long cycles = 0;
  long resizes = 0;
  std::vector<std::string> firstProblems;

  void Take(qelhost::PluginHost& host) {
    for (const std::string& v : host.ContractViolations()) {
      if (v.find("GL error") != std::string::npos)
        ++glErrors;
      else
        ++contractBreaches;
      if (firstProblems.size() < 10) firstProblems.push_back(v);
    }
    host.ClearContractViolations();
  }
};

class Soak {
 public:
  Soak(Options options, qelhost::PluginHost& host) : o_(std::move(options)), host_(host) {}

  bool Start() {
    walk_ = std::make_unique<ParameterWalk>(host_.DescribeParameters(), o_.seed);
    if (walk_->Count() == 0) return Fail("the plugin publishes no parameters");
    width_ = o_.width;
    height_ = o_.height;
    for (Stage& stage : stages_) {
      std::string error;
      stage.context = qelhost::GlContext::Create(&error);
      if (!stage.context) return Fail("no GL context: " + error);
      if (!MakeTargets(stage)) return Fail("no host framebuffer or input texture");
      stage.hostObjects = stage.census.Count();
      if (!NewInstance(stage)) return Fail("the first instance could not be made");
    }
    return true;
  }

  int Run() {
    const long warmup = o_.warmup >= 0 ? o_.warmup : std::max(o_.frames / 10, 10 * o_.cycle);
    std::FILE* csv = o_.csv.empty() ? nullptr : std::fopen(o_.csv.c_str(), "w");
    if (csv)
      std::fprintf(csv,
                   "frame,cycles,seconds,resident_mb,in_use_mb,plugin_gl_objects,gl_errors_and_contract_"
                   "breaches,failed_frames\n");
    if (o_.churn > 0)
      std::printf("churn: %ld instances of %ld frames each, every parameter walking every frame\n", o_.churn,
                  o_.cycle);
    std::printf(
        "soak: %ld frames at %dx%d in 2 contexts, an instance cycle every %ld frames, a resize every %ld, "
        "seed %u, warm-up %ld frames\n",
        o_.frames, o_.width, o_.height, o_.cycle, o_.resize, o_.seed, warmup);
    std::printf("%10s %8s %9s %8s %11s %10s %10s %11s %8s\n", "frame", "cycles", "seconds", "fps",
                "resident MB", "in use MB", "GL objects", "GL/contract", "failed");
    std::fflush(stdout);
    const auto began = std::chrono::steady_clock::now();
    double lastSeconds = 0.0;
    long lastFrame = 0;
    for (long frame = 1; frame <= o_.frames; ++frame) {
      Stage& stage = stages_[static_cast<std::size_t>(frame % 2)];
      if (o_.resize > 0 && frame % o_.resize == 0) ResizeAll();
      if (frame % o_.cycle == 0) Cycle(stages_[static_cast<std::size_t>((frame / o_.cycle) % 2)]);
      RenderFrame(stage);
      if (frame % o_.sample == 0 || frame == o_.frames) {
        Checkpoint();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        Sample s{frame, tally_.cycles, seconds, ResidentMegabytes(), 0.0, PluginObjects()};
        TrimHeap();
        s.residentMB = ResidentMegabytes();
        samples_.push_back(s);
        const double fps = seconds > lastSeconds ? (frame - lastFrame) / (seconds - lastSeconds) : 0.0;
        std::printf("%10ld %8ld %9.1f %8.1f %11.1f %10.1f %10d %11ld %8ld\n", frame, s.cycles, seconds, fps,
                    s.rawMB, s.residentMB, s.pluginObjects, tally_.glErrors + tally_.contractBreaches,
                    tally_.failedFrames);
        std::fflush(stdout);
        if (csv) {
          std::fprintf(csv, "%ld,%ld,%.2f,%.3f,%.3f,%d,%ld,%ld\n", frame, s.cycles, seconds, s.rawMB,
                       s.residentMB, s.pluginObjects, tally_.glErrors + tally_.contractBreaches,
                       tally_.failedFrames);
          std::fflush(csv);
        }
        lastSeconds = seconds;
        lastFrame = frame;
      }
    }
    if (csv) std::fclose(csv);
    for (Stage& stage : stages_) {
      stage.context->MakeCurrent();
      stage.target->Bind();
      if (stage.instance) host_.Deinstantiate(stage.instance);
      stage.instance = nullptr;
      tally_.Take(host_);
      stage.input.reset();
      stage.target.reset();
    }
    return Verdict(warmup);
  }

 private:
  bool Fail(const std::string& why) {
    std::fprintf(stderr, "soak: %s\n", why.c_str());
    return false;
  }

  bool MakeTargets(Stage& stage) {
    stage.context->MakeCurrent();
    stage.input.reset();
    stage.target.reset();
    stage.target = qelhost::HostFramebuffer::Create(width_, height_);
    stage.input = qelhost::InputTexture::Create(width_, height_);
    if (!stage.target || !stage.input) return false;
    stage.target->Bind();
    return true;
  }

  bool NewInstance(Stage& stage) {
    stage.context->MakeCurrent();
    stage.target->Bind();
    stage.instance = host_.Instantiate(stage.target->Viewport());
    tally_.Take(host_);
    if (!stage.instance) return false;
    // A new clip came on: its own picture and settings of the moment.
    const qelhost::ClipVariant variants[] = {qelhost::ClipVariant::kKeyed, qelhost::ClipVariant::kDark,
                                             qelhost::ClipVariant::kWalkers};
    stage.clip = qelhost::DemoClip(variants[std::uniform_int_distribution<int>(0, 2)(walk_->Random())]);
    host_.SetContractChecking(false);
    for (std::size_t i = 0; i < walk_->Count(); ++i)
      host_.SetParameter(stage.instance, walk_->Param(i).index, walk_->Value(i));
    host_.SetContractChecking(true);
    return true;
  }

  void Cycle(Stage& stage) {
    stage.context->MakeCurrent();
    stage.target->Bind();
    host_.Deinstantiate(stage.instance);
    stage.instance = nullptr;
    tally_.Take(host_);
    ++tally_.cycles;
    const int left = stage.census.Count() - stage.hostObjects;
    if (stage.afterCycle < 0) stage.afterCycle = stage.afterCycleMin = stage.afterCycleMax = left;
    stage.afterCycleMin = std::min(stage.afterCycleMin, left);
    stage.afterCycleMax = std::max(stage.afterCycleMax, left);
    if (!NewInstance(stage)) ++tally_.failedFrames;  // counted with the frames: the host lost its effect
  }

  // Both outputs at the starting size and both instances new.
  void Checkpoint() {
    if (width_ != o_.width || height_ != o_.height) ResizeTo(o_.width, o_.height);
    for (Stage& stage : stages_) Cycle(stage);
  }

  void ResizeAll() {
    const double scales[] = {1.0, 0.75, 1.25, 0.5, 1.0};
    const double aspects[] = {16.0 / 9.0, 16.0 / 9.0, 4.0 / 3.0, 1.0, 9.0 / 16.0};
    auto& random = walk_->Random();
    const double scale = scales[std::uniform_int_distribution<int>(0, 4)(random)];
    const double aspect = aspects[std::uniform_int_distribution<int>(0, 4)(random)];
    const double area = static_cast<double>(o_.width) * o_.height * scale * scale;
    ResizeTo(std::max(8, static_cast<int>(std::lround(std::sqrt(area * aspect)))),
             std::max(8, static_cast<int>(std::lround(std::sqrt(area / aspect)))));
  }

  void ResizeTo(int width, int height) {
    width_ = width;
    height_ = height;
    ++tally_.resizes;
    for (Stage& stage : stages_) {
      if (!MakeTargets(stage)) {
        ++tally_.failedFrames;
        continue;
      }
      if (host_.Resize(stage.instance, stage.target->Viewport()) != ffgl::kSuccess) ++tally_.failedFrames;
      tally_.Take(host_);
    }
  }

  void RenderFrame(Stage& stage) {
    stage.context->MakeCurrent();
    if (!stage.instance) {
      ++tally_.failedFrames;
      return;
    }
    const std::vector<std::size_t> changed = walk_->Step();
    host_.SetContractChecking(false);
    for (std::size_t i : changed) host_.SetParameter(stage.instance, walk_->Param(i).index, walk_->Value(i));
    stage.time += 1.0 / qelhost::DemoClip::kFramesPerSecond;
    host_.SetTime(stage.instance, stage.time);
    const double bars = stage.time * 120.0 / 240.0;
    host_.SetBeatInfo(stage.instance, 120.0f, static_cast<float>(bars - std::floor(bars)));
    host_.SetContractChecking(true);
    stage.input->Upload(stage.clip.Render(stage.clipFrame++, stage.target->Width(), stage.target->Height()));
    if (host_.ProcessFrame(stage.instance, *stage.target, stage.input.get()) != ffgl::kSuccess)
      ++tally_.failedFrames;
    tally_.Take(host_);
  }

  int PluginObjects() {
    int total = 0;
    for (Stage& stage : stages_) {
      stage.context->MakeCurrent();
      total += stage.census.Count() - stage.hostObjects;
    }
    return total;
  }

  // Growth of memory in use after warm-up, per frame (byCycles false) or per
  // instance cycle: slope of the least-squares line through the samples,
  // with its standard error in *error when asked.
  double Growth(long warmup, bool byCycles, int* used, double* error = nullptr) const {
    std::vector<std::pair<double, double>> points;
    for (const Sample& s : samples_) {
      if (s.frame <= warmup || s.residentMB < 0) continue;
      points.emplace_back(static_cast<double>(byCycles ? s.cycles : s.frame), s.residentMB);
    }
    *used = static_cast<int>(points.size());
    if (error) *error = 0.0;
    const double n = static_cast<double>(points.size());
    if (points.size() < 3) return 0.0;
    double mx = 0, my = 0;
    for (const auto& [x, y] : points) {
      mx += x / n;
      my += y / n;
    }
    double sxx = 0, sxy = 0;
    for (const auto& [x, y] : points) {
      sxx += (x - mx) * (x - mx);
      sxy += (x - mx) * (y - my);
    }
    if (sxx <= 0) return 0.0;
    const double slope = sxy / sxx;
    if (error) {
      double residuals = 0;
      for (const auto& [x, y] : points) residuals += std::pow(y - my - slope * (x - mx), 2);
      *error = std::sqrt(residuals / (n - 2) / sxx);
    }
    return slope;
  }

  int Verdict(long warmup) {
    bool ok = true;
    auto line = [&](bool pass, const std::string& text) {
      std::printf("%s  %s\n", pass ? "PASS" : "FAIL", text.c_str());
      ok = ok && pass;
    };
    char buffer[256];
    std::printf("\nsoak: %ld frames, %ld instance cycles, %ld resizes\n", o_.frames, tally_.cycles,
                tally_.resizes);
    if (!samples_.empty()) {
      double lowest = samples_.front().residentMB, highest = lowest;
      for (const Sample& s : samples_) {
        lowest = std::min(lowest, s.residentMB);
        highest = std::max(highest, s.residentMB);
      }
      std::printf(
          "resident memory in use: %.1f MB first sample, %.1f MB last, %.1f .. %.1f MB "
          "(as found: %.1f MB first, %.1f MB last)\n",
          samples_.front().residentMB, samples_.back().residentMB, lowest, highest, samples_.front().rawMB,
          samples_.back().rawMB);
    }
    int used = 0;
    const double perFrame = Growth(warmup, false, &used);
    const double perCycle = Growth(warmup, true, &used);
    const long span = samples_.empty() ? 0 : samples_.back().frame - std::max(warmup, samples_.front().frame);
    if (o_.churn > 0) {
      double error = 0.0;
      const double per100 = Growth(warmup, true, &used, &error) * 100.0;
      const long instancesAfterWarmup =
          samples_.empty() || samples_.back().frame <= warmup ? 0 : samples_.back().cycles - CyclesAt(warmup);
      if (instancesAfterWarmup < kChurnJudgedInstances || used < 3) {
        std::printf("----  memory trend not judged: %ld instances after warm-up, fewer than %ld\n",
                    instancesAfterWarmup, kChurnJudgedInstances);
      } else {
        std::snprintf(buffer, sizeof buffer,
                      "memory in use over %ld instances after warm-up: %+.2f +- %.2f MB per 100 instances "
                      "(limit %.1f)",
                      instancesAfterWarmup, per100, error * 100.0, kChurnLimitMBPer100);
        line(per100 <= kChurnLimitMBPer100, buffer);
      }
    } else if (span < kJudgedSpan) {
      // A slope of 2 MB per 10,000 frames cannot be told from the few MB by
      // which fresh instances differ over a shorter stretch.
      std::printf("----  resident memory not judged: %ld frames after warm-up, fewer than %ld\n", span,
                  kJudgedSpan);
    } else if (used < 3) {
      line(false,
           "resident memory: fewer than 3 samples after warm-up, no slope (lower --sample or --warmup)");
    } else {
      const double per10k = perFrame * 10000.0;
      const double per1000Cycles = perCycle * 1000.0;
      std::snprintf(buffer, sizeof buffer,
                    "resident memory in use after warm-up: %+.2f MB per 10,000 frames (limit 2)", per10k);
      line(per10k <= 2.0, buffer);
      std::snprintf(buffer, sizeof buffer,
                    "resident memory in use after warm-up: %+.2f MB per 1,000 instance cycles (limit 2)",
                    per1000Cycles);
      line(per1000Cycles <= 2.0, buffer);
    }
    for (std::size_t i = 0; i < stages_.size(); ++i) {
      const Stage& s = stages_[i];
      if (s.afterCycle < 0) {
        std::snprintf(buffer, sizeof buffer, "context %zu: no instance cycle ran", i + 1);
        line(tally_.cycles == 0 && o_.frames < 2 * o_.cycle, buffer);
        continue;
      }
      std::snprintf(buffer, sizeof buffer,
                    "context %zu: plugin GL objects after every cycle %d .. %d (same count)", i + 1,
                    s.afterCycleMin, s.afterCycleMax);
      line(s.afterCycleMin == s.afterCycleMax, buffer);
    }
    line(tally_.glErrors == 0, "GL errors: " + std::to_string(tally_.glErrors));
    line(tally_.contractBreaches == 0,
         "other context contract breaches: " + std::to_string(tally_.contractBreaches));
    line(tally_.failedFrames == 0, "failed frames: " + std::to_string(tally_.failedFrames));
    for (const std::string& p : tally_.firstProblems) std::printf("  %s\n", p.c_str());
    std::printf("verdict: %s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
  }

  // Instance cycles done by the last sample at or before a frame.
  long CyclesAt(long frame) const {
    long cycles = 0;
    for (const Sample& s : samples_)
      if (s.frame <= frame) cycles = s.cycles;
    return cycles;
  }

  static constexpr long kJudgedSpan = 10000;  // frames after warm-up before memory growth is judged

  Options o_;
  qelhost::PluginHost& host_;
  std::unique_ptr<ParameterWalk> walk_;
  std::array<Stage, 2> stages_;
  int width_ = 0, height_ = 0;
  Tally tally_;
  std::vector<Sample> samples_;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) return 2;
  std::string error;
  // The plugin is loaded with a context current, as a host does.
  auto loader = qelhost::GlContext::Create(&error);
  if (!loader) {
    std::fprintf(stderr, "soak: no GL context: %s\n", error.c_str());
    return 2;
  }
  auto host = qelhost::PluginHost::Load(options.plugin, &error);
  if (!host) {
    std::fprintf(stderr, "soak: %s\n", error.c_str());
    return 2;
  }
  if (host->Initialise() != ffgl::kSuccess) {
    std::fprintf(stderr, "soak: the plugin did not initialise\n");
    return 2;
  }
  int status = 2;
  {
    Soak soak(options, *host);
    if (soak.Start()) status = soak.Run();
  }
  loader->MakeCurrent();
  host.reset();
  return status;
}
