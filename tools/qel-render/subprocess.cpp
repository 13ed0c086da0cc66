/*
 * Starts a child with posix_spawnp and owns our ends of its pipes until it has been waited for.
 * Start records the pid in a fixed table of atomics, Wait takes it out, and KillAllNow reads that
 * table from a signal handler. Terminate and the destructor both end in Wait, so the child is
 * reaped on those paths too. A caller that wants the output must read it before Wait, which closes
 * both pipes.
 */
#include "subprocess.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace qelrender {
namespace {

// The -1 makes a second call harmless; closing the old number again could hit an unrelated file
// that has since been given it.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Closes whatever ends it still holds, so an early return from Start leaks no descriptor.
struct PipePair {
  int read = -1;
  int write = -1;
  ~PipePair() {
    CloseFd(read);
    CloseFd(write);
  }
};

bool MakePipe(PipePair& pair) {
  int fds[2];
  // Setting close-on-exec as the pipe is made leaves no moment in which a child started by another
  // thread could inherit it.
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  pair.read = fds[0];
  pair.write = fds[1];
  return true;
}

// Children not yet waited for, for KillAllNow (a signal handler).
constexpr int kMaxChildren = 64;
// Zero marks a free slot. A fixed array of atomics needs no lock or allocation, neither of which a
// signal handler may use.
std::atomic<pid_t> liveChildren[kMaxChildren];

void AddChild(pid_t pid) {
  for (auto& slot : liveChildren) {
    // Set afresh for each slot, because a failed exchange overwrites it with the pid found there.
    pid_t empty = 0;
    if (slot.compare_exchange_strong(empty, pid)) return;
  }
}

void RemoveChild(pid_t pid) {
  for (auto& slot : liveChildren) {
    pid_t held = pid;
    if (slot.compare_exchange_strong(held, 0)) return;
  }
}

std::string DescribeStatus(int status) {
  // The test helper WaitForExitCode reads the number after this exact wording, so the two must
  // change together.
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("was ended by signal ") + ::strsignal(WTERMSIG(status));
  return "ended abnormally";
}

}  // namespace

std::unique_ptr<Subprocess> Subprocess::Start(const std::vector<std::string>& argv, Pipes pipes,
                                              std::string* error) {
  auto fail = [&](const std::string& text) -> std::unique_ptr<Subprocess> {
    if (error) *error = text;
    return nullptr;
  };
  if (argv.empty() || argv[0].empty()) return fail("no program to start");

  PipePair in, out;
  if ((pipes.input && !MakePipe(in)) || (pipes.output && !MakePipe(out))) {
    return fail(std::string("cannot create a pipe: ") + std::strerror(errno));
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // dup2 onto 0 and 1 clears close-on-exec on the copies only.
  if (pipes.input) posix_spawn_file_actions_adddup2(&actions, in.read, STDIN_FILENO);
  if (pipes.output) posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, 0);
  // Without these flags the signal defaults and the process group set above would be ignored.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers refer to the strings in argv, which outlive the spawn call; the cast only
  // satisfies its signature.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The spawn call returns the error number itself, so errno is not consulted.
  if (rc != 0) {
    if (rc == ENOENT) return fail(argv[0] + ": not found (is it installed and on PATH?)");
    return fail("cannot start " + argv[0] + ": " + std::strerror(rc));
  }

  AddChild(pid);
  std::unique_ptr<Subprocess> process(new Subprocess());
  process->pid_ = pid;
  // The child's ends are closed here (PipePair destructors); ours move over.
  std::swap(process->input_, in.write);
  // Each swap leaves -1 in the pair, so its destructor spares our end. Closing our copy of the
  // child's write end matters: while it was open, reading would never see the end of output.
  std::swap(process->output_, out.read);
  return process;
}

// Blocks until the child exits by itself; call Terminate first to end it at once.
Subprocess::~Subprocess() { Wait(nullptr); }

bool Subprocess::WriteAll(const void* data, std::size_t size) {
  // A child that died makes write() raise SIGPIPE, which would end this
  // process: the signal is held back while writing and the failure is
  // reported as EPIPE instead.
  sigset_t pipeSignal, previous, pending;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  sigpending(&pending);
  // A SIGPIPE that was pending before this call is not ours to consume.
  const bool alreadyPending = sigismember(&pending, SIGPIPE);

  const char* bytes = static_cast<const char*>(data);
  bool broken = false;
  while (size > 0 && input_ >= 0) {
    const ssize_t n = ::write(input_, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      broken = errno == EPIPE;
      break;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  // The blocked signal must be taken off the queue before the old mask returns, or it would be
  // delivered then.
  if (broken && !alreadyPending) {
    const timespec noWait{0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return size == 0;
}

long Subprocess::ReadFull(void* data, std::size_t size) {
  char* bytes = static_cast<char*>(data);
  std::size_t got = 0;
  while (got < size && output_ >= 0) {
    const ssize_t n = ::read(output_, bytes + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A read error gives -1 even when some bytes have already arrived.
      return -1;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<long>(got);
}

std::string Subprocess::ReadAll() {
  std::string text;
  char buffer[4096];
  for (;;) {
    const long n = ReadFull(buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // ReadFull comes up short only at the end: 5000 bytes arrive as 4096 and 904, and the second
    // block stops the loop.
    if (static_cast<std::size_t>(n) < sizeof buffer) break;
  }
  return text;
}

void Subprocess::CloseInput() { CloseFd(input_); }
void Subprocess::CloseOutput() { CloseFd(output_); }

bool Subprocess::Wait(std::string* description) {
  // Closing first avoids a deadlock: a child waiting for input sees its end, and one blocked on a
  // full output pipe gets an error.
  CloseInput();
  CloseOutput();
  if (!waited_ && pid_ > 0) {
    int status = 0;
    pid_t rc;
    do {
      rc = ::waitpid(pid_, &status, 0);
    } while (rc < 0 && errno == EINTR);
    // Set even if waitpid fails, so later calls answer from the stored status and do not wait
    // again.
    waited_ = true;
    status_ = rc == pid_ ? status : -1;
    RemoveChild(pid_);
  }
  const bool ok = waited_ && status_ != -1 && WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
  if (!ok && description) *description = status_ == -1 ? "could not be waited for" : DescribeStatus(status_);
  return ok;
}

void Subprocess::Terminate() {
  // Once reaped, the pid may belong to another process, so it must not be signalled.
  if (!waited_ && pid_ > 0) ::kill(pid_, SIGKILL);
  Wait(nullptr);
}

// Only signals the children; their slots stay filled until Wait reaps them.
void Subprocess::KillAllNow() {
  for (auto& slot : liveChildren) {
    if (const pid_t pid = slot.load(); pid > 0) ::kill(pid, SIGKILL);
  }
}

}  // namespace qelrender
