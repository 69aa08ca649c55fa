// Counter changes of a conversion pass that runs beside the passes before it: kept in order and
// handed over once those have counted, so the counters and the list of failed items come out as
// from the passes run one after the other.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

class CDeferredCounts {
 public:
  struct Change {
    enum Kind { kAnnounce, kFailed, kProcessed };
    Kind kind = kProcessed;
    int count = 0;       // kAnnounce
    std::string name;    // kFailed
    std::string reason;  // kFailed
    std::uint64_t order = 0;  // kFailed: the item's place in the install
  };

  void Add(Change change);
  // No change follows.
  void Close();
  // Hands every change to `apply` in the order they were added, waiting for more until Close.
  void Drain(const std::function<void(const Change&)>& apply);

 private:
  std::mutex lock_;
  std::condition_variable added_;
  std::deque<Change> changes_;
  bool closed_ = false;
};
