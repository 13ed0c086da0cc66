#include "host/fx_base.h"

#include <algorithm>

#include "debris/debris_material.h"
#include "platform/platform.h"
#include "sdk/program_binaries.h"
#include "shaders/effect_assembly.h"

namespace {

// Linked programs are kept in "programs" in the plugin's folder under the
// documents folder (sdk/program_binaries.h), made when first written to.
void UseProgramCacheFolder() {
  const std::vector<std::string> folders = platform::PluginFolders();
  ffglex::SetProgramBinaryFolder(folders.empty() ? std::string()
                                                 : folders.front() + "programs" + platform::kPathSeparator);
}

}  // namespace

FXBase::FXBase() {
  DeferMainShader();  // the schedule compiles it (Init)
  // The options' names, for the effect body and the common library.
  AddFragmentDeclarations(fxparams::OptionConstantsGlsl());
  paramIndex_.fill(-1);
  SetMinInputs(1);
  SetMaxInputs(1);
}

void FXBase::SetupEffect(const std::string& effectBody, bool make3D, int defaultDebrisMaterial,
                         int scopeMaskSelector) {
  defaultDebrisMaterial_ = std::clamp(defaultDebrisMaterial, 0, fxdebris::kMaterialCount - 1);

  // The framework's parameters after the effect's own; display names for all.
  // The scope starts on the whole frame for selector 2, on the person otherwise.
  const fxparams::Scope scope = scopeMaskSelector == fxparams::kSelectorFullFrameAlpha
                                    ? fxparams::Scope::kFullFrame
                                    : fxparams::Scope::kPerson;
  for (fxparams::ParamId id : fxparams::FrameworkParams(make3D))
    AddParam(id == fxparams::ParamId::kScope ? fxparams::MakeParam(id, fxparams::OptionValue(scope))
                                             : fxparams::MakeParam(id));
  paramIndex_.fill(-1);
  for (FFUInt32 i = 0; i < GetNumParams(); ++i) {
    const std::string& name = ParamAt(i)->GetName();
    SetParamDisplayName(i, fxparams::DisplayName(name));
    if (const fxparams::ParamRow* row = fxparams::FindRow(name))
      paramIndex_[static_cast<std::size_t>(row->id)] = static_cast<int>(i);
  }

  // Whether the body reads the motion field (directly or through motionAt).
  effectReadsMotion_ = effectBody.find("motion") != std::string::npos;
  // And the body field (directly, or through the helpers that read it).
  effectReadsBody_ = false;
  for (const char* name : {"physField", "bodyVel", "inertiaD", "inertiaP"})
    effectReadsBody_ = effectReadsBody_ || effectBody.find(name) != std::string::npos;
  // The effect body becomes the main fragment source.
  AssembledEffect assembled = AssembleEffectSource(effectBody, make3D);
  genericInertia_ = assembled.genericInertia;
  make3D_ = assembled.make3D;
  SetFragmentShader(std::move(assembled.mainSource));
  // The same effect with the Studio 3D look compiled out, drawn while the
  // look is off: llvmpipe and some GPUs pay for a branch never taken.
  flatSource_ = make3D ? AssembleEffectSource(effectBody, false).mainSource : std::string();
}

fxparams::ParamValues FXBase::ReadParamValues() const {
  fxparams::ParamValues values;
  for (const fxparams::ParamRow& row : fxparams::Table()) {
    const int index = paramIndex_[static_cast<std::size_t>(row.id)];
    if (index >= 0) values.Set(row.id, ParamAt(static_cast<FFUInt32>(index))->GetValue());
  }
  return values;
}

// Hands every program to the schedule, in the order the frames after the
// first are likeliest to want them: the effect, the stabiliser and the
// output stretch, then the field passes (which every frame needs, and the
// first frame compiles anyway), the inertia low-pass and the foreground
// model, and last the debris. Nothing fails here: a program that fails to
// compile fails the frames that cannot do without it.
FFResult FXBase::Init() {
  UseProgramCacheFolder();
  schedule_.Clear();
  const std::string header = CreateFragmentHeader();
  if (!flatSource_.empty()) schedule_.Add(flatProgram_, GetVertexShader(), header + flatSource_);
  schedule_.Add(MainShader(), GetVertexShader(), header + GetFragmentShader());
  stabiliser_.Init(schedule_);
  routes_.Init(schedule_);
  fields_.Init(motionField_, genericInertia_, schedule_);
  schedule_.AddJob(
      &debris_, [this] { return debris_.PrepareStep(Quad()); }, [this] { return debris_.Prepared(); });
  schedule_.Start();
  // A driver that compiles in the background gets the debris programs now too.
  if (schedule_.Background()) debris_.StartPrograms(Quad());
  return ffgl::kSuccess;
}

void FXBase::Update() { mainUniformsSent_ = MainShader().IsReady(); }

void FXBase::Clean() {
  schedule_.Clear();
  flatProgram_.FreeGLResources();
  stabiliser_.Release();
  fields_.Release();
  routes_.Release();
  debris_.Release();
  diagnostics_.Release();
  effectProgram_ = nullptr;
}
