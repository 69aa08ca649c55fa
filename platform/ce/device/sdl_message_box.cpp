/*
 * Shows a modal message box by painting it once into a memory picture and putting that picture in
 * an SDL window. HostSdlShowMessageBox picks a display area, has the text laid out for it, and
 * lets Draw render the frame, lines and button. The picture becomes a texture, which is presented
 * again whenever the window is shown or exposed. The caller is blocked in the event loop until the
 * box is closed, and the SDL objects are then released. The same layout places the button for
 * painting and for hit-testing, so the two agree.
 */
#include "platform/ce/device/sdl_message_box.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ce/device/device.h"
#include "platform/ce/device/font_face.h"
#include "platform/ce/device/font_lock.h"
#include "platform/ce/device/message_box_layout.h"
#include "platform/ce/device/sdl_library.h"
#include "platform/kernel/utf8.h"

namespace {

constexpr int kCellHeight = 16;
// Colours are 0xAARRGGBB with full alpha, matching the ARGB8888 texture that the picture is copied
// into.
constexpr std::uint32_t kBackground = 0xFFF0F0F0;
constexpr std::uint32_t kFrame = 0xFF808080;
constexpr std::uint32_t kInk = 0xFF000000;
constexpr std::uint32_t kButtonFace = 0xFFDDDDDD;
constexpr std::uint32_t kButtonFrame = 0xFF404040;
// How long one wait for events may take: a bound, so that a signal whose wake-up was missed
// still ends the box soon.
constexpr int kWaitMs = 100;

std::shared_ptr<HostFont> BoxFont() {
  LOGFONTW logFont{};
  // A positive lfHeight in a LOGFONTW asks for the cell height; a negative one would mean the
  // character height.
  logFont.lfHeight = kCellHeight;
  logFont.lfWeight = 400;
  logFont.lfCharSet = SHIFTJIS_CHARSET;
  const char16_t face[] = u"MS Gothic";
  // The range of the array includes its terminating zero, so ten units are copied: nine letters
  // and the end mark.
  std::copy(std::begin(face), std::end(face), logFont.lfFaceName);
  return HostRealiseFont(logFont);
}

// An image held row by row without padding: pixel (x, y) is at y * width + x, so `pixels` must
// hold width * height entries.
struct Picture {
  int width;
  int height;
  std::vector<std::uint32_t> pixels;

  // Clips to the picture, so a rectangle may hang over an edge. With x = -2 and width 5, only
  // columns 0 to 2 are painted.
  void Fill(const HostBoxRect& r, std::uint32_t colour) {
    for (int y = std::max(r.y, 0); y < std::min(r.y + r.height, height); ++y) {
      for (int x = std::max(r.x, 0); x < std::min(r.x + r.width, width); ++x) {
        pixels[static_cast<std::size_t>(y) * width + x] = colour;
      }
    }
  }
  // The one-pixel border lies inside the rectangle: for {0, 0, 100, 50} the bottom line is row 49
  // and the right line is column 99.
  void Outline(const HostBoxRect& r, std::uint32_t colour) {
    Fill({r.x, r.y, r.width, 1}, colour);
    Fill({r.x, r.y + r.height - 1, r.width, 1}, colour);
    Fill({r.x, r.y, 1, r.height}, colour);
    Fill({r.x + r.width - 1, r.y, 1, r.height}, colour);
  }
  // `text` with its cell's top-left corner at (x, y).
  void Text(const std::u32string& text, int x, int y, HostFont& font) {
    // Glyphs hang from a shared baseline. With y = 10, an ascent of 14 and a glyph top of 12, the
    // baseline is 24 and the glyph's first row is 12.
    const int baseline = y + font.Ascent();
    for (char32_t c : text) {
      const HostGlyph& glyph = font.Glyph(c);
      for (int row = 0; row < glyph.rows; ++row) {
        const int py = baseline - glyph.top + row;
        if (py < 0 || py >= height) continue;
        for (int column = 0; column < glyph.width; ++column) {
          const int px = x + glyph.left + column;
          if (px < 0 || px >= width || !glyph.Bit(column, row)) continue;
          pixels[static_cast<std::size_t>(py) * width + px] = kInk;
        }
      }
      x += glyph.advance;
    }
  }
};

Picture Draw(const HostMessageBoxLayout& layout, HostFont& font) {
  // Held for the whole drawing, because Text keeps a reference to each glyph while it reads the
  // bits. The mutex is recursive, so this thread may lock it again further down.
  std::lock_guard<std::recursive_mutex> guard(HostFontMutex());
  Picture picture{layout.box.width, layout.box.height,
                  std::vector<std::uint32_t>(static_cast<std::size_t>(layout.box.width) *
                                                 static_cast<std::size_t>(layout.box.height),
                                             kBackground)};
  picture.Outline({0, 0, picture.width, picture.height}, kFrame);
  int y = layout.textY;
  for (const std::u32string& line : layout.lines) {
    picture.Text(line, layout.textX, y, font);
    y += layout.lineHeight;
  }
  picture.Fill(layout.button, kButtonFace);
  picture.Outline(layout.button, kButtonFrame);
  const std::u32string ok = U"OK";
  // Half of the spare space goes on each side: a text 16 wide in a button 80 wide starts 32 pixels
  // in.
  picture.Text(ok, layout.button.x + (layout.button.width - HostTextWidth(ok, font)) / 2,
               layout.button.y + (layout.button.height - font.CellHeight()) / 2, font);
  return picture;
}

// The right and bottom edges are excluded, so the hit area is exactly the pixels that Fill paints.
bool Inside(const HostBoxRect& r, int x, int y) {
  return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
}

}  // namespace

bool HostSdlShowMessageBox(const HostSdlCalls& sdl, SDL_Window* owner, const std::string& text,
                           const std::string& caption) {
  const std::shared_ptr<HostFont> font = BoxFont();
  if (font == nullptr) return false;
  int display = owner != nullptr ? sdl.GetWindowDisplayIndex(owner) : 0;
  // SDL reports a failed display lookup as a negative index; the first display is used then.
  if (display < 0) display = 0;
  SDL_Rect usable{};
  // SDL returns 0 on success, so the full bounds are asked for only when the usable area cannot be
  // had, and the fixed size only when both fail.
  if (sdl.GetDisplayUsableBounds(display, &usable) != 0 &&
      sdl.GetDisplayBounds(display, &usable) != 0) {
    usable = SDL_Rect{0, 0, 640, 480};
  }
  const HostMessageBoxLayout layout =
      HostLayOutMessageBox(text, HostBoxRect{usable.x, usable.y, usable.w, usable.h}, *font);
  // The event log keeps what the box said and where it stood, for whoever checks a run.
  HostDeviceLog("message box " + caption + " at " + std::to_string(layout.box.x) + " " +
                std::to_string(layout.box.y) + " " + std::to_string(layout.box.width) + "x" +
                std::to_string(layout.box.height) + " on " + std::to_string(usable.x) + " " +
                std::to_string(usable.y) + " " + std::to_string(usable.w) + "x" +
                std::to_string(usable.h));
  for (const std::u32string& line : layout.lines) {
    HostDeviceLog("message box line " + HostUtf32ToUtf8(line));
  }
  Picture picture = Draw(layout, *font);

  SDL_Window* window =
      sdl.CreateWindow(caption.c_str(), layout.box.x, layout.box.y, layout.box.width,
                       layout.box.height, SDL_WINDOW_SHOWN | SDL_WINDOW_ALWAYS_ON_TOP);
  if (window == nullptr) return false;
  SDL_Renderer* renderer = sdl.CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  SDL_Texture* texture = renderer != nullptr ? sdl.CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                                                 SDL_TEXTUREACCESS_STATIC,
                                                                 picture.width, picture.height)
                                             : nullptr;
  // Children go before their parents: the texture belongs to the renderer, and the renderer to the
  // window. The window is known to exist by this point.
  auto release = [&] {
    if (texture != nullptr) sdl.DestroyTexture(texture);
    if (renderer != nullptr) sdl.DestroyRenderer(renderer);
    sdl.DestroyWindow(window);
  };
  // Also covers a renderer that could not be made, since the texture is then null too.
  if (texture == nullptr) {
    release();
    return false;
  }
  // The pitch is in bytes, four per pixel: a picture 200 wide has rows of 800 bytes.
  sdl.UpdateTexture(texture, nullptr, picture.pixels.data(), picture.width * 4);
  auto present = [&] {
    sdl.RenderClear(renderer);
    sdl.RenderCopy(renderer, texture, nullptr, nullptr);
    sdl.RenderPresent(renderer);
  };
  present();
  const Uint32 id = sdl.GetWindowID(window);
  bool open = true;
  while (open) {
    SDL_Event event;
    // Zero means that no event came within the wait, so `event` holds nothing to read.
    if (sdl.WaitEventTimeout(&event, kWaitMs) == 0) continue;
    switch (event.type) {
      case SDL_QUIT:  // SIGTERM, SIGINT, or the last window closed
        open = false;
        break;
      case SDL_WINDOWEVENT:
        // The queue is shared by all SDL windows of the process, so events are matched against
        // this window's id.
        if (event.window.windowID != id) break;
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
          open = false;
        } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                   event.window.event == SDL_WINDOWEVENT_SHOWN) {
          // The window's contents may be lost while it is covered or hidden, so the unchanged
          // texture is presented again.
          present();
        }
        break;
      case SDL_KEYDOWN:
        if (event.key.windowID != id) break;
        switch (event.key.keysym.sym) {
          case SDLK_RETURN:
          case SDLK_KP_ENTER:
          case SDLK_SPACE:
          case SDLK_ESCAPE:
            open = false;
            break;
          default:
            break;
        }
        break;
      case SDL_MOUSEBUTTONUP:
        // The release decides, wherever the press began. Event coordinates are relative to the
        // window, as is the button's rectangle.
        if (event.button.windowID == id && event.button.button == SDL_BUTTON_LEFT &&
            Inside(layout.button, event.button.x, event.button.y)) {
          open = false;
        }
        break;
      default:
        break;
    }
  }
  release();
  HostDeviceLog("message box closed");
  return true;
}
