// How a step of qel-render ended: an exit status and the messages that
// explain it. The steps return a Status instead of printing; main prints its
// messages once, on standard error, each as "qel-render: TEXT" followed by
// its detail as it stands.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace qelrender {

constexpr int kExitFailure = 1;  // the plugin, ffmpeg or the machine failed
constexpr int kExitUsage = 2;    // bad command line, parameter setting, input file or existing output

struct Message {
  std::string text;    // one line, without its end
  std::string detail;  // whole lines printed below it (e.g. a list); often empty
};

class Status {
 public:
  Status() = default;  // success, nothing to say
  Status(int exitCode, std::string text, std::string detail = {}) : exitCode_(exitCode) {
    messages_.push_back({std::move(text), std::move(detail)});
  }
  static Status Failure(std::string text, std::string detail = {}) {
    return {kExitFailure, std::move(text), std::move(detail)};
  }
  static Status Usage(std::string text, std::string detail = {}) {
    return {kExitUsage, std::move(text), std::move(detail)};
  }

  bool Ok() const { return exitCode_ == 0; }
  int ExitCode() const { return exitCode_; }
  const std::vector<Message>& Messages() const { return messages_; }

  // Adds what a later step said after this step's messages; when the later
  // step failed, its exit status is the one that counts.
  Status& Then(const Status& later) {
    if (!later.Ok()) exitCode_ = later.exitCode_;
    messages_.insert(messages_.end(), later.messages_.begin(), later.messages_.end());
    return *this;
  }
  // A message that leaves the exit status as it is.
  Status& Note(std::string text) {
    messages_.push_back({std::move(text), {}});
    return *this;
  }

 private:
  int exitCode_ = 0;
  std::vector<Message> messages_;
};

inline void PrintMessage(std::FILE* stream, const Message& message) {
  std::fprintf(stream, "qel-render: %s\n%s", message.text.c_str(), message.detail.c_str());
}

inline void PrintMessages(std::FILE* stream, const Status& status) {
  for (const Message& message : status.Messages()) PrintMessage(stream, message);
}

// A message about a render that goes on (a warning) is printed where it
// arises, in order with the progress lines.
inline void PrintNow(const std::string& text) { PrintMessage(stderr, {text, {}}); }

}  // namespace qelrender
