// Screenshots of the landscape picture for scripted runs and tests.
#include <png.h>

#include <cstdio>
#include <vector>

#include "platform/ce/device/device.h"
#include "platform/ce/device/panel.h"

bool HostDeviceWritePng(const std::string& path) {
  std::vector<std::uint16_t> picture;
  int width;
  int height;
  HostPanelReadLandscape(&picture, &width, &height);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  // Made before the jump point: a write error (a full disk) jumps back to it, past anything made
  // after it, which would never be freed.
  std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    std::fclose(file);
    std::remove(path.c_str());
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint16_t p = picture[static_cast<std::size_t>(y) * width + x];
      // Widen 5 and 6 bits to 8 by repeating the top bits, so white stays 255.
      const unsigned r = (p >> 11) & 0x1F;
      const unsigned g = (p >> 5) & 0x3F;
      const unsigned b = p & 0x1F;
      row[x * 3 + 0] = static_cast<png_byte>((r << 3) | (r >> 2));
      row[x * 3 + 1] = static_cast<png_byte>((g << 2) | (g >> 4));
      row[x * 3 + 2] = static_cast<png_byte>((b << 3) | (b >> 2));
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}
