// The 16-bit BMP thumbnail every save file carries, reading it back, and the save date packed
// into a comparable number.
#include <cstring>

#include "common/file_routines.h"
#include "platform/kernel/heap.h"
#include "player/game/save_thumbnail.h"
#include "player/graphics/image.h"

namespace {

constexpr std::uint32_t kBmpFileHeaderSize = 14;
constexpr std::uint32_t kBmpInfoHeaderSize = 40;
constexpr std::uint32_t kBmpPixelOffset = kBmpFileHeaderSize + kBmpInfoHeaderSize;  // 54
// Save file fields (the save format's own offsets).
constexpr std::uint32_t kSaveBmpOffsetField = 4;  // the offset of the thumbnail's BMP
constexpr std::uint32_t kSaveDateField = 8;
constexpr std::uint32_t kSaveDateLength = 19;  // "YYYY-MM-DD hh:mm:ss"
constexpr std::uint32_t kSaveIconField = 92;
constexpr std::uint32_t kSaveScriptNameField = 106;
// A thumbnail is a few screens at most; a larger one in a save file is damage.
constexpr std::uint64_t kMaxThumbnailPixels = 1024ull * 1024ull;

void PutU16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void PutU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t ReadU32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

std::uint8_t* MakeBmpThumbnail(const std::uint16_t* source, std::uint32_t sourceWidth,
                               std::uint32_t sourceHeight, std::uint32_t w, std::uint32_t h,
                               std::uint32_t* size) {
  const std::uint64_t pixelBytes = static_cast<std::uint64_t>(w) * h * 2;
  if (w == 0 || h == 0 || pixelBytes > kMaxThumbnailPixels * 2) return nullptr;
  const auto fileSize = static_cast<std::uint32_t>(kBmpPixelOffset + pixelBytes);
  auto* file = static_cast<std::uint8_t*>(LocalAlloc(LPTR, fileSize));
  if (file == nullptr) return nullptr;
  file[0] = 'B';
  file[1] = 'M';
  PutU32(file + 2, fileSize);
  PutU32(file + 10, kBmpPixelOffset);
  std::uint8_t* info = file + kBmpFileHeaderSize;
  PutU32(info, kBmpInfoHeaderSize);
  PutU32(info + 4, w);
  PutU32(info + 8, h);
  PutU16(info + 12, 1);
  PutU16(info + 14, 16);
  PutU32(info + 20, static_cast<std::uint32_t>(pixelBytes));

  // Box averages over 10-bit fixed-point steps; only reduction is supported.
  const std::uint64_t sx = (static_cast<std::uint64_t>(sourceWidth) << 10) / w;
  const std::uint64_t sy = (static_cast<std::uint64_t>(sourceHeight) << 10) / h;
  const bool reducing = sx >= 1024 && sy >= 1024;
  std::uint8_t* out = file + kBmpPixelOffset;
  for (std::uint32_t j = 0; j < h; ++j) {
    // Rows are stored bottom-up.
    std::uint8_t* row = out + static_cast<std::size_t>(h - 1 - j) * w * 2;
    for (std::uint32_t i = 0; i < w; ++i) {
      std::uint32_t pixel = 0;
      if (reducing) {
        const std::uint64_t x0 = (i * sx) >> 10, y0 = (j * sy) >> 10;
        std::uint64_t r = 0, g = 0, b = 0, count = 0;
        for (std::uint64_t y = y0; y < y0 + (sy >> 10) && y < sourceHeight; ++y) {
          for (std::uint64_t x = x0; x < x0 + (sx >> 10) && x < sourceWidth; ++x) {
            const std::uint32_t p = source[y * sourceWidth + x];
            b += (p & 31) * 8;
            g += (p >> 3) & 252;
            r += (p >> 8) & 248;
            ++count;
          }
        }
        if (count != 0) {
          pixel = static_cast<std::uint32_t>(((r / count) & 0xF8) << 8 | ((g / count) >> 2) << 5 |
                                             (b / count) >> 3);
        }
      }
      PutU16(row + i * 2, pixel);
    }
  }
  if (size != nullptr) *size = fileSize;
  return file;
}

std::uint32_t PackSaveDate(const char* text) {
  // Missing characters (a short text) count as '0'; nothing past the terminator is read.
  char digits[kSaveDateLength];
  std::size_t i = 0;
  for (; i < kSaveDateLength && text[i] != '\0'; ++i) digits[i] = text[i];
  for (; i < kSaveDateLength; ++i) digits[i] = '0';
  const auto field = [&](int at) {
    return static_cast<std::uint32_t>((digits[at] - '0') * 10 + (digits[at + 1] - '0'));
  };
  const std::uint32_t year = field(2), month = field(5), day = field(8);
  const std::uint32_t hour = field(11), minute = field(14), second = field(17);
  return year << 25 | (month & 15) << 21 | (day & 31) << 16 | (hour & 31) << 11 |
         (minute & 63) << 5 | ((second >> 1) & 31);
}

std::uint32_t CImage::LoadSaveThumbnail(const char* fileName, const char* folder, char* scriptName,
                                        std::uint32_t* icon, std::uint32_t* packedDate) {
  const std::size_t folderLength = std::strlen(folder), nameLength = std::strlen(fileName);
  auto* path = static_cast<char*>(LocalAlloc(LMEM_FIXED, folderLength + nameLength + 1));
  if (path == nullptr) return 0;
  std::memcpy(path, folder, folderLength);
  std::memcpy(path + folderLength, fileName, nameLength + 1);
  std::uint32_t size = 0;
  auto* file = static_cast<std::uint8_t*>(FileLoad(path, &size, 0));
  LocalFree(path);
  if (file == nullptr) return 0;

  // Nothing in the file is trusted: the fixed fields must be there, and the BMP must pass the
  // save format's thumbnail checks (header, at most 160x120 units, pixels inside the file).
  bool ok = size >= kSaveScriptNameField + kSaveScriptNameSize && file[0] == 'Q' &&
            file[1] == 'S' && file[2] == 'N' && file[3] >= '0' && file[3] <= '9';
  SaveThumbnailView view;
  ok = ok && CheckSaveThumbnail(file, size, ReadU32(file + kSaveBmpOffsetField), &view) ==
                 ThumbnailFailure::kNone;
  std::uint16_t* block = ok ? DecodeSaveThumbnail(view) : nullptr;
  if (block == nullptr) {
    LocalFree(file);
    return 0;
  }
  const std::uint32_t w = view.width, h = view.height;
  Release();
  allocation = block;
  pixels = block;
  width = w;
  height = h;
  format = kImageRgb565;
  flags = 0;
  if (icon != nullptr) *icon = ReadU32(file + kSaveIconField);
  if (scriptName != nullptr) {
    std::memcpy(scriptName, file + kSaveScriptNameField, kSaveScriptNameSize - 1);
    scriptName[kSaveScriptNameSize - 1] = '\0';
  }
  if (packedDate != nullptr) {
    char date[kSaveDateLength + 1] = {};
    std::memcpy(date, file + kSaveDateField, kSaveDateLength);
    *packedDate = PackSaveDate(date);
  }
  LocalFree(file);
  return 1;
}
