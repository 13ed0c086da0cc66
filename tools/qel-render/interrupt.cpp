#include "interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "subprocess.h"

namespace qelrender::interrupt {
namespace {

constexpr int kMaxFiles = 256;
std::atomic<int> signals{0};
// Paths as C strings, owned here (never freed: a handler may be reading one).
std::atomic<const char*> partialFiles[kMaxFiles];
// Copies of paths no longer partial, kept here for the same reason.
std::atomic<const char*> finishedFiles[kMaxFiles];

void OnSignal(int) {
  if (signals.fetch_add(1) == 0) {
    // The same Ctrl-C may have ended the reader of our standard output (a
    // pipe into tee): the paths printed while closing must not kill us.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, nullptr);
    return;
  }
  // Second signal: only async-signal-safe calls from here on.
  Subprocess::KillAllNow();
  for (auto& slot : partialFiles) {
    if (const char* path = slot.load()) ::unlink(path);
  }
  static const char kMessage[] = "\nqel-render: stopped at once; unfinished videos removed\n";
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  ::_exit(kExitInterrupted);
}

}  // namespace

void Install() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool Requested() { return signals.load() > 0; }

void AddPartialFile(const std::string& path) {
  for (auto& slot : partialFiles) {
    if (slot.load() == nullptr) {
      slot.store(::strdup(path.c_str()));
      return;
    }
  }
}

void RemovePartialFile(const std::string& path) {
  for (auto& slot : partialFiles) {
    const char* held = slot.load();
    if (!held || path != held) continue;
    slot.store(nullptr);
    for (auto& kept : finishedFiles) {
      const char* none = nullptr;
      if (kept.compare_exchange_strong(none, held)) break;
    }
  }
}

}  // namespace qelrender::interrupt
