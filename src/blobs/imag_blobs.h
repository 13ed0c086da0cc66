// IMAG_Blobs: finds blobs of movement, brightness or body and draws an
// overlay on them. Adds no data; only its constructor.
#pragma once

#include "blobs/blob_fx.h"

class IMAG_Blobs : public BlobFX {
 public:
  IMAG_Blobs();
};
