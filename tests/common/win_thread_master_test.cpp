#include "common/win_thread_master.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Records every hook with the thread it ran on.
class RecordingWorker : public CWinThreadMaster {
 public:
  explicit RecordingWorker(DWORD exit_code) : exit_code_(exit_code) {}

  DWORD Run() override {
    Note("Run");
    while (!release_.load()) {
      if (stop_when_killed_ && IsKillRequested()) break;
      Sleep(1);
    }
    return exit_code_;
  }
  void OnStart() override { Note("OnStart"); }
  void OnKill() override {
    state_in_on_kill_ = state();
    Note("OnKill");
  }
  void OnCreated(DWORD thread_id) override {
    created_id_ = thread_id;
    Note("OnCreated");
  }
  void OnThreadBegin() override {
    begin_id_ = GetCurrentThreadId();
    Note("OnThreadBegin");
  }
  void OnThreadEnd() override { Note("OnThreadEnd"); }

  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

  std::atomic<bool> release_{true};
  bool stop_when_killed_ = false;
  std::atomic<DWORD> created_id_{0};
  std::atomic<DWORD> begin_id_{0};
  std::atomic<uint32_t> state_in_on_kill_{0xFFFFFFFF};

 private:
  void Note(const char* call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
  }

  DWORD exit_code_;
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace

TEST(WinThreadWorkerTest, RunsTheHooksInOrderAndEndsWithRunsResult) {
  RecordingWorker worker(7);
  CWinThreadCtrl control(&worker);
  ASSERT_TRUE(control.Start());
  ASSERT_NE(worker.thread_handle(), nullptr);
  ASSERT_EQ(control.Wait(INFINITE), 1);
  DWORD exit_code = 0;
  EXPECT_TRUE(GetExitCodeThread(worker.thread_handle(), &exit_code));
  EXPECT_EQ(exit_code, 7u);
  // OnCreated comes on the starting thread before the suspended thread may begin.
  EXPECT_EQ(worker.Calls(), (std::vector<std::string>{"OnStart", "OnCreated", "OnThreadBegin",
                                                      "Run", "OnThreadEnd"}));
  EXPECT_NE(worker.created_id_.load(), 0u);
  EXPECT_EQ(worker.created_id_.load(), worker.begin_id_.load());
  EXPECT_NE(worker.created_id_.load(), GetCurrentThreadId());
  control.Close();
  EXPECT_EQ(worker.thread_handle(), nullptr);
  control.Close();  // nothing left to close
}

TEST(WinThreadWorkerTest, KillIsOnlyARequest) {
  RecordingWorker worker(0);
  worker.release_ = false;  // Run ignores the stop request
  CWinThreadCtrl control;
  control.Attach(&worker);
  ASSERT_TRUE(control.Start());
  control.Kill();
  EXPECT_EQ(worker.state_in_on_kill_.load(), 0u);  // OnKill runs before the request is set
  EXPECT_EQ(worker.state(), kWinThreadKillRequested);
  EXPECT_EQ(control.Wait(30), 0);  // still running
  worker.release_ = true;
  EXPECT_EQ(control.Wait(INFINITE), 1);
  control.Close();
}

TEST(WinThreadWorkerTest, RunThatWatchesTheStateStopsOnKill) {
  RecordingWorker worker(3);
  worker.release_ = false;
  worker.stop_when_killed_ = true;
  CWinThreadCtrl control(&worker);
  ASSERT_TRUE(control.Start());
  EXPECT_EQ(control.Wait(20), 0);
  // A controller made on the spot just to stop the thread.
  CWinThreadCtrl(&worker).Kill();
  EXPECT_EQ(control.Wait(INFINITE), 1);
  DWORD exit_code = 0;
  GetExitCodeThread(worker.thread_handle(), &exit_code);
  EXPECT_EQ(exit_code, 3u);
  control.Close();
}

TEST(WinThreadWorkerTest, ControllerWithoutAThreadIsSafe) {
  RecordingWorker never_started(0);
  CWinThreadCtrl control(&never_started);
  EXPECT_EQ(control.Wait(0), 0);
  control.Close();
  control.Kill();
  EXPECT_EQ(never_started.state(), kWinThreadKillRequested);
  CWinThreadCtrl unbound;
  EXPECT_FALSE(unbound.Start());  // reported, not silently ignored
  EXPECT_EQ(unbound.Wait(0), 0);
  unbound.Kill();
  unbound.Close();
}

TEST(WinThreadWorkerTest, WorkerPollsOnTheVirtualClock) {
  // The movie reader's pattern under the headless device: the worker sleeps in small steps and
  // the window thread owns time.
  HostClockUseVirtual(true);
  RecordingWorker worker(0);
  worker.release_ = false;
  worker.stop_when_killed_ = true;
  CWinThreadCtrl control(&worker);
  const uint32_t start = GetTickCount();
  ASSERT_TRUE(control.Start());
  Sleep(10);
  control.Kill();
  EXPECT_EQ(control.Wait(INFINITE), 1);
  control.Close();
  EXPECT_EQ(GetTickCount() - start, 11u);  // the worker's last 1 ms step ended the wait
  HostClockUseVirtual(false);
}
