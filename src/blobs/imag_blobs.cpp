#include "blobs/imag_blobs.h"

#include "glsl/kBlobsBody.h"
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
  using ffglqs::ParamBool;
  using ffglqs::ParamOption;
  using ffglqs::ParamRange;

  EnableMotionField();
  AddParam(ParamOption::Create("Blob_Source", {"Motion", "Bright", "Person", "Foreground"}, 1));
  AddParam(ParamRange::Create("Threshold", 0.6f, {0.02f, 0.98f}));
  AddParam(ParamRange::Create("Max_Blobs", 8.0f, {1.0f, 16.0f}));
  AddParam(ParamRange::Create("Blob_Smooth", 0.5f, {0.0f, 1.0f}));
  AddParam(ParamOption::Create("Style", {"Circle", "Crosshair", "Box", "Bars"}, 0));
  AddParam(ParamOption::Create("Fill", {"None", "Halftone", "Solid", "Mix"}, 3));
  AddParam(ParamRange::Create("Size", 1.2f, {0.3f, 3.0f}));
  AddParam(ParamRange::Create("Line", 1.5f, {0.5f, 6.0f}));
  AddParam(ParamBool::Create("Labels", true));
  AddParam(ParamRange::Create("Hue", 0.6f, {0.0f, 1.0f}));
  AddParam(ParamRange::Create("Motion_Sens", 0.6f, {0.0f, 1.0f}));
  AddParam(ParamRange::Create("Motion_Decay", 0.92f, {0.0f, 0.99f}));
  AddParam(ParamRange::Create("Volume_3D", 0.0f, {0.0f, 1.0f}));
  AddParam(ParamRange::Create("Mix", 1.0f, {0.0f, 1.0f}));
  SetupEffect(kBlobsBody, /*make3D=*/true, /*defaultDebrisMaterial=*/0, /*scopeMaskSelector=*/2);
}
