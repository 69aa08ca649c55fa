// The worker-thread base: a derived class puts its work into Run; a CWinThreadCtrl starts,
// stops, waits for and closes its thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/kernel/kernel.h"

// The state word after CWinThreadCtrl::Kill: the stop request a derived class may test.
inline constexpr uint32_t kWinThreadKillRequested = 0x80000001u;

class CWinThreadMaster {
 public:
  CWinThreadMaster();
  // Frees nothing: the owner must have stopped, waited for and closed the thread.
  virtual ~CWinThreadMaster();
  CWinThreadMaster(const CWinThreadMaster&) = delete;
  CWinThreadMaster& operator=(const CWinThreadMaster&) = delete;

  // The thread's work; its result is the thread's exit code.
  virtual DWORD Run();
  // On the starting thread, before the thread is created.
  virtual void OnStart();
  // On the stopping thread, before the state becomes kWinThreadKillRequested.
  virtual void OnKill();
  // Two hooks that nothing calls (kept so derived classes can rely on the same set).
  virtual void OnReserved3();
  virtual void OnReserved4();
  // On the starting thread, after the thread was created suspended and before it is resumed.
  virtual void OnCreated(DWORD thread_id);
  // First and last calls on the new thread, around Run.
  virtual void OnThreadBegin();
  virtual void OnThreadEnd();
  // A test the work may call; empty here (a derived class may throw once the stop is requested).
  virtual void CheckKilled();

  // The thread procedure handed to CreateThread: OnThreadBegin, Run, OnThreadEnd, ExitThread.
  static DWORD ThreadEntry(LPVOID object);

  HANDLE thread_handle() const { return thread_handle_; }
  uint32_t state() const { return state_.load(); }
  bool IsKillRequested() const { return state_.load() == kWinThreadKillRequested; }

 private:
  friend class CWinThreadCtrl;

  HANDLE thread_handle_ = nullptr;
  // Written by the owner, read by the worker: atomic so the stop request is seen.
  std::atomic<uint32_t> state_{0};
};

class CWinThreadCtrl {
 public:
  CWinThreadCtrl() = default;
  explicit CWinThreadCtrl(CWinThreadMaster* object) : object_(object) {}

  // Binds the controller to an object (not owned).
  void Attach(CWinThreadMaster* object) { object_ = object; }

  // OnStart; CreateThread suspended; OnCreated with the id; ResumeThread. Returns FALSE (and
  // leaves no handle) when the thread could not be created, so the caller can report it.
  BOOL Start();

  // OnKill, then the stop request. Does not wait: stopping is cooperative.
  void Kill();

  // 1 when the thread has ended within `timeout_ms` (INFINITE: no limit), else 0 (also without a
  // thread).
  int Wait(DWORD timeout_ms);

  // Closes the thread handle; nothing without one.
  void Close();

 private:
  CWinThreadMaster* object_ = nullptr;
};
