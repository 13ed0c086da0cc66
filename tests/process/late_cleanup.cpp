// A host that keeps its plugin instances in an object of its own, destroyed
// at process exit after the plugin library's static objects (the library was
// loaded later, so its destructors run first). Its clean-up then reaches the
// plugin late: de-instantiate and de-initialise must still succeed, release
// every GL object the plugin made and leave no GL error; afterwards the
// library is unloaded, and a leak checker (valgrind, or LeakSanitizer in the
// asan preset) finds nothing of the plugin's left behind.
//
//   qel_late_cleanup [--deinitialise-first]
// Exit status 0 when the late clean-up was clean, 1 when it was not (with the
// reasons on stderr), 2 when the set-up failed.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qelhost/demo_clip.h"
#include "qelhost/gl_context.h"
#include "qelhost/host_framebuffer.h"
#include "qelhost/input_texture.h"
#include "qelhost/plugin_host.h"

namespace {

constexpr int kWidth = 32;
constexpr int kHeight = 18;

class LateHost {
 public:
  // The GL context comes first, before main: whatever the GL library
  // registers for process exit then runs after this object's destructor.
  LateHost() { context_ = qelhost::GlContext::Create(&error_); }

  ~LateHost() {
    if (!ready_) return;
    std::vector<std::string> faults;
    auto deinstantiateAll = [&] {
      for (FFInstanceID instance : instances_)
        if (host_->Deinstantiate(instance) != ffgl::kSuccess) faults.push_back("late de-instantiate failed");
    };
    if (!deinitialiseFirst_) deinstantiateAll();
    if (host_->Deinitialise() != ffgl::kSuccess) faults.push_back("late de-initialise failed");
    if (deinitialiseFirst_) deinstantiateAll();
    for (const std::string& violation : host_->ContractViolations()) faults.push_back(violation);
    for (const std::string& object : PluginObjectsAlive()) faults.push_back(object + " of the plugin still alive");

    input_.reset();
    framebuffer_.reset();
    host_.reset();  // unloads the library
    for (const std::string& fault : faults) std::fprintf(stderr, "late clean-up: %s\n", fault.c_str());
    std::fflush(stderr);
    if (!faults.empty()) std::_Exit(1);
    std::printf("late clean-up: clean\n");
    std::fflush(stdout);
  }

  // Loads the plugin, makes two instances that share the process-wide state
  // (program cache, texture pool) and renders a few frames with each.
  int Run(bool deinitialiseFirst) {
    deinitialiseFirst_ = deinitialiseFirst;
    if (!context_) return SetupFailed("no GL context: " + error_);
    host_ = qelhost::PluginHost::Load(QEL_PLUGIN_PATH, &error_);
    if (!host_ || host_->Initialise() != ffgl::kSuccess) return SetupFailed("cannot load the plugin: " + error_);
    framebuffer_ = qelhost::HostFramebuffer::Create(kWidth, kHeight, &error_);
    input_ = qelhost::InputTexture::Create(kWidth, kHeight, 0, 0, &error_);
    if (!framebuffer_ || !input_) return SetupFailed(error_);
    framebuffer_->Bind();

    // Reduced scale (a pooled image) and debris on the person (pooled effect
    // image, debris programs): every kind of shared state is in use.
    const std::vector<std::vector<std::pair<FFUInt32, float>>> settings = {{{24, 3.0f}},
                                                                           {{21, 1.0f}, {18, 2.0f}, {15, 1.0f}}};
    const qelhost::DemoClip clip;
    for (const auto& set : settings) {
      FFInstanceID instance = host_->Instantiate(framebuffer_->Viewport());
      if (!instance) return SetupFailed("instantiate failed");
      instances_.push_back(instance);
      for (const auto& [index, value] : set) host_->SetParameter(instance, index, value);
      for (int n = 0; n < 3; ++n) {
        input_->Upload(clip.Render(n, kWidth, kHeight));
        host_->SetTime(instance, n / qelhost::DemoClip::kFramesPerSecond);
        if (host_->ProcessFrame(instance, *framebuffer_, input_.get()) != ffgl::kSuccess)
          return SetupFailed("frame failed");
      }
    }
    if (!host_->ContractViolations().empty()) return SetupFailed(host_->ViolationReport());
    ready_ = true;
    return 0;  // the instances stay alive until this object is destroyed at exit
  }

 private:
  int SetupFailed(const std::string& why) {
    std::fprintf(stderr, "late clean-up set-up: %s\n", why.c_str());
    return 2;
  }

  // GL names the plugin may have made that still name objects. The host's
  // own framebuffer and textures are left out; the plugin's names are small.
  std::vector<std::string> PluginObjectsAlive() const {
    std::vector<std::string> alive;
    const GLuint hostTextures[] = {framebuffer_->ColourTexture(), input_->Handle()};
    for (GLuint name = 1; name < 1024; ++name) {
      const bool hostTexture = name == hostTextures[0] || name == hostTextures[1];
      if (glIsProgram(name)) alive.push_back("program " + std::to_string(name));
      if (!hostTexture && glIsTexture(name)) alive.push_back("texture " + std::to_string(name));
      if (name != framebuffer_->Framebuffer() && glIsFramebuffer(name))
        alive.push_back("framebuffer " + std::to_string(name));
      if (glIsBuffer(name)) alive.push_back("buffer " + std::to_string(name));
      if (glIsVertexArray(name)) alive.push_back("vertex array " + std::to_string(name));
      if (glIsQuery(name)) alive.push_back("query " + std::to_string(name));
    }
    if (glGetError() != GL_NO_ERROR) alive.push_back("a pending GL error");
    return alive;
  }

  std::string error_;
  std::unique_ptr<qelhost::GlContext> context_;
  std::unique_ptr<qelhost::PluginHost> host_;
  std::unique_ptr<qelhost::HostFramebuffer> framebuffer_;
  std::unique_ptr<qelhost::InputTexture> input_;
  std::vector<FFInstanceID> instances_;
  bool deinitialiseFirst_ = false;
  bool ready_ = false;
};

LateHost gHost;

}  // namespace

int main(int argc, char** argv) {
  const bool deinitialiseFirst = argc > 1 && std::strcmp(argv[1], "--deinitialise-first") == 0;
  return gHost.Run(deinitialiseFirst);
}
