// A scripted GPU for the diagnostics: query names, elapsed times set by the
// test, timestamps from a GPU clock the test advances, and results that are
// delivered only when the test says so. Any read of a result that is not
// delivered yet counts as a wait.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "diag/query_api.h"

namespace diagtest {

class FakeGpu : public fxdiag::QueryApi {
 public:
  // ---- what the test controls ----
  void* context = reinterpret_cast<void*>(0x1000);
  std::uint64_t gpuNowNs = 1'000'000'000;
  bool deliverStamps = true;                         // timestamp results are available at once
  std::map<std::uint32_t, std::uint64_t> elapsedNs;  // result of an elapsed query, by name

  // ---- what the code under test did ----
  std::vector<std::string> calls;  // "gen", "del", "begin N", "end", "read N"
  std::set<std::uint32_t> live;    // generated and not deleted
  int stamps = 0;
  int waits = 0;  // reads of results the GPU had not delivered

  void* Context() override { return context; }
  void Generate(int count, std::uint32_t* names) override {
    calls.push_back("gen");
    for (int i = 0; i < count; ++i) {
      names[i] = nextName_++;
      live.insert(names[i]);
    }
  }
  void Delete(int count, const std::uint32_t* names) override {
    calls.push_back("del");
    for (int i = 0; i < count; ++i) live.erase(names[i]);
  }
  void BeginElapsed(std::uint32_t name) override { calls.push_back("begin " + std::to_string(name)); }
  void EndElapsed() override { calls.push_back("end"); }
  void Timestamp(std::uint32_t name) override {
    ++stamps;
    stampNs_[name] = gpuNowNs;
    delivered_.erase(name);
    if (deliverStamps) delivered_.insert(name);
  }
  bool ResultAvailable(std::uint32_t name) override { return delivered_.count(name) != 0; }
  std::uint64_t Result(std::uint32_t name) override {
    calls.push_back("read " + std::to_string(name));
    if (auto elapsed = elapsedNs.find(name); elapsed != elapsedNs.end()) return elapsed->second;
    if (!delivered_.count(name)) ++waits;
    auto stamp = stampNs_.find(name);
    return stamp == stampNs_.end() ? 0 : stamp->second;
  }

  // Every stamp issued so far becomes available.
  void DeliverAll() {
    for (const auto& [name, ns] : stampNs_) delivered_.insert(name);
  }

 private:
  std::uint32_t nextName_ = 1;
  std::map<std::uint32_t, std::uint64_t> stampNs_;
  std::set<std::uint32_t> delivered_;
};

}  // namespace diagtest
