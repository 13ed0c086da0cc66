#include "pipeline/program_schedule.h"

#include <algorithm>

namespace fxpipe {
namespace {

constexpr GLenum kCompletionStatus = 0x91B1;  // GL_COMPLETION_STATUS_KHR (= _ARB)
constexpr int kMostJobSteps = 1000;           // a job that never says done is cut off here

}  // namespace

void ProgramSchedule::Add(ffglex::FFGLShader& shader, std::string vertex, std::string fragment) {
  Entry entry;
  entry.shader = &shader;
  entry.vertex = std::move(vertex);
  entry.fragment = std::move(fragment);
  entries_.push_back(std::move(entry));
}

void ProgramSchedule::AddJob(const void* key, JobStep step, JobDone done) {
  Entry entry;
  entry.key = key;
  entry.step = std::move(step);
  entry.done = std::move(done);
  entries_.push_back(std::move(entry));
}

ProgramSchedule::Entry* ProgramSchedule::Find(const void* program) {
  for (Entry& entry : entries_)
    if (entry.shader == program || (entry.key && entry.key == program)) return &entry;
  return nullptr;
}

bool ProgramSchedule::Settled(const Entry& entry) const {
  if (!entry.shader) return entry.done();
  return entry.failed || entry.shader->IsReady();
}

bool ProgramSchedule::Advance(Entry& entry, bool wait) {
  if (Settled(entry)) return true;
  if (!entry.shader) return entry.step();
  ffglex::FFGLShader& shader = *entry.shader;
  if (shader.CompilePending()) {
    if (!shader.FinishCompile(wait)) return false;  // the driver is still at it
  } else if (!shader.Compile(entry.vertex, entry.fragment)) {
    entry.failed = true;
  }
  if (!shader.IsReady()) entry.failed = true;
  return true;
}

void ProgramSchedule::Start() {
  firstFrame_ = true;
  background_ = false;
  Entry* first = nullptr;
  for (Entry& entry : entries_)
    if (entry.shader && (!first || entry.fragment.size() < first->fragment.size())) first = &entry;
  if (!first || !ffglex::ParallelShaderCompile()) return;
  // The smallest program tells: a driver that compiles in the background
  // comes back from the link before the work is done.
  if (!first->shader->Compile(first->vertex, first->fragment, ffglex::CompileMode::kInBackground)) {
    first->failed = true;
    return;
  }
  GLint done = GL_TRUE;
  if (first->shader->CompilePending()) glGetProgramiv(first->shader->PendingGLID(), kCompletionStatus, &done);
  background_ = done != GL_TRUE;
  if (!background_) return;
  for (Entry& entry : entries_)
    if (entry.shader && !Settled(entry) && !entry.shader->CompilePending() &&
        !entry.shader->Compile(entry.vertex, entry.fragment, ffglex::CompileMode::kInBackground))
      entry.failed = true;
}

bool ProgramSchedule::Need(ffglex::FFGLShader& shader) {
  Entry* entry = Find(&shader);
  if (!entry) return shader.IsReady();
  if (firstFrame_) {
    Advance(*entry, true);
    return shader.IsReady();
  }
  if (!Settled(*entry) && background_ && shader.CompilePending()) Advance(*entry, false);
  if (shader.IsReady()) return true;
  if (!entry->failed) entry->preferred = true;
  return false;
}

void ProgramSchedule::Want(const void* key) {
  if (Entry* entry = Find(key)) entry->preferred = true;
}

void ProgramSchedule::Step() {
  if (background_) {
    // Every program whose compile has finished is taken up ...
    for (Entry& entry : entries_)
      if (entry.shader && entry.shader->CompilePending()) Advance(entry, false);
    // ... and one job goes a step, the wanted ones first.
    for (bool preferredOnly : {true, false})
      for (Entry& entry : entries_)
        if (!entry.shader && (entry.preferred || !preferredOnly) && !Settled(entry)) {
          entry.step();
          return;
        }
    return;
  }
  // One unit of work: what a frame wanted first, then the rest in order.
  // Programs another instance of the context has linked already cost
  // nothing and do not count.
  for (bool preferredOnly : {true, false})
    for (Entry& entry : entries_) {
      if (!(entry.preferred || !preferredOnly) || Settled(entry)) continue;
      const bool free = entry.shader && ffglex::ProgramLinked(entry.vertex, entry.fragment);
      Advance(entry, false);
      if (!free) return;
    }
}

void ProgramSchedule::Finish() {
  for (Entry& entry : entries_) {
    if (entry.shader)
      Advance(entry, true);
    else
      for (int i = 0; i < kMostJobSteps && !entry.done(); ++i) entry.step();
  }
}

bool ProgramSchedule::Done() const {
  return std::all_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return Settled(e); });
}

void ProgramSchedule::Clear() {
  entries_.clear();
  background_ = false;
  firstFrame_ = true;
}

}  // namespace fxpipe
