// The plugin as a host holds it: an OpenGL 4.1 context made first (so that
// every call, queries included, is checked against the context state
// contract), the library loaded and initialised, and the host's framebuffer
// and input texture that every frame goes through.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "qelhost/gl_context.h"
#include "qelhost/host_framebuffer.h"
#include "qelhost/input_texture.h"
#include "qelhost/plugin_host.h"
#include "status.h"

namespace qelrender {

class PluginSession {
 public:
  // Creates the context, loads the library and initialises the plugin,
  // which must describe itself as an effect.
  Status Open(const std::string& path);
  // True once the library is loaded (Close then de-initialises it).
  bool Loaded() const { return host_ != nullptr; }
  qelhost::PluginHost& Host() { return *host_; }
  const qelhost::PluginDescription& Description() const { return *description_; }

  // The framebuffer the plugin draws into and the texture the input frames
  // are uploaded to (allocated at power-of-two size with `pad`).
  Status CreateTargets(int width, int height, bool pad);
  qelhost::HostFramebuffer& Target() { return *target_; }
  qelhost::InputTexture& Input() { return *input_; }

  // The breaches of the context state contract so far, as a failure.
  Status Violations() const;
  // De-initialises the plugin (when loaded) and reports any breach.
  Status Close();

 private:
  // Destroyed from the bottom up: the framebuffer and the texture, then the
  // plugin (unloaded while its context is still there), then the context.
  std::unique_ptr<qelhost::GlContext> context_;
  std::unique_ptr<qelhost::PluginHost> host_;
  std::optional<qelhost::PluginDescription> description_;
  std::unique_ptr<qelhost::HostFramebuffer> target_;
  std::unique_ptr<qelhost::InputTexture> input_;
};

}  // namespace qelrender
