// Fuzz target of the converter's picture steps, which take the BMP files the CRX readers make
// from game data: every step must refuse or convert any input without reading or writing outside
// its buffers. The same bytes go through each step, and whatever a step makes is fed on to the
// next one as the conversion job does.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "converter/bmp_image.h"
#include "converter/picture_pipeline.h"
#include "converter/rbp_writer.h"

namespace {

// Pictures up to this many pixels also go through the JPEG path; bigger ones only raw, so that
// one input stays quick.
constexpr size_t kEncodePixelLimit = 64 * 64;

void Touch(const std::vector<BYTE>& bytes) {
  volatile BYTE sum = 0;
  for (BYTE b : bytes) sum = sum + b;
}

void Write(const std::vector<BYTE>& bmp) {
  if (bmp.empty()) return;
  BmpView view;
  const bool small = ParseBmp(bmp.data(), bmp.size(), BmpRows::kPadded, &view) &&
                     static_cast<size_t>(view.width) * view.height <= kEncodePixelLimit;
  Touch(MakeRbpImage(bmp.data(), bmp.size(), small ? 2 : 0, 0, 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int percent = 1 + static_cast<int>(size % 100);
  for (BmpRows rows : {BmpRows::kPacked, BmpRows::kPadded}) {
    BmpView view;
    if (ParseBmp(data, size, rows, &view)) {
      // Every row the view promises must be readable.
      volatile BYTE sum = 0;
      const size_t rowBytes = static_cast<size_t>(view.width) * (view.bitsPerPixel / 8);
      for (int32_t y = 0; y < view.height; ++y) sum = sum + view.TopRow(y)[rowBytes - 1];
      if (view.palette != nullptr) sum = sum + view.palette[4 * view.paletteEntries - 1];
    }
  }
  std::vector<BYTE> normal = NormalizeBmp(data, size);
  Touch(normal);
  Touch(ConvertBmp8To24(data, size));
  Touch(MakeChipImage(data, size));
  Write(ScaleImage24(data, size, percent));
  std::vector<BYTE> alpha = ScaleImage24ToAlpha(data, size, percent);
  int32_t trim = 0;
  Write(TrimTransparentColumns(alpha.data(), alpha.size(), percent, &trim));
  Write(ScaleImage32(data, size, percent));
  Write(ScaleImage32(normal.data(), normal.size(), percent));
  Write(std::vector<BYTE>(data, data + size));
  return 0;
}
