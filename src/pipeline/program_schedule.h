// When an instance's programs are compiled, so that the first frame comes at
// once and no later frame waits for a compile.
//
// An instance has some twenty programs (the field passes, the effect with
// and without the Studio 3D look, the stabiliser, the output stretch, the
// foreground model, the debris), and a frame of given settings needs only
// some of them. The subsystems hand their programs to the schedule at GL
// initialisation instead of compiling them; then:
//
//  - The first frame compiles, or waits for, what its settings need (Need),
//    and nothing else.
//  - After it, each frame advances the rest by one step (Step): one program
//    compiled, or one warm-up draw of a subsystem. Programs the settings of
//    a frame wanted but did not find ready go first, then the others in the
//    order they were added (the likeliest first).
//  - Where the driver compiles in the background (the parallel-compile
//    extension, and a link call that comes back before the work is done:
//    Mesa's software renderer advertises the extension but links in the
//    call), every program is started at GL initialisation, the first frame
//    waits only for those it needs, and each later frame takes up every
//    program whose compile has finished.
//
// A frame whose settings need a program that is not ready yet draws the
// nearest route that is ready (frame_driver.cpp says which), and the
// program goes to the front of the queue. A program that fails to compile
// is reported by the compiler as ever and not tried again until the next
// GL initialisation.
//
// Jobs are the subsystems' own steps where a program alone is not the unit
// (the debris warms each of its programs up with a draw; the foreground
// model compiles its pair): a job is asked to do one step per frame until it
// says it is done.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sdk/ffglex.h"

namespace fxpipe {

class ProgramSchedule {
 public:
  // A program: the shader object of a subsystem and its sources. Added in
  // the order the frames after the first are likeliest to want them.
  void Add(ffglex::FFGLShader& shader, std::string vertex, std::string fragment);
  // A job, in the same order: `step` does one step and returns true when
  // the job is done; `done` tells without doing anything.
  using JobStep = std::function<bool()>;
  using JobDone = std::function<bool()>;
  void AddJob(const void* key, JobStep step, JobDone done);

  // Starts the schedule once everything is added. Where the driver compiles
  // in the background (tried on the first program added), every program's
  // compile starts now.
  void Start();
  bool Background() const { return background_; }

  // This frame needs `shader`. Before the first frame has been drawn it is
  // made ready now; after that, true when it is ready, else false and it
  // goes to the front of the queue. False for a program that failed.
  bool Need(ffglex::FFGLShader& shader);
  // A frame wanted what the job makes and did not find it: the job goes to
  // the front of the queue.
  void Want(const void* key);

  // The first frame has been drawn: from now on Need never compiles.
  void FirstFrameDrawn() { firstFrame_ = false; }
  bool FirstFrame() const { return firstFrame_; }

  // One frame's work on what is not ready yet (see above).
  void Step();
  // Everything now (tests, and benchmarks that time settled frames).
  void Finish();
  // True when every program is ready or failed and every job is done.
  bool Done() const;

  // GL clean-up: the schedule forgets the programs and jobs (their
  // subsystems free them); the next GL initialisation adds them again.
  void Clear();

 private:
  struct Entry {
    // A program ...
    ffglex::FFGLShader* shader = nullptr;
    std::string vertex, fragment;
    bool failed = false;
    // ... or a job.
    const void* key = nullptr;
    JobStep step;
    JobDone done;
    bool preferred = false;  // a frame wanted it and did not find it ready
  };
  Entry* Find(const void* program);
  bool Settled(const Entry& entry) const;
  // One unit of work on the entry: a program compiled (or its background
  // compile taken up when finished, or waited for with `wait`), a job's
  // step. True when the entry is settled afterwards.
  bool Advance(Entry& entry, bool wait);

  std::vector<Entry> entries_;
  bool background_ = false;
  bool firstFrame_ = true;
};

}  // namespace fxpipe
