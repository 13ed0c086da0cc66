// A child process started from an argument vector (posix_spawnp, never a
// shell), with its standard input and/or output connected to pipes of ours.
// Its standard error is ours. Nothing the arguments contain can change which
// program runs or what else it does: each argument reaches the program as is.
//
// Our ends of the pipes are close-on-exec, so a second child never inherits
// the first one's pipes (an encoder would otherwise wait for an end of input
// that a decoder still holds open). Writing to a child that has died is a
// failed write, not a SIGPIPE that ends us; the child starts with SIGPIPE at
// its default whatever our disposition.
//
// Every child runs in a process group of its own: a Ctrl-C at the terminal
// reaches only us, and we decide how the children end (an encoder is closed
// properly, not interrupted halfway).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace qelrender {

class Subprocess {
 public:
  struct Pipes {
    bool input = false;   // we write the child's standard input
    bool output = false;  // we read the child's standard output
  };

  // Starts argv[0] (looked up in PATH when it has no '/'). Null with the
  // reason in *error when it cannot be started (e.g. "ffmpeg: not found").
  static std::unique_ptr<Subprocess> Start(const std::vector<std::string>& argv, Pipes pipes,
                                           std::string* error);

  // Closes our pipe ends and waits for the child if nobody did.
  ~Subprocess();
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  // Writes everything; false when the child stopped reading or on error.
  bool WriteAll(const void* data, std::size_t size);
  // Reads up to `size` bytes, retrying short reads until `size` bytes or the
  // end of output. Returns the number read (less than size only at the end),
  // or -1 on a read error.
  long ReadFull(void* data, std::size_t size);
  // Reads the rest of the child's output.
  std::string ReadAll();

  // Ends our side of a pipe: the child sees the end of its input, or a broken
  // pipe when it writes more output.
  void CloseInput();
  void CloseOutput();

  // Closes both pipes and waits for the child. True when it exited with
  // status 0; otherwise *description says how it ended ("exited with status 1").
  bool Wait(std::string* description = nullptr);
  // Ends the child at once (SIGKILL: it prints nothing about the pipes it
  // loses) and waits for it.
  void Terminate();

  pid_t Pid() const { return pid_; }

  // Kills every child that has not been waited for; async-signal-safe.
  static void KillAllNow();

 private:
  Subprocess() = default;
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  bool waited_ = false;
  int status_ = 0;
};

}  // namespace qelrender
