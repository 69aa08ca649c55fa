/*
 * A queue that hands changes from adding threads to a draining one, with one mutex guarding both
 * the queue and the closed flag.
 */
#include "converter/deferred_counts.h"

#include <utility>

void CDeferredCounts::Add(Change change) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    changes_.push_back(std::move(change));
  }
  added_.notify_one();
}

void CDeferredCounts::Close() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    closed_ = true;
  }
  added_.notify_one();
}

void CDeferredCounts::Drain(const std::function<void(const Change&)>& apply) {
  std::unique_lock<std::mutex> lock(lock_);
  for (;;) {
    added_.wait(lock, [this] { return closed_ || !changes_.empty(); });
    // Empty after the wait means closed, so changes queued before Close are still applied.
    if (changes_.empty()) return;
    std::deque<Change> batch;
    batch.swap(changes_);
    // Unlocked so that `apply` never holds up Add.
    lock.unlock();
    for (const Change& change : batch) apply(change);
    lock.lock();
  }
}
