// The SDL back end: a desktop window that shows the panel turned back to landscape, first at an
// integer scale (KESTREL_SCALE; by default the largest that fits the desktop's usable area, at
// least 1); the user may resize it (the picture keeps its aspect,
// letterboxed) or switch it to full screen and back with F11. It presents on its own cadence
// (about 60 times a second, on the message calls' pump), so that drawing into the frame buffer
// shows without any end-of-draw call. Keyboard keys become device keys; the left mouse button is
// the stylus.
#pragma once

#include <string>

class HostSdlBackend {
 public:
  // False when SDL cannot open a display, with the reason in `why`. `scale` below 1: the
  // largest that fits the desktop.
  bool Open(int scale, std::string* why);
  void Close();
  // SDL events into device input; shows the panel when the cadence says so.
  void Pump();
  // Follows the game window: shown or hidden, minimised, its title.
  void Sync(bool exists, bool visible, bool minimized, const std::string& title);
  void Raise();
  void ShowMessageBox(const std::string& text, const std::string& caption);

 private:
  void Present();
  void ToggleFullScreen();
  // A mouse point in picture pixels (SDL scales it to the logical size) to the stylus.
  void HandleMouse(int pictureX, int pictureY, int penKind);

  const struct HostSdlCalls* sdl_ = nullptr;
  struct SDL_Window* window_ = nullptr;
  struct SDL_Renderer* renderer_ = nullptr;
  struct SDL_Texture* texture_ = nullptr;
  int scale_ = 1;
  int textureWidth_ = 0;
  int textureHeight_ = 0;
  bool penDown_ = false;
  bool shown_ = false;
  unsigned lastPresentMs_ = 0;
  std::string title_;
};
