// BlobFX: the blob layer between the framework and the concrete effect. It
// reads an analysis field back from the GPU, finds blobs in it and tracks
// them, and hands the tracks to the effect shader. It has no constructor of
// its own: the concrete effect's constructor initialises its members.
#pragma once

#include "host/fx_base.h"

class BlobFX : public FXBase {
 public:
  ~BlobFX() override = default;
};
