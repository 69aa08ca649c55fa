// Internal state of the window layer (classes, windows, per-thread queues), shared by the
// window, message and painting calls of coredll_window.h and by the device model.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/ce/coredll_window.h"

struct HostWindow {
  bool remote = false;  // a window of another process found by FindWindowW
  int remoteSocket = -1;

  std::u16string className;
  std::u16string title;
  WNDPROC proc = nullptr;
  std::thread::id thread;
  DWORD style = 0;
  DWORD exStyle = 0;
  RECT bounds{};
  LONG_PTR userData = 0;
  HWND parent = nullptr;
  bool visible = false;
  bool minimized = false;
  bool invalid = false;
  bool erase = false;
  RECT invalidRect{};
  bool destroying = false;
};

struct HostThreadQueue {
  std::deque<MSG> messages;
  bool quitPosted = false;
  int quitCode = 0;
};

// Lock order: the device model's lock may be held when this lock is taken, never the other way
// round; the window calls release this lock before they call into the device model.
class HostWindowManager {
 public:
  static HostWindowManager& Get();

  std::recursive_mutex lock;
  std::map<std::u16string, WNDCLASSW> classes;  // class name -> record (name pointer re-set)
  std::set<HWND> windows;                       // live local windows
  std::map<std::thread::id, HostThreadQueue> queues;
  HWND foreground = nullptr;

  bool IsLocalWindow(HWND window) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    return window != nullptr && windows.count(window) != 0;
  }
  // Queues a message for the window's thread (the current thread for NULL) and wakes it.
  bool Post(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  // Removes every queued message of a window that is going away.
  void DropMessagesOf(HWND window);
};

// The handle without the low bit that callers may set to ask for the window's owned popups.
HWND HostStripHandleFlags(HWND window);

// Single instance across processes (device/single_instance.cpp).
void HostInstanceAnnounce(HWND window, const std::u16string& className,
                          const std::u16string& title);
void HostInstanceWithdraw(HWND window);
// A window of another process with that class and title, or NULL.
HWND HostInstanceFind(const std::u16string& className, const std::u16string& title);
// Asks the other process to raise its window; false when it is gone.
bool HostInstanceRaise(HWND remote);
// Handles requests that reached our listener (called by the device pump).
void HostInstancePoll();
// Tests give each process its own scope so that parallel test programs never meet.
void HostInstanceSetScope(const std::string& scope);
