/*
 * Ties a window to a C++ object and gives its messages a default handling. Register comes first,
 * then Create, and messages sent during creation find their object through g_creatingObject.
 * StaticWndProc hangs a block on the window's user word at the first of them; from then on the
 * block leads to the object's virtual WndProc, whose base version hands over to DefaultProc. The
 * global holds one object at a time, so two creations must not overlap.
 */
#include "player/system/app_window.h"

#include <cstring>
#include <string>

#include "common/sjis_string.h"

namespace {

// "TOMBOLA汎用システム" in Shift-JIS: the title until WinMain names the product.
constexpr char kDefaultTitle[] = "TOMBOLA\x94\xC4\x97\x70\x83\x56\x83\x58\x83\x65\x83\x80";

constexpr COLORREF kPaintBackground = RGB(0, 0, 0);
constexpr COLORREF kPaintText = RGB(255, 0, 0);

// The object whose window is being created: messages of a window without a block go to it.
CAppWindow* g_creatingObject = nullptr;
HINSTANCE g_instance = nullptr;


}  // namespace

void SetInstanceHandle(HINSTANCE instance) { g_instance = instance; }
HINSTANCE GetInstanceHandle() { return g_instance; }

// The size includes the terminator; the bytes of the field after it stay unset.
CAppWindow::CAppWindow() : self(this) { std::memcpy(title, kDefaultTitle, sizeof kDefaultTitle); }

CAppWindow::~CAppWindow() {
  // The block is ours even when the window is already gone (WM_DESTROY comes before the object
  // is deleted). A window that outlives us (a failed start) is unbound first, so that its later
  // messages get the default handling instead of reaching a deleted object.
  if (handle.window != nullptr && IsWindow(handle.window) &&
      GetWindowLongPtrW(handle.window, GWL_USERDATA) == reinterpret_cast<LONG_PTR>(block_)) {
    // Cleared only while the word still holds our block, since a handle value can be reused by
    // another window once ours is gone.
    SetWindowLongPtrW(handle.window, GWL_USERDATA, 0);
  }
  if (block_ != nullptr) LocalFree(block_);
  block_ = nullptr;
  if (g_creatingObject == this) g_creatingObject = nullptr;
}

ATOM CAppWindow::Register(HINSTANCE instanceHandle, std::uint16_t icon, UINT classStyle,
                          const char* className) {
  iconId = icon;
  const std::u16string wideName = SjisToWide(className);
  windowClass = WNDCLASSW{};
  windowClass.style = classStyle;
  windowClass.lpfnWndProc = &CAppWindow::StaticWndProc;
  windowClass.hInstance = instanceHandle;
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  windowClass.lpszClassName = wideName.c_str();
  classAtom = RegisterClassW(&windowClass);
  // The record outlives the temporary name.
  windowClass.lpszClassName = nullptr;
  return classAtom;
}

HWND CAppWindow::Create(HINSTANCE instanceHandle, int x, int y, int width, int height, DWORD style,
                        const char* className, int show, DWORD exStyle) {
  const std::u16string wideClass = SjisToWide(className);
  const std::u16string wideTitle = SjisToWide(title);
  SetInstanceHandle(instanceHandle);
  // Must be set before CreateWindowExW, which sends WM_NCCREATE and WM_CREATE to StaticWndProc
  // before it returns; otherwise no block would be made for them.
  g_creatingObject = self;
  HWND window = CreateWindowExW(exStyle, wideClass.c_str(), wideTitle.c_str(), style, x, y, width,
                                height, nullptr, nullptr, instanceHandle, nullptr);
  g_creatingObject = nullptr;
  // Until here handle.window does not name the new window, so handlers of creation messages must
  // use their window argument.
  handle.window = window;
  instance = instanceHandle;
  showCommand = show;
  return window;
}

BOOL CAppWindow::SetTitle(const char* text) {
  if (text == nullptr) return FALSE;
  const std::size_t length = std::strlen(text);
  // The longest title is 1151 bytes, as the terminator needs the last of the 1152.
  if (length >= sizeof title) return FALSE;  // refused, not cut
  std::memcpy(title, text, length + 1);
  // Without a window the text waits in the field until Create uses it as the caption.
  if (handle.window == nullptr) return TRUE;
  return SetWindowTextW(handle.window, SjisToWide(title).c_str());
}

LRESULT CAppWindow::StaticWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* block = reinterpret_cast<AppWindowBlock*>(GetWindowLongPtrW(window, GWL_USERDATA));
  if (block == nullptr) {
    if (g_creatingObject == nullptr) return DefWindowProcW(window, message, wparam, lparam);
    block = static_cast<AppWindowBlock*>(LocalAlloc(LPTR, sizeof(AppWindowBlock)));
    if (block == nullptr) return DefWindowProcW(window, message, wparam, lparam);
    SetWindowLongPtrW(window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(block));
    block->object = g_creatingObject;
    block->reserved = 0;
    block->window = window;
    g_creatingObject->block_ = block;
  }
  if (block->window != window) return 0;
  if (block->object == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  return block->object->WndProc(window, message, wparam, lparam);
}

LRESULT CAppWindow::WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefaultProc(window, message, wparam, lparam);
}

void CAppWindow::OnTick(std::uint32_t, std::uint32_t kind) {
  if (kind == 1) {
    // While counted is nonzero, further kind 1 calls add no frame. From counted 0 and frameCount
    // 4, the first call gives frameCount 5 and oddFrame 1, and a repeat leaves both as they are.
    if (frames.counted == 0) {
      frames.counted = 1;
      ++frames.frameCount;
    }
    frames.oddFrame = frames.frameCount & 1;
  } else if (kind == 2) {
    frames.framesLastSecond = frames.frameCount;
    frames.frameCount = 0;
    frames.oddFrame = 0;
  }
}

LRESULT CAppWindow::DefaultProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SIZE:
      // TRUE asks for an erase, so the next BeginPaint sends WM_ERASEBKGND and the whole client
      // area is filled at its new size.
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_MOVE:
    case WM_ACTIVATE:
    case WM_TIMER:
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_PAINT:
      DefaultPaint(window);
      return 0;
    case WM_CLOSE:
      // DestroyWindow sends WM_DESTROY before it returns, and that case posts the quit message.
      DestroyWindow(window);
      return 0;
    case WM_INITMENUPOPUP:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MOUSEMOVE:
    case WM_COMMAND:
    case WM_HSCROLL:
    case WM_VSCROLL:
      return 0;
    case WM_SYSCOMMAND:
      // The default procedure has to see these: it turns SC_CLOSE into WM_CLOSE and carries out
      // moving and sizing.
      DefWindowProcW(window, message, wparam, lparam);
      return 0;
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
      DefWindowProcW(window, message, 0, lparam);
      return 0;
    case WM_ERASEBKGND:
      EraseBackground(reinterpret_cast<HDC>(wparam));
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

LRESULT CAppWindow::DefaultPaint(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  if (dc != nullptr) {
    SetBkColor(dc, kPaintBackground);
    SetTextColor(dc, kPaintText);
    SetBkMode(dc, TRANSPARENT);
  }
  // The BeginPaint and EndPaint pair validates the update region; without it WM_PAINT would keep
  // coming back.
  EndPaint(window, &paint);
  return 0;
}

LRESULT CAppWindow::EraseBackground(HDC dc) {
  RECT client{};
  GetClientRect(handle.window, &client);
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  return 0;
}
