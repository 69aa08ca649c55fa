/*
 * Runs a worker object's code on its own thread: the controller creates the thread with the object
 * as its parameter, and the entry point calls back into the object's virtual hooks. The base hooks
 * do nothing, so a derived class overrides just those it needs. The expected order is Start, Kill
 * if the work must end early, Wait, then Close.
 */
#include "common/win_thread_master.h"

CWinThreadMaster::CWinThreadMaster() = default;
CWinThreadMaster::~CWinThreadMaster() = default;

DWORD CWinThreadMaster::Run() { return 0; }
void CWinThreadMaster::OnStart() {}
void CWinThreadMaster::OnKill() {}
void CWinThreadMaster::OnReserved3() {}
void CWinThreadMaster::OnReserved4() {}
void CWinThreadMaster::OnCreated(DWORD thread_id) {}
void CWinThreadMaster::OnThreadBegin() {}
void CWinThreadMaster::OnThreadEnd() {}
void CWinThreadMaster::CheckKilled() {}

DWORD CWinThreadMaster::ThreadEntry(LPVOID object) {
  auto* master = static_cast<CWinThreadMaster*>(object);
  master->OnThreadBegin();
  const DWORD exit_code = master->Run();
  master->OnThreadEnd();
  // Ends the thread here, so no return statement follows.
  ExitThread(exit_code);
}

BOOL CWinThreadCtrl::Start() {
  if (object_ == nullptr) return FALSE;
  object_->OnStart();
  DWORD thread_id = 0;
  // Created suspended so that thread_handle_ is stored and OnCreated has run before the worker
  // executes anything.
  object_->thread_handle_ = CreateThread(nullptr, 0, &CWinThreadMaster::ThreadEntry, object_,
                                         CREATE_SUSPENDED, &thread_id);
  if (object_->thread_handle_ == nullptr) return FALSE;
  object_->OnCreated(thread_id);
  ResumeThread(object_->thread_handle_);
  return TRUE;
}

void CWinThreadCtrl::Kill() {
  if (object_ == nullptr) return;
  object_->OnKill();
  object_->state_.store(kWinThreadKillRequested);
}

int CWinThreadCtrl::Wait(DWORD timeout_ms) {
  if (object_ == nullptr || object_->thread_handle_ == nullptr) return 0;
  return WaitForSingleObject(object_->thread_handle_, timeout_ms) == WAIT_OBJECT_0 ? 1 : 0;
}

void CWinThreadCtrl::Close() {
  if (object_ == nullptr || object_->thread_handle_ == nullptr) return;
  CloseHandle(object_->thread_handle_);
  // Makes a second Close, or a Wait after it, return at once.
  object_->thread_handle_ = nullptr;
}
