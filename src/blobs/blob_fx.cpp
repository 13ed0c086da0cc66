#include "blobs/blob_fx.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "pipeline/frame_rules.h"
#include "platform/platform.h"

namespace {

// A field with more than this share of its pixels foreground is a cut to
// another shot.
constexpr float kCutShare = 0.5f;

// Pixel-pack state that shapes where glReadPixels writes. The host may have
// left any of it set; the read needs tight rows of floats from offset 0.
class ScopedTightPacking {
 public:
  ScopedTightPacking() {
    for (std::size_t i = 0; i < kNames.size(); ++i) glGetIntegerv(kNames[i], &saved_[i]);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
  }
  ~ScopedTightPacking() {
    for (std::size_t i = 0; i < kNames.size(); ++i) glPixelStorei(kNames[i], saved_[i]);
  }
  ScopedTightPacking(const ScopedTightPacking&) = delete;
  ScopedTightPacking& operator=(const ScopedTightPacking&) = delete;

 private:
  static constexpr std::array<GLenum, 4> kNames{GL_PACK_ALIGNMENT, GL_PACK_ROW_LENGTH, GL_PACK_SKIP_ROWS,
                                                GL_PACK_SKIP_PIXELS};
  std::array<GLint, 4> saved_{};
};

// The unpacking counterpart: tight rows from client memory, whatever buffer
// or row layout the host left set.
class ScopedTightUnpacking {
 public:
  ScopedTightUnpacking() {
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &buffer_);
    for (std::size_t i = 0; i < kNames.size(); ++i) glGetIntegerv(kNames[i], &saved_[i]);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
    glPixelStorei(GL_UNPACK_SKIP_IMAGES, 0);
  }
  ~ScopedTightUnpacking() {
    for (std::size_t i = 0; i < kNames.size(); ++i) glPixelStorei(kNames[i], saved_[i]);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(buffer_));
  }
  ScopedTightUnpacking(const ScopedTightUnpacking&) = delete;
  ScopedTightUnpacking& operator=(const ScopedTightUnpacking&) = delete;

 private:
  static constexpr std::array<GLenum, 6> kNames{GL_UNPACK_ALIGNMENT,    GL_UNPACK_ROW_LENGTH,
                                                GL_UNPACK_SKIP_ROWS,    GL_UNPACK_SKIP_PIXELS,
                                                GL_UNPACK_IMAGE_HEIGHT, GL_UNPACK_SKIP_IMAGES};
  std::array<GLint, 6> saved_{};
  GLint buffer_ = 0;
};

}  // namespace

BlobFX::BlobSource BlobFX::SelectBlobSource(fxparams::BlobSource option, fxparams::Scope scope) {
  using Option = fxparams::BlobSource;
  constexpr int kRed = 0, kAlpha = 3;
  // Full frame: the mask is 1 everywhere, Person falls back to Motion.
  if (option == Option::kPerson && scope == fxparams::Scope::kFullFrame) option = Option::kMotion;
  switch (option) {
    case Option::kBright:
      return {BlobField::kMask, kAlpha};
    case Option::kPerson:
      return {BlobField::kMask, kRed};
    case Option::kForeground:
      return {BlobField::kForeground, kRed};
    case Option::kMotion:
    default:
      return {BlobField::kMotion, kRed};
  }
}

BlobFX::BlobSettings BlobFX::ReadBlobSettings(const fxparams::ParamValues& values) {
  using fxparams::ParamId;
  BlobSettings s;
  s.source = SelectBlobSource(values.OptionAs<fxparams::BlobSource>(ParamId::kBlobSource),
                              values.OptionAs<fxparams::Scope>(ParamId::kScope));
  s.threshold = values[ParamId::kThreshold];
  s.limit = BlobLimit(values[ParamId::kMaxBlobs]);
  s.smooth = values[ParamId::kBlobSmooth];
  s.size = values[ParamId::kSize];
  s.line = values[ParamId::kLine];
  s.labels = values[ParamId::kLabels] >= 0.5f;
  return s;
}

FFResult BlobFX::Init() {
  osc_.ConfigureFromEnvironment();
  return FXBase::Init();
}

void BlobFX::ReadEffectSettings(const fxparams::ParamValues& values) { settings_ = ReadBlobSettings(values); }

void BlobFX::OnFieldsReady(const fxpipe::FrameFields& fields) {
  const int width = fxpipe::kAnalysisWidth;
  const int height = fields.height;
  if (width < 1 || height < 1) return;

  const BlobSettings& settings = settings_;
  const BlobSource& source = settings.source;
  GLint savedPackBuffer = 0;
  glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &savedPackBuffer);

  // Exactly one tracking update per call: on new detections when a read
  // was collected, otherwise on the last ones again.
  const std::int32_t frame = frameNumber_++;
  const double now = GetHostTime();
  const double clock = clock_.Next(now, platform::MonotonicSeconds());
  // Foreground chosen anew: the people of its last use are gone.
  const bool wasPeople = showPeople_;
  showPeople_ = source.field == BlobField::kForeground;
  if (showPeople_ && !wasPeople) {
    people_.Cut();
    peopleTime_ = -1.0;
  }
  restartForeground_ = false;
  const BlobField collecting = pendingField_;
  const bool tracked = pendingFence_ && CollectPendingRead(settings);
  // The people tracker moves only on new data (its times are input times);
  // the blob tracker runs once per frame whatever the source.
  if (!(tracked && collecting != BlobField::kForeground) && !showPeople_)
    UpdateTracks(lastDetections_, settings);
  // Nothing goes out before the first read-back: until then the tracks
  // describe no input frame.
  if (tracksStamped_) osc_.SendFrame({frame, tracksFrame_, now, tracksTime_}, ShownTracks());

  if (!pendingFence_) {
    ffglex::RenderTarget* field = source.field == BlobField::kMotion       ? fields.motion
                                  : source.field == BlobField::kForeground ? fields.foreground
                                                                           : fields.mask;
    // The foreground is drawn at a size of its own (foreground.h).
    const bool foreground = source.field == BlobField::kForeground;
    if (field && IssueRead(*field, foreground ? fxpipe::ForegroundModel::FieldWidth() : width,
                           foreground ? fxpipe::ForegroundModel::FieldHeight(height) : height, source)) {
      pendingFrame_ = frame;
      pendingTime_ = now;
      pendingClock_ = clock;
    }
  }
  glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(savedPackBuffer));
}

bool BlobFX::ForegroundFieldWanted() const {
  return settings_.source.field == BlobField::kForeground && !restartForeground_;
}

bool BlobFX::MotionFieldWanted() const {
  return FXBase::MotionFieldWanted() || settings_.source.field == BlobField::kMotion;
}

bool BlobFX::CollectPendingRead(const BlobSettings& settings) {
  const GLenum status =
      fencePoll_ ? fencePoll_(pendingFence_) : glClientWaitSync(pendingFence_, GL_SYNC_FLUSH_COMMANDS_BIT, 0);
  const bool done = status == GL_ALREADY_SIGNALED || status == GL_CONDITION_SATISFIED;
  if (!done && status != GL_WAIT_FAILED) return false;  // still in flight: poll again next frame

  // Finished or failed: either way no read is in flight any more.
  glDeleteSync(pendingFence_);
  pendingFence_ = nullptr;
  if (!done) return false;  // the data of a failed wait is lost

  const std::size_t floats =
      static_cast<std::size_t>(pendingWidth_) * static_cast<std::size_t>(pendingHeight_) * 4;
  const std::int64_t bytes = static_cast<std::int64_t>(floats * sizeof(float));
  if (bytes <= 0 || bytes > packBufferSize_) return false;
  glBindBuffer(GL_PIXEL_PACK_BUFFER, packBuffer_);
  const void* mapped =
      glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(bytes), GL_MAP_READ_BIT);
  if (!mapped) return false;
  readback_.resize(floats);
  std::memcpy(readback_.data(), mapped, static_cast<std::size_t>(bytes));
  // False means the store was lost while mapped: what was copied is not the field.
  if (glUnmapBuffer(GL_PIXEL_PACK_BUFFER) != GL_TRUE) return false;

  tracksFrame_ = pendingFrame_;
  tracksTime_ = pendingTime_;
  tracksClock_ = pendingClock_;
  tracksStamped_ = true;
  if (pendingField_ == BlobField::kForeground)
    TrackPeople(pendingWidth_, pendingHeight_, settings);
  else
    DetectBlobs(pendingWidth_, pendingHeight_, pendingChannel_, settings);
  return true;
}

bool BlobFX::IssueRead(ffglex::RenderTarget& field, int width, int height, const BlobSource& source) {
  // The field is drawn at width x height; anything else has nothing to read.
  if (!field.Exists() || field.GetWidth() != width || field.GetHeight() != height) return false;
  if (!packBuffer_) glGenBuffers(1, &packBuffer_);
  if (!packBuffer_) return false;
  glBindBuffer(GL_PIXEL_PACK_BUFFER, packBuffer_);
  const std::int64_t size = static_cast<std::int64_t>(width) * static_cast<std::int64_t>(height) * 16;
  if (size != packBufferSize_) {
    glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(size), nullptr, GL_STREAM_READ);
    packBufferSize_ = size;
  }
  {
    ffglex::ScopedFBOBinding framebuffer(field.GetFBO());
    ScopedTightPacking packing;
    glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, nullptr);
  }
  pendingFence_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  if (!pendingFence_) return false;  // no fence, no read: the next frame issues one again
  pendingWidth_ = width;
  pendingHeight_ = height;
  pendingChannel_ = source.channel;
  pendingField_ = source.field;
  return true;
}

void BlobFX::DetectBlobs(int width, int height, int channel, const BlobSettings& settings) {
  detector_.Detect(readback_, width, height, channel, settings.threshold, settings.limit, lastDetections_);
  UpdateTracks(lastDetections_, settings);
}

void BlobFX::TrackPeople(int width, int height, const BlobSettings& settings) {
  // The first update, or one after a long pause, counts as one frame at 25 per second.
  const double since = tracksClock_ - peopleTime_;
  const float dt = peopleTime_ >= 0.0 && since > 0.0 && since < 1.0 ? static_cast<float>(since) : 0.04f;
  peopleTime_ = tracksClock_;
  people_.Hints(dt, peopleHints_);
  peopleDetector_.Detect(readback_, width, height, peopleHints_, people_.Sizes(), peopleDetections_);
  // Most of the picture foreground at once is a cut to another shot: the
  // people and the view of the last shot end, the model starts again.
  if (peopleDetector_.ForegroundShare() > kCutShare) {
    people_.Cut();
    peopleDetections_.clear();
    restartForeground_ = true;
  }
  people_.Update(peopleDetections_, dt, static_cast<float>(width) / static_cast<float>(height),
                 settings.limit);
}

const std::vector<BlobTrack>& BlobFX::ShownTracks() const {
  return showPeople_ ? people_.Shown() : tracker_.Tracks();
}

void BlobFX::UpdateTracks(std::span<const BlobDetection> detections, const BlobSettings& settings) {
  tracker_.Update(detections, settings.smooth, tracksClock_);
}

void BlobFX::SetEffectUniforms() {
  ffglex::FFGLShader& shader = EffectProgram();
  if (!shader.IsReady()) return;
  const BlobUniforms u = TrackUniforms(ShownTracks());
  // A program without these uniforms gives -1, which GL ignores.
  glUniform4fv(shader.Location("blobBox"), kMaxTracks, u.boxes.data());
  glUniform4fv(shader.Location("blobInfo"), kMaxTracks, u.infos.data());
  glUniform1i(shader.Location("blobCount"), u.count);

  // The blobs' reach per tile. Without the texture the shader tries every
  // blob at every pixel (blobTileSize 0), which draws the same picture.
  const EffectPassSize& pass = EffectPassSizeOfFrame();
  const BlobTileGeometry geometry{pass.width,     pass.height,    pass.outputHeight,
                                  settings_.size, settings_.line, settings_.labels};
  BlobTileMasks(u.boxes, u.count, geometry, tileMasks_);
  const int across = BlobTilesAcross(geometry), down = BlobTilesDown(geometry);
  if (!tileTexture_) glGenTextures(1, &tileTexture_);
  tileBound_ = tileTexture_ != 0;
  if (tileBound_) {
    glActiveTexture(GL_TEXTURE0 + kTileUnit);
    glBindTexture(GL_TEXTURE_2D, tileTexture_);
    ScopedTightUnpacking unpacking;
    if (across != tileAcross_ || down != tileDown_) {
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_R32UI, across, down, 0, GL_RED_INTEGER, GL_UNSIGNED_INT,
                   tileMasks_.data());
      tileAcross_ = across;
      tileDown_ = down;
    } else {
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, across, down, GL_RED_INTEGER, GL_UNSIGNED_INT,
                      tileMasks_.data());
    }
    glActiveTexture(GL_TEXTURE0);
  }
  glUniform1i(shader.Location("blobTiles"), static_cast<GLint>(kTileUnit));
  glUniform1i(shader.Location("blobTileSize"), tileBound_ ? kBlobTileSize : 0);
}

void BlobFX::OnEffectDrawn() {
  if (!tileBound_) return;
  glActiveTexture(GL_TEXTURE0 + kTileUnit);
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
  tileBound_ = false;
}

void BlobFX::Clean() {
  if (pendingFence_) glDeleteSync(pendingFence_);
  pendingFence_ = nullptr;
  if (packBuffer_) glDeleteBuffers(1, &packBuffer_);
  packBuffer_ = 0;
  packBufferSize_ = 0;
  if (tileTexture_) glDeleteTextures(1, &tileTexture_);
  tileTexture_ = 0;
  tileAcross_ = tileDown_ = 0;
  tileBound_ = false;
  FXBase::Clean();
}
