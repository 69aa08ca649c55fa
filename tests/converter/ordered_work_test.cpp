/*
 * Checks that RunOrderedWork may spread a plan's work over threads yet delivers the items in
 * rising order on the calling thread, and that the thread count is chosen by a fixed precedence.
 * The run tests fill an OrderedWorkPlan with lambdas that record into locals of the test. Counters
 * that workers share are atomic, while state touched only by delivery is plain. The thread count
 * tests change an environment variable that belongs to the whole process, so they unset it before
 * they end.
 */
#include "converter/ordered_work.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Work that takes a varying while, so later items often finish before earlier ones.
void Busy(int index) {
  // volatile keeps the compiler from removing a loop whose result nobody uses.
  volatile unsigned sink = 0;
  // Items 1, 2 and 3 loop 7919, 15838 and 3757 times, so item 3 can overtake item 2.
  for (int i = 0; i < (index * 7919) % 20000; ++i) sink = sink + static_cast<unsigned>(i);
}

TEST(OrderedWorkerTest, DeliversEveryItemOnceInOrderAfterItsWork) {
  for (int threads : {1, 2, 4, 8}) {
    const int count = 300;
    // -1 marks an item whose work has not run. Each worker writes only its own item's element, so
    // the vector needs no lock.
    std::vector<int> results(count, -1);
    std::vector<std::atomic<int>> runs(count);
    std::vector<int> delivered;
    std::atomic<int> started{0};
    std::atomic<int> deliveredCount{0};
    std::atomic<int> furthestAhead{0};
    const std::thread::id caller = std::this_thread::get_id();
    bool deliveredOnCaller = true;
    OrderedWorkPlan plan;
    plan.count = count;
    plan.threads = threads;
    plan.window = 2 * threads;
    plan.work = [&](int i) {
      // Counts this item among the started ones: the fifth to start, with two delivered, is 3
      // ahead.
      const int ahead = started.fetch_add(1) + 1 - deliveredCount.load();
      int seen = furthestAhead.load();
      // Keeps the maximum without a lock. A failed exchange reloads seen, and the loop ends once
      // the stored value is at least as large.
      while (ahead > seen && !furthestAhead.compare_exchange_weak(seen, ahead)) {
      }
      runs[i].fetch_add(1);
      Busy(i);
      results[i] = i * 3;
    };
    plan.deliver = [&](int i) {
      deliveredOnCaller = deliveredOnCaller && std::this_thread::get_id() == caller;
      EXPECT_EQ(results[i], i * 3) << "delivered before its work was done";
      delivered.push_back(i);
      // Raised at the end of delivery, so the item being delivered still counts as outstanding;
      // the limit checked below leaves room for one extra.
      deliveredCount.fetch_add(1);
    };
    EXPECT_TRUE(RunOrderedWork(plan)) << threads;
    // Fatal on a mismatch, because the loop below indexes delivered up to count.
    ASSERT_EQ(static_cast<int>(delivered.size()), count);
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(delivered[i], i);
      EXPECT_EQ(runs[i].load(), 1) << i;
    }
    EXPECT_TRUE(deliveredOnCaller);
    // Workers never run further ahead of the writer than the window allows.
    EXPECT_LE(furthestAhead.load(), std::max(plan.window, threads) + 1) << threads;
  }
}

// The order vector is written by both lambdas without a lock, which is sound only because one
// thread runs them. The string wdwdwd shows each item delivered before the next one's work starts.
TEST(OrderedWorkerTest, OneThreadWorksOnTheCallingThreadItemByItem) {
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<char> order;
  OrderedWorkPlan plan;
  plan.count = 3;
  plan.threads = 1;
  plan.work = [&](int) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    order.push_back('w');
  };
  plan.deliver = [&](int) { order.push_back('d'); };
  EXPECT_TRUE(RunOrderedWork(plan));
  EXPECT_EQ(std::string(order.begin(), order.end()), "wdwdwd");
}

TEST(OrderedWorkerTest, StopRequestEndsTheRunWithNothingDeliveredAfterIt) {
  for (int threads : {1, 4}) {
    std::atomic<bool> stop{false};
    std::atomic<int> worked{0};
    int delivered = 0;
    OrderedWorkPlan plan;
    plan.count = 1000;
    plan.threads = threads;
    plan.window = 8;
    plan.stopRequested = [&] { return stop.load(); };
    plan.work = [&](int i) {
      worked.fetch_add(1);
      Busy(i);
    };
    // The stop is raised inside the tenth delivery, so item 10 must not be delivered even if its
    // work is already done.
    plan.deliver = [&](int) {
      if (++delivered == 10) stop.store(true);
    };
    EXPECT_FALSE(RunOrderedWork(plan));
    EXPECT_EQ(delivered, 10) << threads;
    // Only what was already under way when the stop came was finished.
    EXPECT_LE(worked.load(), 10 + std::max(8, threads)) << threads;
  }
}

TEST(OrderedWorkerTest, AnExceptionInWorkOrDeliveryIsPassedOnAfterTheWorkersEnd) {
  for (bool inWork : {true, false}) {
    std::atomic<int> active{0};
    OrderedWorkPlan plan;
    plan.count = 200;
    plan.threads = 4;
    plan.window = 8;
    plan.work = [&](int i) {
      active.fetch_add(1);
      Busy(i);
      // Lowered before the throw, so the failing item leaves no count behind and anything above
      // zero means a worker still running.
      active.fetch_sub(1);
      if (inWork && i == 50) throw std::runtime_error("work");
    };
    plan.deliver = [&](int i) {
      if (!inWork && i == 50) throw std::runtime_error("deliver");
    };
    EXPECT_THROW(RunOrderedWork(plan), std::runtime_error) << inWork;
    // The lambdas refer to locals of this loop pass, so a worker outliving the call would use
    // destroyed objects.
    EXPECT_EQ(active.load(), 0) << "a worker still ran after the run ended";
  }
}

TEST(OrderedWorkerTest, ThreadCountFollowsTheRequestThenTheEnvironmentThenTheMachine) {
  EXPECT_EQ(ConversionThreadCount(1), 1);
  EXPECT_EQ(ConversionThreadCount(3), 3);
  // A request above the maximum is cut to it, not refused.
  EXPECT_EQ(ConversionThreadCount(1000), kMaxConversionThreads);
  setenv("KESTREL_CONVERT_THREADS", "2", 1);
  // Zero means no request, which lets the environment decide; the next line shows an explicit 5
  // winning over it.
  EXPECT_EQ(ConversionThreadCount(0), 2);
  EXPECT_EQ(ConversionThreadCount(5), 5);
  setenv("KESTREL_CONVERT_THREADS", "nonsense", 1);
  // A value that is no number must still give a usable count.
  EXPECT_GE(ConversionThreadCount(0), 1);
  unsetenv("KESTREL_CONVERT_THREADS");
  EXPECT_GE(ConversionThreadCount(0), 1);
  EXPECT_LE(ConversionThreadCount(0), kMaxConversionThreads);
}

// Confined to fewer processors than the machine has (taskset, a cpuset), the run starts a worker
// for each processor it may use, not for each the machine has; the environment still decides.
TEST(OrderedWorkerTest, ThreadCountFollowsTheProcessorsTheProcessMayUse) {
  // A value left in the environment would hide the processor count this test is after.
  unsetenv("KESTREL_CONVERT_THREADS");
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  // Processor numbers may have gaps, such as 2 and 5, so the actual numbers are kept to build the
  // smaller masks from.
  std::vector<int> usable;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) usable.push_back(cpu);
  }
  ASSERT_FALSE(usable.empty());
  EXPECT_EQ(UsableProcessorCount(), static_cast<int>(usable.size()));
  // The affinity is set on a thread of its own, so the test program's other threads keep theirs.
  for (const std::size_t keep : {std::size_t{1}, std::min<std::size_t>(2, usable.size())}) {
    std::thread confined([&] {
      cpu_set_t few;
      CPU_ZERO(&few);
      for (std::size_t i = 0; i < keep; ++i) CPU_SET(usable[i], &few);
      // Process id 0 means the calling thread. A failed assertion here leaves only the lambda, not
      // the test.
      ASSERT_EQ(sched_setaffinity(0, sizeof few, &few), 0);
      EXPECT_EQ(UsableProcessorCount(), static_cast<int>(keep));
      EXPECT_EQ(ConversionThreadCount(0), static_cast<int>(keep));
      // 3 is more than either mask allows, so getting 3 back proves that the environment overrides
      // the affinity.
      setenv("KESTREL_CONVERT_THREADS", "3", 1);
      EXPECT_EQ(ConversionThreadCount(0), 3);
      unsetenv("KESTREL_CONVERT_THREADS");
    });
    // Joined within the pass, since the lambda refers to keep and changes the shared environment.
    confined.join();
  }
}

}  // namespace
