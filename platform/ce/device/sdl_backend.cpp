#include "platform/ce/device/sdl_backend.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/ce/coredll_window.h"
#include "platform/ce/device/device.h"
#include "platform/ce/device/device_keys.h"
#include "platform/ce/device/panel.h"
#include "platform/ce/device/sdl_library.h"
#include "platform/ce/device/sdl_message_box.h"

namespace {

constexpr unsigned kPresentIntervalMs = 16;

// Keyboard keys of the desktop to device keys. Z, X, C and Return are the buttons A, B, C and
// Start; letters and digits otherwise send their own codes so that D and E can be assigned.
unsigned VirtualKeyOf(SDL_Keycode key) {
  switch (key) {
    case SDLK_UP:
      return kDeviceKeyUp;
    case SDLK_DOWN:
      return kDeviceKeyDown;
    case SDLK_LEFT:
      return kDeviceKeyLeft;
    case SDLK_RIGHT:
      return kDeviceKeyRight;
    case SDLK_z:
      return kDeviceKeyA;
    case SDLK_x:
      return kDeviceKeyB;
    case SDLK_c:
      return kDeviceKeyC;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return kDeviceKeyStart;
    case SDLK_SPACE:
      return VK_SPACE;
    case SDLK_ESCAPE:
      return VK_ESCAPE;
    case SDLK_BACKSPACE:
      return VK_BACK;
    case SDLK_TAB:
      return VK_TAB;
    default:
      break;
  }
  if (key >= SDLK_a && key <= SDLK_z) return 'A' + static_cast<unsigned>(key - SDLK_a);
  if (key >= SDLK_0 && key <= SDLK_9) return '0' + static_cast<unsigned>(key - SDLK_0);
  if (key >= SDLK_F1 && key <= SDLK_F12 && key != SDLK_F11) {
    return VK_F1 + static_cast<unsigned>(key - SDLK_F1);
  }
  return 0;
}

// The library's drivers that draw into memory or nowhere: no window of theirs is ever seen.
bool ShowsOnADisplay(const char* driver) {
  if (driver == nullptr) return false;
  return std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}

// Why the library found no display, for the one line the person at the host gets.
std::string NoDisplayReason(const char* libraryWords) {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  std::string why = "cannot reach ";
  why += display != nullptr && display[0] != '\0' ? std::string("DISPLAY=") + display
                                                  : std::string("WAYLAND_DISPLAY=") + wayland;
  if (libraryWords != nullptr && libraryWords[0] != '\0') why += std::string(": ") + libraryWords;
  return why;
}

}  // namespace

bool HostSdlBackend::Open(int scale, std::string* why) {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool compositor = wayland != nullptr && wayland[0] != '\0';
  if (!compositor && (display == nullptr || display[0] == '\0')) {
    // The window goes to an X server or a Wayland compositor; with neither named there is
    // nothing to open (and the library's drivers would only add their own complaints).
    *why = "DISPLAY is not set";
    return false;
  }
  sdl_ = HostSdl();
  if (sdl_ == nullptr) {
    *why = "the window library cannot be loaded";
    return false;
  }
  // Only the X server DISPLAY names, when no compositor is named: the library would otherwise
  // try a Wayland one too when the X server fails, and print that one's complaint as well. The
  // environment's SDL_VIDEODRIVER still wins.
  if (!compositor) sdl_->SetHint(SDL_HINT_VIDEODRIVER, "x11");
  if (sdl_->InitSubSystem(SDL_INIT_VIDEO) != 0) {
    *why = NoDisplayReason(sdl_->GetError());
    return false;
  }
  if (!ShowsOnADisplay(sdl_->GetCurrentVideoDriver())) {
    // The library falls back to a driver that draws into memory when it cannot reach the
    // display (an X server that refused the connection, say): the game would run unseen and
    // the user could neither see nor close it. Say there is no display instead.
    *why = NoDisplayReason("only a driver that draws into memory");
    sdl_->QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  int width;
  int height;
  std::vector<std::uint16_t> picture;
  HostPanelReadLandscape(&picture, &width, &height);
  scale_ = scale;
  if (scale_ < 1) {
    // The largest whole multiple of the screen that fits the desktop's usable area (without
    // its panels), so that every pixel of the screen is the same square of the desktop's.
    scale_ = 1;
    SDL_Rect usable{};
    if (sdl_->GetDisplayUsableBounds(0, &usable) == 0 && width > 0 && height > 0) {
      scale_ = std::max(1, std::min(usable.w / width, usable.h / height));
    }
  }
  window_ =
      sdl_->CreateWindow("Kestrel", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                         width * scale_, height * scale_, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
  if (window_ == nullptr) {
    *why = std::string("cannot make a window: ") + sdl_->GetError();
    sdl_->QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  renderer_ = sdl_->CreateRenderer(window_, -1, 0);
  if (renderer_ == nullptr) renderer_ = sdl_->CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (renderer_ == nullptr) {
    *why = std::string("cannot draw into a window: ") + sdl_->GetError();
    Close();
    return false;
  }
  textureWidth_ = width;
  textureHeight_ = height;
  // Whatever size the user gives the window, the picture keeps its aspect, centred with black
  // bars; SDL then reports the mouse in picture pixels.
  sdl_->RenderSetLogicalSize(renderer_, width, height);
  texture_ = sdl_->CreateTexture(renderer_, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING,
                                 width, height);
  if (texture_ == nullptr) {
    *why = std::string("cannot draw into a window: ") + sdl_->GetError();
    Close();
    return false;
  }
  return true;
}

void HostSdlBackend::Close() {
  if (sdl_ == nullptr) return;
  if (texture_ != nullptr) sdl_->DestroyTexture(texture_);
  if (renderer_ != nullptr) sdl_->DestroyRenderer(renderer_);
  if (window_ != nullptr) sdl_->DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  sdl_->QuitSubSystem(SDL_INIT_VIDEO);
}

void HostSdlBackend::HandleMouse(int pictureX, int pictureY, int penKind) {
  // A press on the black bars beside the picture is not a touch of the screen; a drag or lift
  // there stays at the picture's edge.
  const bool outside =
      pictureX < 0 || pictureY < 0 || pictureX >= textureWidth_ || pictureY >= textureHeight_;
  if (outside && penKind == kHostPenDown) return;
  const int landscapeX = std::clamp(pictureX, 0, textureWidth_ - 1);
  const int landscapeY = std::clamp(pictureY, 0, textureHeight_ - 1);
  int x;
  int y;
  HostPanelLandscapeToStylus(landscapeX, landscapeY, &x, &y);
  HostDevicePen(penKind, x, y);
}

void HostSdlBackend::Pump() {
  if (window_ == nullptr) return;
  SDL_Event event;
  while (sdl_->PollEvent(&event) != 0) {
    switch (event.type) {
      case SDL_QUIT: {
        HWND game = HostDeviceGameWindow();
        if (game != nullptr) PostMessageW(game, WM_CLOSE, 0, 0);
        break;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        // F11 belongs to the desktop window, not to the handheld: full screen and back.
        if (event.key.keysym.sym == SDLK_F11) {
          if (event.type == SDL_KEYDOWN && event.key.repeat == 0) ToggleFullScreen();
          break;
        }
        const unsigned vk = VirtualKeyOf(event.key.keysym.sym);
        if (vk != 0) HostDeviceKey(vk, event.type == SDL_KEYDOWN);
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT) {
          penDown_ = event.button.x >= 0 && event.button.y >= 0 && event.button.x < textureWidth_ &&
                     event.button.y < textureHeight_;
          HandleMouse(event.button.x, event.button.y, kHostPenDown);
        }
        break;
      case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT && penDown_) {
          penDown_ = false;
          HandleMouse(event.button.x, event.button.y, kHostPenUp);
        }
        break;
      case SDL_MOUSEMOTION:
        if (penDown_) HandleMouse(event.motion.x, event.motion.y, kHostPenMove);
        break;
      case SDL_WINDOWEVENT:
        // A minimised desktop window is a game sent to the background; bringing it back is the
        // user raising the game. Focus alone is not: the desktop user may look elsewhere.
        if (event.window.event == SDL_WINDOWEVENT_MINIMIZED) {
          HostDeviceSetOtherProgramInFront(true);
        } else if (event.window.event == SDL_WINDOWEVENT_RESTORED) {
          HostDeviceRaiseFromBackend(true);
        } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                   event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          lastPresentMs_ = sdl_->GetTicks() - kPresentIntervalMs;
        }
        break;
      default:
        break;
    }
  }
  if (shown_ && sdl_->GetTicks() - lastPresentMs_ >= kPresentIntervalMs) Present();
}

void HostSdlBackend::ToggleFullScreen() {
  const bool full = (sdl_->GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  sdl_->SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  HostDeviceLog(full ? "full screen off" : "full screen on");
  lastPresentMs_ = sdl_->GetTicks() - kPresentIntervalMs;
}

void HostSdlBackend::Present() {
  lastPresentMs_ = sdl_->GetTicks();
  std::vector<std::uint16_t> picture;
  int width;
  int height;
  HostPanelReadLandscape(&picture, &width, &height);
  if (width != textureWidth_ || height != textureHeight_) return;  // panel changed under us
  sdl_->UpdateTexture(texture_, nullptr, picture.data(), width * 2);
  sdl_->RenderClear(renderer_);
  sdl_->RenderCopy(renderer_, texture_, nullptr, nullptr);
  sdl_->RenderPresent(renderer_);
}

void HostSdlBackend::Sync(bool exists, bool visible, bool minimized, const std::string& title) {
  if (window_ == nullptr) return;
  if (title != title_) {
    title_ = title;
    sdl_->SetWindowTitle(window_, title.c_str());
  }
  const bool show = exists && visible;
  if (show && !shown_) {
    sdl_->ShowWindow(window_);
    shown_ = true;
  } else if (!show && shown_) {
    sdl_->HideWindow(window_);
    shown_ = false;
  }
  if (show && minimized) sdl_->MinimizeWindow(window_);
}

void HostSdlBackend::Raise() {
  if (window_ == nullptr) return;
  sdl_->RestoreWindow(window_);
  sdl_->RaiseWindow(window_);
}

void HostSdlBackend::ShowMessageBox(const std::string& text, const std::string& caption) {
  if (sdl_ == nullptr) return;
  // On the game window's display while it shows; a hidden one (the game's is gone when the
  // program ends) says nothing of where the user looks.
  if (!HostSdlShowMessageBox(*sdl_, shown_ ? window_ : nullptr, text, caption)) {
    std::fprintf(stderr, "kestrel device: cannot show the message box: %s\n[%s] %s\n",
                 sdl_->GetError(), caption.c_str(), text.c_str());
  }
}
