// Process-wide state that outlives the library's static objects while it is
// still in use.
//
// A host may keep its instances in an object of its own that is destroyed at
// process exit after this library's static objects (the library was loaded
// later, so its destructors run first), and clean its instances up only
// then. State held in a static object would be gone by that time. This state
// lives on the heap behind a plain pointer, which has no destructor and so
// stays valid to the end; a separate guard object marks the end of the
// library's statics, and from then on the state is freed with its last user,
// so that an unloaded library leaves nothing behind.
//
//   bool NoEntries(const Table& t) { return t.entries.empty(); }
//   constinit ProcessWide<Table> gTable(NoEntries);
//   const ProcessWide<Table>::EndOfStatics gTableEnd(gTable);
//   ...  gTable.Get() ... remove a user ... gTable.FreeIfUnused();
#pragma once

namespace ffglex {

template <typename T>
class ProcessWide {
 public:
  using UnusedTest = bool (*)(const T&);

  explicit constexpr ProcessWide(UnusedTest unused) : unused_(unused) {}

  // The state, created on first use.
  T& Get() {
    if (!object_) object_ = new T();
    return *object_;
  }
  // The state when it exists, else null.
  T* Find() const { return object_; }
  bool StaticsGone() const { return staticsGone_; }

  // After a user is gone: once the library's statics have been destroyed,
  // the state goes with its last user.
  void FreeIfUnused() {
    if (staticsGone_ && object_ && unused_(*object_)) {
      delete object_;
      object_ = nullptr;
    }
  }

  // A static object whose destruction marks the end of the library's statics.
  class EndOfStatics {
   public:
    explicit constexpr EndOfStatics(ProcessWide& state) : state_(state) {}
    ~EndOfStatics() {
      state_.staticsGone_ = true;
      state_.FreeIfUnused();
    }
    EndOfStatics(const EndOfStatics&) = delete;
    EndOfStatics& operator=(const EndOfStatics&) = delete;

   private:
    ProcessWide& state_;
  };

 private:
  T* object_ = nullptr;
  UnusedTest unused_;
  bool staticsGone_ = false;
};

}  // namespace ffglex
