#include "blobs/imag_blobs.h"

#include "glsl/kBlobsBody.h"
#include "params/param_table.h"
#include "sdk/plugin.h"

namespace {

FFResult CreateInstance(CFFGLPlugin** instance) {
  *instance = new IMAG_Blobs();
  return ffgl::kSuccess;
}

// Identity and factory of the plugin, registered when the library is loaded.
const CFFGLPluginInfo kPluginInfo(CreateInstance, "QL13", "Qel Blobs", 2, 1, 1, 0, ffgl::kEffect, "", "");

}  // namespace

IMAG_Blobs::IMAG_Blobs() {
  EnableMotionField();
  for (fxparams::ParamId id : fxparams::BlobEffectParams()) DeclareParam(id);
  SetupEffect(kBlobsBody, /*make3D=*/true, /*defaultDebrisMaterial=*/0,
              /*scopeMaskSelector=*/fxparams::kSelectorFullFrameAlpha);
}
