// Runs the items of one conversion pass on several worker threads while the pass's own thread
// takes their results in item order, so what it writes (archive members, counters) comes out
// exactly as from a run on one thread.
//
// The workers run `work(i)` for i = 0, 1, ... in any interleaving; the calling thread runs
// `deliver(i)` for i = 0, 1, ... in order, each only after `work(i)` has returned. Workers never
// run more than `window` items ahead of the last delivered one, which bounds the memory held by
// results waiting to be delivered. With one thread both run on the calling thread, item by item.
#pragma once

#include <functional>

struct OrderedWorkPlan {
  int count = 0;
  int threads = 1;
  // Items that may be done but not yet delivered; at least `threads`.
  int window = 1;
  std::function<void(int index)> work;
  std::function<void(int index)> deliver;
  // Polled before every item is started and before every delivery. Once it has answered true
  // no further item is started or delivered.
  std::function<bool()> stopRequested;
};

// Returns true when every item was delivered, false when a stop request ended the run early.
// Every worker has ended when it returns, also when `work` or `deliver` threw: the first
// exception is then passed on.
bool RunOrderedWork(const OrderedWorkPlan& plan);

// Threads a conversion pass uses: `requested` when it is 1 or more, else the value of the
// environment variable KESTREL_CONVERT_THREADS when that is a number from 1 up, else the number
// of processors this process may run on; never more than kMaxConversionThreads.
inline constexpr int kMaxConversionThreads = 8;
int ConversionThreadCount(int requested);

// Processors the calling thread may run on (its affinity mask), at least 1.
int UsableProcessorCount();
