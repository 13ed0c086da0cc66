// One-time loading of the OpenGL entry points (GLEW), at the first instance
// creation of the process. A load that failed once stays failed: no instance
// can be created for the rest of the process.
#pragma once

#include <functional>

namespace ffglex {

enum class GLLoadState { NotTried, Loaded, Failed };

// Runs `load` the first time it is called and remembers its verdict.
class OnceLoader {
 public:
  explicit OnceLoader(std::function<bool()> load) : load_(std::move(load)) {}
  bool Ensure() {
    if (state_ == GLLoadState::NotTried) state_ = load_() ? GLLoadState::Loaded : GLLoadState::Failed;
    return state_ == GLLoadState::Loaded;
  }
  GLLoadState State() const { return state_; }

 private:
  std::function<bool()> load_;
  GLLoadState state_ = GLLoadState::NotTried;
};

// Loads the entry points with the GL context current on the calling thread.
// Counted as loaded when every entry point the plugin calls is present (under
// EGL on Linux GLEW loads them and then reports that it found no GLX display).
bool LoadGLEntryPointsOnce();

}  // namespace ffglex
