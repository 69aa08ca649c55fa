// Fuzz target of the RBP loader: the input is a picture file in a loose folder; a loaded image
// is drawn, so every buffer it claims is touched.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "player/graphics/image.h"
#include "player/system/archive_reader.h"

namespace {

const std::string& Folder() {
  static const std::string folder = [] {
    const std::string path = "/tmp/kestrel_rbp_fuzz_" + std::to_string(::getpid());
    ::mkdir(path.c_str(), 0700);
    return path;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file = Folder() + "/pic.rbp";
  FILE* f = std::fopen(file.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  CImage image;
  CArchiveReader reader;
  char name[64] = "pic.CRX";
  const std::string folder = Folder() + "\\";
  if (!image.LoadRbp(name, folder.c_str(), 0, &reader, nullptr, nullptr)) return 0;
  if (image.pixels == nullptr || image.width == 0 || image.height == 0) return 0;
  // Draw a corner of the picture, so that every pixel block the loader claims is read.
  const int w = image.width < 64 ? static_cast<int>(image.width) : 64;
  const int h = image.height < 64 ? static_cast<int>(image.height) : 64;
  std::vector<std::uint16_t> screen(static_cast<std::size_t>(w) * h);
  image.Draw(screen.data(), w, 0, 0, RECT{0, 0, w, h}, 256);
  image.Draw(screen.data(), w, 0, 0, RECT{0, 0, w, h}, 100);
  image.DrawAdd(screen.data(), w, 0, 0, RECT{0, 0, w, h}, 256);
  // Scaled to half and to double, smoothed or not, clipped to the small screen.
  for (std::int32_t scale : {500, 2000}) {
    const AffineItem item{0,
                          0,
                          static_cast<std::int32_t>(image.width),
                          static_cast<std::int32_t>(image.height),
                          0,
                          0,
                          0,
                          0,
                          scale,
                          scale,
                          0};
    image.DrawAffine(screen.data(), w, item, nullptr, RECT{0, 0, w, h}, 256, scale == 500);
  }
  // The last pixel of the whole picture, and of its plane.
  const std::size_t last = static_cast<std::size_t>(image.width) * image.height - 1;
  volatile std::uint32_t sink = image.format == kImagePalette8
                                    ? reinterpret_cast<std::uint8_t*>(image.pixels)[last]
                                    : image.pixels[last];
  if (image.alpha != nullptr) sink = sink + image.alpha[last];
  (void)sink;
  return 0;
}
