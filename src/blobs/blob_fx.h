// BlobFX: the blob layer between the framework and the concrete effect. It
// reads an analysis field back from the GPU, finds blobs in it and tracks
// them, and hands the tracks to the effect shader. It has no constructor of
// its own: its members start from their initialisers.
//
// Read-back. Every frame, once the analysis fields are drawn, the chosen
// field is copied into a pixel-pack buffer behind a fence; a later frame
// polls the fence with a zero time-out and, once it has signalled, maps the
// buffer, copies the floats out and detects blobs in them. The render thread
// never waits for the GPU: while the GPU keeps up the blobs lag the picture
// by one frame, and each frame whose poll finds the copy unfinished adds one.
// Exactly one tracking update runs per frame with allocated fields, on the
// new detections or, without new data, on the last ones again; its tracks
// then go out over OSC when that is switched on (blob_osc.h); the targets are
// read when the instance is made, never in a frame.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "blobs/blob_detection.h"
#include "blobs/blob_tiles.h"
#include "blobs/blob_tracking.h"
#include "data_out/blob_osc.h"
#include "host/fx_base.h"
#include "people/people_tracking.h"
#include "sdk/gl.h"

class BlobFX : public FXBase {
 public:
  ~BlobFX() override = default;

  // The field and channel the blobs are found in.
  enum class BlobField { kMotion, kMask, kForeground };
  struct BlobSource {
    BlobField field = BlobField::kMotion;
    int channel = 0;  // 0 red, 3 alpha
    bool operator==(const BlobSource&) const = default;
  };
  // The blob source option: Motion reads the motion history (motion field
  // r), Bright the luma (mask field a), Person the mask (mask field r),
  // Foreground the foreground against the background model (foreground
  // field r; its knobs are the motion sensitivity and decay, see
  // src/pipeline/foreground.cpp). With the whole-frame scope the mask is 1
  // everywhere, so Person falls back to Motion.
  static BlobSource SelectBlobSource(fxparams::BlobSource option, fxparams::Scope scope);

  // The blob layer's settings of one frame.
  struct BlobSettings {
    BlobSource source;
    float threshold = 0.0f;  // what counts as on in the field (blob_detection.h)
    int limit = 1;           // blobs, or people, kept
    float smooth = 0.0f;     // box smoothing of the blob tracks (blob_tracking.h)
    float size = 1.2f;       // the overlay's reach (blob_tiles.h): Size, Line, Labels
    float line = 1.5f;
    bool labels = true;
  };
  static BlobSettings ReadBlobSettings(const fxparams::ParamValues& values);

 protected:
  // GL initialisation: reads the blob data's targets, then the framework's.
  FFResult Init() override;
  // GL clean-up: drops the read in flight and the pack buffer, then the
  // framework's resources. Tracks and detections are kept.
  void Clean() override;
  // The frame's blob settings, kept for the hooks of the frame.
  void ReadEffectSettings(const fxparams::ParamValues& values) override;
  // Uploads blobBox, blobInfo and blobCount to the effect program in use,
  // and the blobs' reach per tile (blob_tiles.h) on its own texture unit.
  void SetEffectUniforms() override;
  // Unbinds the tile texture.
  void OnEffectDrawn() override;
  // Collects a finished read, detects and tracks, and issues the next read.
  void OnFieldsReady(const fxpipe::FrameFields& fields) override;
  // The foreground field is computed only while it is the blob source.
  bool ForegroundFieldWanted() const override;
  // The motion field is read back while it is the blob source.
  bool MotionFieldWanted() const override;

  // Detects blobs in the read-back data of a width x height field, stores
  // them as the last detections and runs the tracking update on them.
  void DetectBlobs(int width, int height, int channel, const BlobSettings& settings);
  // One tracking update with the box smoothing of the settings, at the
  // input time of the last read collected.
  void UpdateTracks(std::span<const BlobDetection> detections, const BlobSettings& settings);

  // Replaces the zero-time-out fence poll (glClientWaitSync); null restores
  // it. Lets a test hold a read in flight on a GPU that is always done.
  void SetFencePoll(std::function<GLenum(GLsync)> poll) { fencePoll_ = std::move(poll); }

  // The tracks shown and sent: the people of the Foreground source while it
  // is the source, the blob tracks otherwise.
  const std::vector<BlobTrack>& ShownTracks() const;
  // Finds and tracks people in the read-back foreground field.
  void TrackPeople(int width, int height, const BlobSettings& settings);

  // State, for the layers above and for tests.
  const std::vector<BlobTrack>& Tracks() const { return tracker_.Tracks(); }
  const std::vector<BlobDetection>& LastDetections() const { return lastDetections_; }
  const std::vector<float>& ReadbackData() const { return readback_; }
  GLuint PackBuffer() const { return packBuffer_; }
  std::int64_t PackBufferSize() const { return packBufferSize_; }
  GLsync PendingFence() const { return pendingFence_; }
  int PendingWidth() const { return pendingWidth_; }
  int PendingHeight() const { return pendingHeight_; }
  int PendingChannel() const { return pendingChannel_; }

 private:
  // Collects the read in flight when its fence has signalled; true when new
  // detections were made (and tracked).
  bool CollectPendingRead(const BlobSettings& settings);
  // Copies the field into the pack buffer behind a fence; false when no read
  // could be issued.
  bool IssueRead(ffglex::RenderTarget& field, int width, int height, const BlobSource& source);

  // This frame's settings (ReadEffectSettings).
  BlobSettings settings_ = ReadBlobSettings(fxparams::ParamValues());

  // Read-back.
  std::vector<float> readback_;  // W x H x RGBA of the last mapped read, rows bottom-up
  std::vector<BlobDetection> lastDetections_;
  GLuint packBuffer_ = 0;
  std::int64_t packBufferSize_ = 0;  // bytes of storage specified
  GLsync pendingFence_ = nullptr;    // null: no read in flight
  int pendingWidth_ = 0;
  int pendingHeight_ = 0;
  int pendingChannel_ = 0;
  BlobField pendingField_ = BlobField::kMotion;
  std::function<GLenum(GLsync)> fencePoll_;

  // Frame stamps: the instance counts its frames from 0; a read remembers
  // the frame (and host time) whose field it copies, and the tracks describe
  // the frame of the last read collected.
  std::int32_t frameNumber_ = 0;
  std::int32_t pendingFrame_ = 0;
  double pendingTime_ = 0;
  double pendingClock_ = 0;  // the trackers' time of that frame (TrackerClock)
  std::int32_t tracksFrame_ = 0;
  double tracksTime_ = 0;
  double tracksClock_ = 0;
  TrackerClock clock_;
  bool tracksStamped_ = false;  // a read has been collected: the tracks describe an input frame

  // Detection and tracking.
  BlobDetector detector_;
  BlobTracker tracker_;
  // People, for the Foreground source: detection guided by where the tracks
  // expect to be, and their tracker. Updated only on new read-backs, with the
  // host time between the input frames.
  PeopleDetector peopleDetector_;
  PeopleTracker people_;
  std::vector<PersonHint> peopleHints_;
  std::vector<PersonDetection> peopleDetections_;
  double peopleTime_ = -1.0;  // trackers' time of the input frame of the last update
  bool showPeople_ = false;   // Foreground is this frame's source
  // A cut to another shot was seen: the next frame goes without the
  // foreground, so that its model starts again on the new shot.
  bool restartForeground_ = false;

  // The overlay's reach per tile, uploaded for each effect pass (R32UI).
  static constexpr GLuint kTileUnit = 6;
  GLuint tileTexture_ = 0;
  int tileAcross_ = 0;
  int tileDown_ = 0;
  bool tileBound_ = false;
  std::vector<std::uint32_t> tileMasks_;

  // The tracks out over OSC, when the user asks for it (blob_osc.h).
  BlobOscSender osc_;
};
