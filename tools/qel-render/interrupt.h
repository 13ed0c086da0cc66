// Ctrl-C and SIGTERM during a render. The first signal only sets a flag: the
// render stops at the next frame boundary and closes its videos properly. A
// second one ends the process at once: the children are killed, the files
// still being written are removed and the exit status is 130.
#pragma once

#include <string>

namespace qelrender::interrupt {

constexpr int kExitInterrupted = 130;

// Installs the handlers for SIGINT and SIGTERM.
void Install();
// True once a first signal has arrived.
bool Requested();

// Files removed if a second signal comes while they are being written.
void AddPartialFile(const std::string& path);
void RemovePartialFile(const std::string& path);

}  // namespace qelrender::interrupt
