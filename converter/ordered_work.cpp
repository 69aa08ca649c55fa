#include "converter/ordered_work.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Processor numbers the affinity query is asked about at most; far beyond any machine.
constexpr long kMaxAffinitySlots = 1L << 16;

// What the workers and the delivering thread share; every field under `lock`.
struct SharedQueue {
  std::mutex lock;
  std::condition_variable itemDone;   // the delivering thread waits on it
  std::condition_variable roomAhead;  // workers wait on it for the window to move
  std::vector<char> done;
  int next = 0;         // next item a worker takes
  int delivered = 0;    // items delivered so far
  bool halted = false;  // no worker starts another item
  std::exception_ptr failure;
};

void WorkerLoop(const OrderedWorkPlan& plan, SharedQueue& q) {
  for (;;) {
    int index;
    {
      std::unique_lock<std::mutex> lock(q.lock);
      q.roomAhead.wait(lock, [&] {
        return q.halted || q.next >= plan.count || q.next < q.delivered + plan.window;
      });
      if (q.halted || q.next >= plan.count) return;
      index = q.next++;
    }
    // Asked outside the lock: the request comes from another thread and may take its own locks.
    bool stop = plan.stopRequested && plan.stopRequested();
    if (!stop) {
      try {
        plan.work(index);
      } catch (...) {
        std::lock_guard<std::mutex> lock(q.lock);
        if (!q.failure) q.failure = std::current_exception();
        stop = true;
      }
    }
    std::lock_guard<std::mutex> lock(q.lock);
    if (stop) {
      q.halted = true;
      q.roomAhead.notify_all();
    } else {
      q.done[static_cast<size_t>(index)] = 1;
    }
    q.itemDone.notify_all();
  }
}

bool RunOnCallingThread(const OrderedWorkPlan& plan) {
  for (int i = 0; i < plan.count; ++i) {
    if (plan.stopRequested && plan.stopRequested()) return false;
    plan.work(i);
    plan.deliver(i);
  }
  return true;
}

}  // namespace

bool RunOrderedWork(const OrderedWorkPlan& plan) {
  const int threads = std::min(plan.threads, plan.count);
  if (threads <= 1) return RunOnCallingThread(plan);

  OrderedWorkPlan shared = plan;
  shared.window = std::max(plan.window, threads);
  SharedQueue q;
  q.done.assign(static_cast<size_t>(plan.count), 0);
  std::vector<std::thread> workers;
  // Every way out of this function passes here: the workers must be gone before the queue and
  // the plan they read go out of scope.
  auto stopWorkers = [&] {
    {
      std::lock_guard<std::mutex> lock(q.lock);
      q.halted = true;
    }
    q.roomAhead.notify_all();
    for (std::thread& t : workers) t.join();
    workers.clear();
  };

  bool complete = true;
  try {
    workers.reserve(static_cast<size_t>(threads));
    for (int t = 0; t < threads; ++t)
      workers.emplace_back(WorkerLoop, std::cref(shared), std::ref(q));
    for (int i = 0; i < plan.count; ++i) {
      {
        std::unique_lock<std::mutex> lock(q.lock);
        q.itemDone.wait(lock, [&] { return q.done[static_cast<size_t>(i)] || q.halted; });
        if (!q.done[static_cast<size_t>(i)]) {
          complete = false;
          break;
        }
      }
      if (plan.stopRequested && plan.stopRequested()) {
        complete = false;
        break;
      }
      plan.deliver(i);
      {
        std::lock_guard<std::mutex> lock(q.lock);
        q.delivered = i + 1;
      }
      q.roomAhead.notify_all();
    }
  } catch (...) {
    stopWorkers();
    throw;
  }
  stopWorkers();
  if (q.failure) std::rethrow_exception(q.failure);
  return complete;
}

int ConversionThreadCount(int requested) {
  int n = requested;
  if (n < 1) {
    const char* forced = std::getenv("KESTREL_CONVERT_THREADS");
    if (forced != nullptr) n = std::atoi(forced);
  }
  if (n < 1) n = UsableProcessorCount();
  return std::clamp(n, 1, kMaxConversionThreads);
}

int UsableProcessorCount() {
  // A run confined to a few processors (taskset, a container's cpuset) would otherwise start a
  // worker, and hold a picture, for every processor of the machine. The set is sized for the
  // machine's processor numbers, which may go beyond the fixed cpu_set_t.
  const long configured = sysconf(_SC_NPROCESSORS_CONF);
  for (long slots = std::max<long>(configured, CPU_SETSIZE); slots <= kMaxAffinitySlots;
       slots *= 2) {
    cpu_set_t* set = CPU_ALLOC(static_cast<int>(slots));
    if (set == nullptr) break;
    const std::size_t bytes = CPU_ALLOC_SIZE(static_cast<int>(slots));
    CPU_ZERO_S(bytes, set);
    const bool got = sched_getaffinity(0, bytes, set) == 0;
    const int error = errno;
    const int count = got ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (count > 0) return count;
    if (got || error != EINVAL) break;  // EINVAL: the kernel's set is larger than ours
  }
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}
