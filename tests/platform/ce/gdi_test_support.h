// Helpers for the GDI tests: a memory context with a one-bit DIB section selected.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ce/coredll_gdi.h"

// Text drawn through a memory device context lands in pixel memory that tests read back directly,
// one bit a pixel. The canvas owns the context and the DIB section selected into it; drawing goes
// through dc(), and Ink, InkCount and Picture decode the bits behind it. MakeFont only creates a
// font: the caller selects it into dc() before Draw, then selects the old one back and deletes it.
struct MonoDib {
  BITMAPINFOHEADER header;
  RGBQUAD colours[2];
};

class MonoCanvas {
 public:
  MonoCanvas(int width, int height) : width_(width), height_(height) {
    MonoDib info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = width;
    // A negative height makes the rows run top-down, so Ink can index them by y.
    info.header.biHeight = -height;
    info.header.biPlanes = 1;
    info.header.biBitCount = 1;
    info.header.biCompression = BI_RGB;
    // Entry 0 stays black from the zero initialisation, so a set bit is a white pixel.
    info.colours[1] = RGBQUAD{0xFF, 0xFF, 0xFF, 0};
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits,
                               nullptr, 0);
    bits_ = static_cast<std::uint8_t*>(bits);
    dc_ = CreateCompatibleDC(nullptr);
    previous_ = SelectObject(dc_, bitmap_);
  }
  ~MonoCanvas() {
    // The bitmap must leave the context before it can be deleted.
    SelectObject(dc_, previous_);
    DeleteDC(dc_);
    DeleteObject(bitmap_);
  }
  MonoCanvas(const MonoCanvas&) = delete;
  MonoCanvas& operator=(const MonoCanvas&) = delete;

  HDC dc() const { return dc_; }
  HBITMAP bitmap() const { return bitmap_; }
  std::uint8_t* bits() const { return bits_; }
  // DIB rows are padded to 32 bits: a width of 33 takes 8 bytes.
  int stride() const { return ((width_ + 31) / 32) * 4; }
  int width() const { return width_; }
  int height() const { return height_; }
  // The leftmost pixel is the high bit: x = 10 reads byte 1 shifted by 5. Coordinates must lie on
  // the canvas.
  bool Ink(int x, int y) const { return (bits_[y * stride() + x / 8] >> (7 - x % 8)) & 1; }
  int InkCount() const {
    int n = 0;
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) n += Ink(x, y);
    return n;
  }
  // White text on black, opaque or not.
  void Draw(const std::u16string& text, int x = 0, int y = 0, int mode = TRANSPARENT) {
    SetBkColor(dc_, RGB(0, 0, 0));
    SetTextColor(dc_, RGB(255, 255, 255));
    SetBkMode(dc_, mode);
    ExtTextOutW(dc_, x, y, 0, nullptr, reinterpret_cast<LPCWSTR>(text.c_str()),
                static_cast<UINT>(text.size()), nullptr);
  }
  std::string Picture() const {
    std::string out;
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) out += Ink(x, y) ? '#' : '.';
      out += '\n';
    }
    return out;
  }

 private:
  int width_;
  int height_;
  HBITMAP bitmap_ = nullptr;
  std::uint8_t* bits_ = nullptr;
  HDC dc_ = nullptr;
  HGDIOBJ previous_ = nullptr;
};

inline HFONT MakeFont(const std::u16string& face, LONG height, LONG weight = FW_NORMAL,
                      BYTE charset = SHIFTJIS_CHARSET) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfCharSet = charset;
  lf.lfPitchAndFamily = FIXED_PITCH;
  // Longer names are cut, which keeps the terminating zero from the initialisation.
  for (std::size_t i = 0; i < face.size() && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
  return CreateFontIndirectW(&lf);
}
