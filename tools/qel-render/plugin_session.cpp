/*
 * Brings up the GL context and the plugin, then the surfaces its frames pass through, and shuts
 * the plugin down again. Open must succeed before CreateTargets, and the accessors dereference
 * what these two have made. Each step returns at the first failure, leaving what was already built
 * in the members for Close and the destructor.
 */
#include "plugin_session.h"

namespace qelrender {
namespace {

// Gives 2048 for 1920 and 1024 for 1024; zero or less gives 1. The value must not exceed 2^30, the
// largest power of two an int holds.
int NextPowerOfTwo(int value) {
  int p = 1;
  while (p < value) p <<= 1;
  return p;
}

}  // namespace

Status PluginSession::Open(const std::string& path) {
  std::string error;
  context_ = qelhost::GlContext::Create(&error);
  if (!context_) return Status::Failure("cannot create an OpenGL 4.1 context: " + error);
  host_ = qelhost::PluginHost::Load(path, &error);
  if (!host_) return Status::Failure(error);
  if (host_->Initialise() != ffgl::kSuccess) return Status::Failure("the plugin failed to initialise");
  description_ = host_->Info();
  if (!description_) return Status::Failure("the plugin gave no information record");
  if (description_->type != ffgl::kEffect) {
    return Status::Failure(description_->name + " is not an effect (type " +
                           std::to_string(description_->type) + ")");
  }
  return {};
}

Status PluginSession::CreateTargets(int width, int height, bool pad) {
  std::string error;
  target_ = qelhost::HostFramebuffer::Create(width, height, &error);
  if (!target_) return Status::Failure("host framebuffer: " + error);
  const int hardwareWidth = pad ? NextPowerOfTwo(width) : width;
  const int hardwareHeight = pad ? NextPowerOfTwo(height) : height;
  input_ = qelhost::InputTexture::Create(width, height, hardwareWidth, hardwareHeight, &error);
  if (!input_) return Status::Failure("input texture: " + error);
  return {};
}

Status PluginSession::Violations() const {
  if (!host_ || host_->ContractViolations().empty()) return {};
  return Status::Failure("the plugin broke the context state contract:", host_->ViolationReport());
}

Status PluginSession::Close() {
  if (!host_) return {};
  Status status;
  if (host_->Deinitialise() != ffgl::kSuccess) status.Then(Status::Failure("de-initialisation failed"));
  // Read after de-initialising, so that breaches made during that call are reported too.
  return status.Then(Violations());
}

}  // namespace qelrender
