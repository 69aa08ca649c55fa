// Windows, classes and per-thread message queues of the simulated handheld.
#include "platform/ce/window_manager.h"

#include <algorithm>
#include <atomic>

#include "platform/ce/device/device.h"
#include "platform/ce/device/device_context.h"
#include "platform/kernel/host_wait.h"

namespace {

// Raised after each posted message or quit request. GetMessageW reads it before it looks at its
// queue, so a post that lands between the look and the wait changes the number and ends the wait
// at once.
std::atomic<std::uint64_t> g_postSequence{0};

std::u16string ToU16(LPCWSTR text) {
  return text != nullptr ? std::u16string(text) : std::u16string();
}

// Two zeros mean no filter; otherwise both ends are inclusive, and a minimum above the maximum
// matches nothing.
bool InFilter(UINT message, UINT filterMin, UINT filterMax) {
  if (filterMin == 0 && filterMax == 0) return true;
  return message >= filterMin && message <= filterMax;
}

// The whole of `bounds` counts as client area, with no border or caption taken off: {10, 20, 250,
// 340} gives {0, 0, 240, 320}.
RECT ClientRectOf(const HostWindow* window) {
  return RECT{0, 0, window->bounds.right - window->bounds.left,
              window->bounds.bottom - window->bounds.top};
}

// Grows to the bounding box of both, which may include area that neither covered: {0,0,10,10} and
// {20,20,30,30} become {0,0,30,30}.
void UnionInto(RECT* into, const RECT& add) {
  into->left = std::min(into->left, add.left);
  into->top = std::min(into->top, add.top);
  into->right = std::max(into->right, add.right);
  into->bottom = std::max(into->bottom, add.bottom);
}

// The caller must hold the manager's lock. An erase request adds up: once set it stays until
// BeginPaint or ValidateRect clears it, even if later calls pass false.
void InvalidateWhole(HostWindow* window, bool erase) {
  const RECT whole = ClientRectOf(window);
  if (window->invalid) {
    UnionInto(&window->invalidRect, whole);
  } else {
    window->invalidRect = whole;
  }
  window->invalid = true;
  window->erase = window->erase || erase;
}

// The messages a thread's window procedures may find waiting, in the order Peek returns them:
// posted messages, then WM_QUIT, then WM_PAINT of a window with an invalid area.
bool TakeMessage(MSG* msg, HWND filterWindow, UINT filterMin, UINT filterMax, bool remove) {
  HostWindowManager& wm = HostWindowManager::Get();
  std::lock_guard<std::recursive_mutex> guard(wm.lock);
  // Creates the queue on a thread's first call. Messages are taken from the calling thread's queue
  // alone, so a window's messages must be fetched on the thread that created it.
  HostThreadQueue& queue = wm.queues[std::this_thread::get_id()];
  for (auto it = queue.messages.begin(); it != queue.messages.end(); ++it) {
    if (filterWindow != nullptr && it->hwnd != filterWindow) continue;
    if (!InFilter(it->message, filterMin, filterMax)) continue;
    *msg = *it;
    // The erase invalidates `it`, which is why the function returns straight after it.
    if (remove) queue.messages.erase(it);
    return true;
  }
  // WM_QUIT is a flag, not a queued entry, so it comes out only once no posted message matches. A
  // window filter hides it, and a peek without removal leaves it set.
  if (queue.quitPosted && filterWindow == nullptr && InFilter(WM_QUIT, filterMin, filterMax)) {
    *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0, GetTickCount(), {0, 0}};
    if (remove) queue.quitPosted = false;
    return true;
  }
  if (!InFilter(WM_PAINT, filterMin, filterMax)) return false;
  for (HWND window : wm.windows) {
    // Another thread's windows are skipped. The first invalid window found is reported again on
    // each call until it is validated, so it can hold back the paints of those after it.
    if (window->thread != std::this_thread::get_id() || !window->invalid) continue;
    if (filterWindow != nullptr && window != filterWindow) continue;
    // WM_PAINT stays until the window is validated (BeginPaint), as on the device.
    *msg = MSG{window, WM_PAINT, 0, 0, GetTickCount(), {0, 0}};
    return true;
  }
  return false;
}

}  // namespace

// The object is never deleted, so threads still running while the process exits can go on using
// it.
HostWindowManager& HostWindowManager::Get() {
  static HostWindowManager* manager = new HostWindowManager();
  return *manager;
}

// A null window addresses the calling thread's own queue; otherwise the message goes to the thread
// that created the window. An unknown window makes the post fail with nothing queued.
bool HostWindowManager::Post(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  {
    std::lock_guard<std::recursive_mutex> guard(lock);
    std::thread::id target = std::this_thread::get_id();
    if (window != nullptr) {
      if (windows.count(window) == 0) return false;
      target = window->thread;
    }
    queues[target].messages.push_back(MSG{window, message, wparam, lparam, GetTickCount(), {0, 0}});
  }
  // Raised only after the message is in the queue, so a waiter that sees the new number also finds
  // the message.
  g_postSequence.fetch_add(1);
  HostWaitNotify();
  return true;
}

// Handles are object addresses, and a later window may be allocated at the same one; leftover
// messages would then reach the wrong window. All queues are searched, not just the owner's.
void HostWindowManager::DropMessagesOf(HWND window) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  for (auto& [thread, queue] : queues) {
    auto& messages = queue.messages;
    messages.erase(std::remove_if(messages.begin(), messages.end(),
                                  [window](const MSG& m) { return m.hwnd == window; }),
                   messages.end());
  }
}

// Clears only bit 0, so 0x5001 becomes 0x5000. Aligned window objects never have that bit set,
// which leaves it free for a caller's flag.
HWND HostStripHandleFlags(HWND window) {
  return reinterpret_cast<HWND>(reinterpret_cast<std::uintptr_t>(window) &
                                ~static_cast<std::uintptr_t>(1));
}

ATOM RegisterClassW(const WNDCLASSW* windowClass) {
  if (windowClass == nullptr || windowClass->lpszClassName == nullptr ||
      windowClass->lpfnWndProc == nullptr) {
    return 0;
  }
  HostWindowManager& wm = HostWindowManager::Get();
  std::lock_guard<std::recursive_mutex> guard(wm.lock);
  const std::u16string name = windowClass->lpszClassName;
  // A name that is already registered is refused and the first registration stays as it was.
  if (name.empty() || wm.classes.count(name) != 0) return 0;
  // The copy drops the caller's string pointers, since those strings need not outlive this call.
  WNDCLASSW copy = *windowClass;
  copy.lpszClassName = nullptr;  // the map key holds the name
  copy.lpszMenuName = nullptr;
  wm.classes.emplace(name, copy);
  // Atoms are never 0; give each class a distinct one.
  static ATOM next_atom = 0xC000;
  // Runs under the manager's lock, which protects the plain static counter: the first class gets
  // 0xC000, the next 0xC001.
  return next_atom++;
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
  if (className == nullptr) return FALSE;
  HostWindowManager& wm = HostWindowManager::Get();
  std::lock_guard<std::recursive_mutex> guard(wm.lock);
  const std::u16string name = className;
  for (HWND window : wm.windows) {
    if (window->className == name) return FALSE;  // still in use
  }
  return wm.classes.erase(name) != 0 ? TRUE : FALSE;
}

// The window is registered before WM_CREATE is sent, so its procedure can already use the handle.
// WS_VISIBLE is applied only after WM_CREATE has succeeded. The procedure and the device calls run
// with the lock released.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU, HINSTANCE, LPVOID createParam) {
  HostDeviceStart();
  if (HostDeviceRecordsRef().failCreateWindow || className == nullptr) return nullptr;
  HostWindowManager& wm = HostWindowManager::Get();
  HostWindow* window = nullptr;
  bool topLevel = false;
  {
    std::lock_guard<std::recursive_mutex> guard(wm.lock);
    auto found = wm.classes.find(className);
    if (found == wm.classes.end()) return nullptr;
    if (parent != nullptr && wm.windows.count(parent) == 0) return nullptr;
    window = new HostWindow();
    window->className = found->first;
    window->title = ToU16(title);
    window->proc = found->second.lpfnWndProc;
    window->thread = std::this_thread::get_id();
    window->style = style;
    window->exStyle = exStyle;
    // A negative size becomes an empty one: x = 10 with width -5 gives left and right both 10.
    window->bounds = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
    window->parent = parent;
    wm.windows.insert(window);
    topLevel = parent == nullptr;
  }
  // The device's lock comes before ours (the device posts input while holding its own), so it
  // is never taken while ours is held.
  if (topLevel && HostDeviceGameWindow() == nullptr) HostDeviceSetGameWindow(window);
  // A result of -1 refuses the window. It still goes through DestroyWindow, so WM_DESTROY is sent
  // and children made in WM_CREATE are removed too.
  if (window->proc(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(createParam)) == -1) {
    DestroyWindow(window);
    return nullptr;
  }
  if (!IsWindow(window)) return nullptr;  // destroyed by its own WM_CREATE
  // Comes after WM_CREATE, so a title set there is the one announced.
  if (topLevel) HostInstanceAnnounce(window, window->className, window->title);
  if ((style & WS_VISIBLE) != 0) {
    {
      std::lock_guard<std::recursive_mutex> guard(wm.lock);
      window->visible = true;
      InvalidateWhole(window, true);
      if (topLevel) wm.foreground = window;
    }
    // Called after the block has released our lock, in keeping with the lock order above.
    HostDeviceWindowStateChanged(window);
  }
  return window;
}

BOOL IsWindow(HWND window) { return HostWindowManager::Get().IsLocalWindow(window) ? TRUE : FALSE; }

// The handle stays registered while WM_DESTROY runs, so the procedure can still use it; afterwards
// it is unregistered, its messages are dropped and the object is freed. The caller must not use
// the handle again after TRUE.
BOOL DestroyWindow(HWND window) {
  HostWindowManager& wm = HostWindowManager::Get();
  {
    std::lock_guard<std::recursive_mutex> guard(wm.lock);
    // The flag makes a nested call, for example from the window's own WM_DESTROY handler, return
    // FALSE instead of destroying twice.
    if (wm.windows.count(window) == 0 || window->destroying) return FALSE;
    window->destroying = true;
  }
  // Children go first, as on the device.
  std::vector<HWND> children;
  {
    std::lock_guard<std::recursive_mutex> guard(wm.lock);
    // The children are collected first because each DestroyWindow erases from `windows`, which
    // must not happen while this loop walks it. Deeper descendants are reached through the
    // recursion.
    for (HWND other : wm.windows) {
      if (other->parent == window) children.push_back(other);
    }
  }
  for (HWND child : children) DestroyWindow(child);
  window->proc(window, WM_DESTROY, 0, 0);
  HostInstanceWithdraw(window);
  {
    std::lock_guard<std::recursive_mutex> guard(wm.lock);
    wm.windows.erase(window);
    if (wm.foreground == window) wm.foreground = nullptr;
  }
  // Must follow the erase: from then on Post refuses this handle, so no new message can slip in
  // behind the clean-up.
  wm.DropMessagesOf(window);
  if (HostDeviceGameWindow() == window) HostDeviceSetGameWindow(nullptr);
  delete window;
  return TRUE;
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // The pair is needed even though nothing is drawn: BeginPaint validates the window, and
      // without that WM_PAINT would be reported again and again.
      if (BeginPaint(window, &paint) != nullptr) EndPaint(window, &paint);
      return 0;
    }
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_ERASEBKGND:
      // A non-zero answer tells BeginPaint that the background is dealt with, so it reports fErase
      // as false.
      return 1;
    case WM_SETTEXT:
      SetWindowTextW(window, reinterpret_cast<LPCWSTR>(lparam));
      return TRUE;
    default:
      return 0;
  }
}

// A stored 0 and a failure both return 0. Only a failure sets the last error, and success does not
// clear an older one.
LONG_PTR GetWindowLongPtrW(HWND window, int index) {
  HostWindowManager& wm = HostWindowManager::Get();
  std::lock_guard<std::recursive_mutex> guard(wm.lock);
  if (wm.windows.count(window) == 0) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  switch (index) {
    case GWL_USERDATA:
      return window->userData;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
}

LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
  HostWindowManager& wm = HostWindowManager::Get();
  std::lock_guard<std::recursive_mutex> guard(wm.lock);
  if (wm.windows.count(window) == 0) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // User data is the only slot kept; any other index fails and changes nothing.
  if (index != GWL_USERDATA) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const LONG_PTR previous = window->userData;
  window->userData = value;
  return previous;
}

LONG GetWindowLongW(HWND window, int index) {
  // Narrows to LONG, so a pointer or other wider value has to go through GetWindowLongPtrW
  // instead.
  return static_cast<LONG>(GetWindowLongPtrW(window, index));
}

LONG SetWindowLongW(HWND window, int index, LONG value) {
  return static_cast<LONG>(SetWindowLongPtrW(window, index, value));
}

// The class name and title are copied out under the lock so that the announcement and the device
// call can run without it. Null text sets an empty title.
BOOL SetWindowTextW(HWND window, LPCWSTR text) {
  HostWindowManager& wm = HostWindowManager::Get();
  std::u16string className;
  std::u16string title = ToU16(text);
  bool topLevel;
  {
    std::lock_guard<std::recursive_mutex> guard(wm.lock);
    if (wm.windows.count(window) == 0) return FALSE;
    window->title = title;
    className = window->className;
    topLevel = window->parent == nullptr;
  }
  // Another start looks the window up by its title: follow it.
  if (topLevel) HostInstanceAnnounce(window, className, title);
  HostDeviceWindowStateChanged(window);
  return TRUE;
}

int GetWindowTextW(HWND window, LPWSTR text, int maxCount) {
  HostWindowManager& wm = HostWindowManager::Get();
  std::lock_guard<std::recursive_mutex> guard(wm.lock);
  if (wm.windows.count(window) == 0 || text == nullptr || maxCount <= 0) return 0;
  // `maxCount` includes the terminator: a title of 7 characters with maxCount 5 copies 4, writes
  // the 0 at text[4] and returns 4.
  const int count = std::min(static_cast<int>(window->title.size()), maxCount - 1);
  std::copy_n(window->title.data(), count, text);
  text[count] = 0;
  return count;
}

BOOL GetClientRect(HWND window, RECT* rect) {
  HostWindowManager& wm = HostWindowManager::Get();
  std::lock_guard<std::recursive_mutex> guard(wm.lock);
  if (wm.windows.count(window) == 0 || rect == nullptr) return FALSE;
  *rect = ClientRectOf(window);
  return TRUE;
}

HWND FindWindowW(LPCWSTR className, LPCWSTR title) {
  HostWindowManager& wm = HostWindowManager::Get();
  {
    std::lock_guard<std::recursive_mutex> guard(wm.lock);
    for (HWND window : wm.windows) {
      // Child windows are never returned. A null class or title matches anything in this local
      // search.
      if (window->parent != nullptr) continue;
      if (className != nullptr && window->className != className) continue;
      if (title != nullptr && window->title != title) continue;
      return window;
    }
  }
  // Single instance works by class and title: only a full query can find another process.
  if (className == nullptr || title == nullptr) return nullptr;
  // The handle may stand for a window of another process, which most functions here reject because
  // it is not in `windows`; SetForegroundWindow has a branch for it.
  return HostInstanceFind(className, title);
}

// Returns whether the window was visible before, not whether the call worked: showing a hidden
// window gives FALSE, just as an unknown handle does.
BOOL ShowWindow(HWND window, int command) {
  HostWindowManager& wm = HostWindowManager::Get();
  bool wasVisible;
  {
    std::lock_guard<std::recursive_mutex> guard(wm.lock);
    if (wm.windows.count(window) == 0) return FALSE;
    wasVisible = window->visible;
    switch (command) {
      case SW_HIDE:
        // `foreground` may keep pointing at a hidden window; GetForegroundWindow filters that out
        // when asked.
        window->visible = false;
        break;
      case SW_MINIMIZE:
        // Reads as not in front from this moment on, before the back end has acted.
        window->visible = true;
        window->minimized = true;
        break;
      case SW_SHOWNORMAL:
      case SW_RESTORE:
        window->visible = true;
        window->minimized = false;
        InvalidateWhole(window, true);
        break;
      default:  // SW_SHOW, SW_SHOWNOACTIVATE: shown, a minimised window stays minimised
        window->visible = true;
        InvalidateWhole(window, true);
        break;
    }
    // Only a top-level window that ends up shown and not minimised comes to the front. SW_SHOW on
    // a minimised window therefore leaves the foreground alone.
    if (window->parent == nullptr && window->visible && !window->minimized &&
        command != SW_SHOWNOACTIVATE) {
      wm.foreground = window;
    }
  }
  HostDeviceWindowStateChanged(window);
  return wasVisible ? TRUE : FALSE;
}

// Calls the procedure directly, ahead of anything queued, and only if an area is invalid. The
// invalid state is left for the procedure to clear through BeginPaint.
BOOL UpdateWindow(HWND window) {
  HostWindowManager& wm = HostWindowManager::Get();
  WNDPROC proc;
  {
    std::lock_guard<std::recursive_mutex> guard(wm.lock);
    if (wm.windows.count(window) == 0) return FALSE;
    if (!window->invalid) return TRUE;
    proc = window->proc;
  }
  proc(window, WM_PAINT, 0, 0);
  return TRUE;
}

// Bit 0 is stripped before the lookup, because a flagged handle would not be found in `windows`.
BOOL SetForegroundWindow(HWND window) {
  window = HostStripHandleFlags(window);
  if (window == nullptr) return FALSE;
  HostWindowManager& wm = HostWindowManager::Get();
  {
    std::lock_guard<std::recursive_mutex> guard(wm.lock);
    if (wm.windows.count(window) == 0) {
      // Not ours: perhaps the window of another start of the program.
      return window->remote && HostInstanceRaise(window) ? TRUE : FALSE;
    }
    // For a child window the recorded foreground stays as it is, though the call still goes on and
    // returns TRUE.
    if (window->parent == nullptr) wm.foreground = window;
  }
  if (window == HostDeviceGameWindow()) {
    HostDeviceRaise();
  } else {
    HostDeviceSetOtherProgramInFront(false);
  }
  return TRUE;
}

HWND GetForegroundWindow() {
  HostWindowManager& wm = HostWindowManager::Get();
  // Asked before our lock is taken, since the device's lock must come first.
  if (HostDeviceOtherProgramInFront()) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(wm.lock);
  HWND window = wm.foreground;
  if (window == nullptr || wm.windows.count(window) == 0) return nullptr;
  // Null here means that none of our windows is in front, even though one may still be recorded.
  if (!window->visible || window->minimized) return nullptr;
  return window;
}

BOOL PeekMessageW(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
  if (msg == nullptr) return FALSE;
  // Pumped before the look, so input that the device posts here can be returned by this same call.
  // It runs without our lock because the device takes its own first.
  HostDevicePump();
  return TakeMessage(msg, window, filterMin, filterMax, (remove & PM_REMOVE) != 0) ? TRUE : FALSE;
}

// Returns -1 for a null `msg`, FALSE for WM_QUIT and TRUE otherwise. A loop that tests only for
// non-zero would treat the error as a message.
BOOL GetMessageW(MSG* msg, HWND window, UINT filterMin, UINT filterMax) {
  if (msg == nullptr) return -1;
  for (;;) {
    // Must be read before the pump and the look: if it were read afterwards, a message posted in
    // between would go unnoticed and the wait could last for ever.
    const std::uint64_t seen = g_postSequence.load();
    HostDevicePump();
    if (TakeMessage(msg, window, filterMin, filterMax, true)) {
      return msg->message == WM_QUIT ? FALSE : TRUE;
    }
    // The SDL back end must keep pumping its events; headless, only a post can bring a message.
    const std::uint32_t timeout = HostDeviceBackend() == HostBackendKind::kSdl ? 5 : 0xFFFFFFFFu;
    // A timeout or an unrelated post just leads to another round; only a matching message ends the
    // loop.
    HostWaitFor([seen] { return g_postSequence.load() != seen; }, timeout);
  }
}

// Adds no character message to the queue; TRUE says only that `msg` was not null.
BOOL TranslateMessage(const MSG* msg) { return msg != nullptr ? TRUE : FALSE; }

LRESULT DispatchMessageW(const MSG* msg) {
  if (msg == nullptr || msg->hwnd == nullptr) return 0;
  WNDPROC proc;
  {
    HostWindowManager& wm = HostWindowManager::Get();
    std::lock_guard<std::recursive_mutex> guard(wm.lock);
    // The window may have been destroyed after the message was fetched, so it is looked up again
    // before use.
    if (wm.windows.count(msg->hwnd) == 0) return 0;
    // Copied under the lock and called after its release, so the procedure can enter device code
    // without breaking the lock order.
    proc = msg->hwnd->proc;
  }
  return proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// Runs the procedure at once on the calling thread, even if another thread created the window, and
// does not touch the queues.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  WNDPROC proc;
  {
    HostWindowManager& wm = HostWindowManager::Get();
    std::lock_guard<std::recursive_mutex> guard(wm.lock);
    if (wm.windows.count(window) == 0) return 0;
    proc = window->proc;
  }
  return proc(window, message, wparam, lparam);
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return HostWindowManager::Get().Post(window, message, wparam, lparam) ? TRUE : FALSE;
}

void PostQuitMessage(int exitCode) {
  HostWindowManager& wm = HostWindowManager::Get();
  {
    std::lock_guard<std::recursive_mutex> guard(wm.lock);
    HostThreadQueue& queue = wm.queues[std::this_thread::get_id()];
    // Set as a flag so that messages already posted are delivered first. A second call before
    // delivery replaces the exit code, and only one WM_QUIT comes out.
    queue.quitPosted = true;
    queue.quitCode = exitCode;
  }
  g_postSequence.fetch_add(1);
  HostWaitNotify();
}

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
  HostWindowManager& wm = HostWindowManager::Get();
  std::lock_guard<std::recursive_mutex> guard(wm.lock);
  if (window == nullptr) {
    // A null window marks every registered window, including those of other threads.
    for (HWND each : wm.windows) InvalidateWhole(each, erase != FALSE);
    return TRUE;
  }
  if (wm.windows.count(window) == 0) return FALSE;
  if (rect == nullptr) {
    InvalidateWhole(window, erase != FALSE);
    return TRUE;
  }
  const RECT client = ClientRectOf(window);
  // Clipped to the client area: for a 240 by 320 window, {-10, 300, 50, 400} becomes {0, 300, 50,
  // 320}.
  RECT clipped{std::max(rect->left, client.left), std::max(rect->top, client.top),
               std::min(rect->right, client.right), std::min(rect->bottom, client.bottom)};
  // A rectangle wholly outside the window succeeds without making it invalid, so no WM_PAINT
  // follows.
  if (clipped.left >= clipped.right || clipped.top >= clipped.bottom) return TRUE;
  if (window->invalid) {
    UnionInto(&window->invalidRect, clipped);
  } else {
    window->invalidRect = clipped;
  }
  window->invalid = true;
  window->erase = window->erase || erase != FALSE;
  return TRUE;
}

// The rectangle is ignored: the whole window becomes valid and a pending erase is dropped.
BOOL ValidateRect(HWND window, const RECT*) {
  HostWindowManager& wm = HostWindowManager::Get();
  std::lock_guard<std::recursive_mutex> guard(wm.lock);
  if (wm.windows.count(window) == 0) return FALSE;
  window->invalid = false;
  window->erase = false;
  return TRUE;
}

// Takes over the invalid area and hands out a device context that the caller must give back
// through EndPaint.
HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
  if (paint == nullptr) return nullptr;
  HostWindowManager& wm = HostWindowManager::Get();
  bool erase;
  WNDPROC proc;
  {
    std::lock_guard<std::recursive_mutex> guard(wm.lock);
    if (wm.windows.count(window) == 0) return nullptr;
    *paint = PAINTSTRUCT{};
    // A window with nothing invalid still gets a device context, but with an empty paint
    // rectangle.
    paint->rcPaint = window->invalid ? window->invalidRect : RECT{0, 0, 0, 0};
    erase = window->erase;
    // Cleared before the procedure is called below, so an area invalidated during the erase
    // survives for the next WM_PAINT.
    window->invalid = false;
    window->erase = false;
    proc = window->proc;
  }
  // Created before the erase, because WM_ERASEBKGND carries it in wParam. An answer of 0 leaves
  // fErase set, which tells the painter to fill the background itself.
  paint->hdc = HostCreateWindowDc(window);
  // The background is erased through the window's own procedure, as on the device.
  paint->fErase =
      erase && proc(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint->hdc), 0) == 0;
  return paint->hdc;
}

// Only releases the device context; BeginPaint has already validated the window, so the handle is
// not needed.
BOOL EndPaint(HWND, const PAINTSTRUCT* paint) {
  if (paint == nullptr || paint->hdc == nullptr) return FALSE;
  HostDestroyDc(paint->hdc);
  return TRUE;
}
