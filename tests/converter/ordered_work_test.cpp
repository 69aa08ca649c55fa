#include "converter/ordered_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Work that takes a varying while, so later items often finish before earlier ones.
void Busy(int index) {
  volatile unsigned sink = 0;
  for (int i = 0; i < (index * 7919) % 20000; ++i) sink = sink + static_cast<unsigned>(i);
}

TEST(OrderedWorkerTest, DeliversEveryItemOnceInOrderAfterItsWork) {
  for (int threads : {1, 2, 4, 8}) {
    const int count = 300;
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
      const int ahead = started.fetch_add(1) + 1 - deliveredCount.load();
      int seen = furthestAhead.load();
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
      deliveredCount.fetch_add(1);
    };
    EXPECT_TRUE(RunOrderedWork(plan)) << threads;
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
      active.fetch_sub(1);
      if (inWork && i == 50) throw std::runtime_error("work");
    };
    plan.deliver = [&](int i) {
      if (!inWork && i == 50) throw std::runtime_error("deliver");
    };
    EXPECT_THROW(RunOrderedWork(plan), std::runtime_error) << inWork;
    EXPECT_EQ(active.load(), 0) << "a worker still ran after the run ended";
  }
}

TEST(OrderedWorkerTest, ThreadCountFollowsTheRequestThenTheEnvironmentThenTheMachine) {
  EXPECT_EQ(ConversionThreadCount(1), 1);
  EXPECT_EQ(ConversionThreadCount(3), 3);
  EXPECT_EQ(ConversionThreadCount(1000), kMaxConversionThreads);
  setenv("KESTREL_CONVERT_THREADS", "2", 1);
  EXPECT_EQ(ConversionThreadCount(0), 2);
  EXPECT_EQ(ConversionThreadCount(5), 5);
  setenv("KESTREL_CONVERT_THREADS", "nonsense", 1);
  EXPECT_GE(ConversionThreadCount(0), 1);
  unsetenv("KESTREL_CONVERT_THREADS");
  EXPECT_GE(ConversionThreadCount(0), 1);
  EXPECT_LE(ConversionThreadCount(0), kMaxConversionThreads);
}

}  // namespace
