#include "player/graphics/rbp_loader.h"

#include <algorithm>
#include <cstring>

#include "common/file_routines.h"
#include "common/sjis_string.h"
#include "platform/kernel/heap.h"
#include "player/graphics/image.h"
#include "player/graphics/jbp_decoder.h"
#include "player/system/archive_reader.h"
#include "player/system/lzss.h"

namespace {

constexpr char kRbpExtension[] = ".rbp";

// The shared read buffer: most stored pictures are read into it instead of a fresh block. Only
// the window thread loads pictures.
std::uint8_t gSharedReadBuffer[kSharedReadBufferSize];

std::uint32_t ReadU32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::int16_t ReadI16(const std::uint8_t* p) {
  return static_cast<std::int16_t>(p[0] | (p[1] << 8));
}

// True when [offset, offset + length) lies inside a file of `size` bytes.
bool Inside(std::uint64_t offset, std::uint64_t length, std::uint32_t size) {
  return offset <= size && length <= size - offset;
}

void FreePending(PendingPicture* pending);

// The pixels and plane a decode produces, handed to the image only when everything worked.
struct Decoded {
  void* allocation = nullptr;
  std::uint16_t* pixels = nullptr;
  std::uint8_t* palette = nullptr;
  std::uint8_t* alpha = nullptr;
  std::uint32_t format = kImageNone;
  PendingPicture* pending = nullptr;  // set when the colour part is left to DecodeRows

  void Free() {
    LocalFree(allocation);
    LocalFree(alpha);
    FreePending(pending);
    *this = Decoded{};
  }
};

}  // namespace

// The colour part of a picture loaded in parts: its own copy of the coded bytes, the decoder
// and how far it has come.
struct PendingPicture {
  PendingPicture() : rows(&decoder) {}
  ~PendingPicture() {
    LocalFree(coded);
    LocalFree(aligned);
  }
  PendingPicture(const PendingPicture&) = delete;
  PendingPicture& operator=(const PendingPicture&) = delete;

  std::uint8_t* coded = nullptr;
  CJbpDecoder decoder;
  JbpPictureRows rows;
  // The decoder's output when the picture is narrower than its macroblocks (rows are copied into
  // the image as they come); null when the decoder writes into the image's pixels.
  std::uint16_t* aligned = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

namespace {

void FreePending(PendingPicture* pending) { delete pending; }

// Starts a picture's colour part for decoding in parts into `pixels` (width x height, or
// width x alignedHeight when the decoder writes there in place).
PendingPicture* StartPending(const std::uint8_t* colour, std::uint32_t colourSize,
                             const RbpHeader& h) {
  auto* pending = new PendingPicture();
  pending->coded = static_cast<std::uint8_t*>(LocalAlloc(LMEM_FIXED, colourSize));
  if (pending->coded == nullptr && colourSize != 0) {
    delete pending;
    return nullptr;
  }
  if (colourSize != 0) std::memcpy(pending->coded, colour, colourSize);
  CJbpDecoder& decoder = pending->decoder;
  decoder.InitPictureTables();
  decoder.input = pending->coded;
  decoder.inputSize = colourSize;
  pending->width = h.width;
  pending->height = h.height;
  if (!decoder.ParseHeader()) {
    delete pending;
    return nullptr;
  }
  decoder.Reset();
  return pending;
}

// Types 30 and 32: the JBP1 colour part into w*h RGB565 pixels.
// In parts: the checks and the allocation are done, the decode itself is left to DecodeRows.
bool StartJbpInParts(const std::uint8_t* file, std::uint32_t size, const RbpHeader& h,
                     Decoded* out) {
  if (!Inside(h.dataOffset, h.colourSize, size)) return false;
  PendingPicture* pending = StartPending(file + h.dataOffset, h.colourSize, h);
  if (pending == nullptr) return false;
  out->pending = pending;
  CJbpDecoder& decoder = pending->decoder;
  if (h.width > decoder.alignedWidth || h.height > decoder.alignedHeight) return false;
  if (!pending->rows.Start()) return false;
  const std::size_t alignedBytes =
      static_cast<std::size_t>(decoder.alignedWidth) * decoder.alignedHeight * 2;
  if (decoder.alignedWidth == h.width) {
    out->pixels = static_cast<std::uint16_t*>(LocalAlloc(LMEM_FIXED, alignedBytes));
    if (out->pixels == nullptr) return false;
    out->allocation = out->pixels;
    decoder.output = out->pixels;
  } else {
    out->pixels = static_cast<std::uint16_t*>(
        LocalAlloc(LMEM_FIXED, static_cast<std::size_t>(h.width) * h.height * 2));
    if (out->pixels == nullptr) return false;
    out->allocation = out->pixels;
    pending->aligned = static_cast<std::uint16_t*>(LocalAlloc(LMEM_FIXED, alignedBytes));
    if (pending->aligned == nullptr) return false;
    decoder.output = pending->aligned;
  }
  decoder.outputCapacity = static_cast<std::uint32_t>(alignedBytes);
  return true;
}

bool DecodeJbp(const std::uint8_t* file, std::uint32_t size, const RbpHeader& h, Decoded* out,
               bool inParts) {
  if (inParts) return StartJbpInParts(file, size, h, out);
  if (!Inside(h.dataOffset, h.colourSize, size)) return false;
  CJbpDecoder decoder;
  decoder.InitPictureTables();
  decoder.input = file + h.dataOffset;
  decoder.inputSize = h.colourSize;
  if (!decoder.ParseHeader()) return false;
  decoder.Reset();
  // The colour part must cover the picture the header announces.
  if (h.width > decoder.alignedWidth || h.height > decoder.alignedHeight) return false;
  const std::size_t pixelCount = static_cast<std::size_t>(h.width) * h.height;
  if (decoder.alignedWidth == h.width) {
    // Decoded in place: the block holds alignedHeight rows, the image uses the first h.
    const std::size_t bytes = static_cast<std::size_t>(h.width) * decoder.alignedHeight * 2;
    out->pixels = static_cast<std::uint16_t*>(LocalAlloc(LMEM_FIXED, bytes));
    if (out->pixels == nullptr) return false;
    out->allocation = out->pixels;
    decoder.output = out->pixels;
    decoder.outputCapacity = static_cast<std::uint32_t>(bytes);
    return decoder.DecodePicture() == 1;
  }
  out->pixels = static_cast<std::uint16_t*>(LocalAlloc(LMEM_FIXED, pixelCount * 2));
  if (out->pixels == nullptr) return false;
  out->allocation = out->pixels;
  if (decoder.DecodePicture() != 1) return false;
  const std::size_t stride = decoder.outputStride / 2;
  for (std::uint32_t y = 0; y < h.height; ++y) {
    std::memcpy(out->pixels + static_cast<std::size_t>(y) * h.width, decoder.output + y * stride,
                static_cast<std::size_t>(h.width) * 2);
  }
  LocalFree(decoder.output);
  return true;
}

bool Decode(const std::uint8_t* file, std::uint32_t size, bool fileInSharedBuffer,
            const RbpHeader& h, Decoded* out, bool* keptFile, bool inParts) {
  const std::uint64_t count = static_cast<std::uint64_t>(h.width) * h.height;
  // The same bound as the colour decoder's: no picture of the data set comes near it, and the
  // byte counts below cannot wrap under it.
  const bool known = h.type == kRbpRgb565Alpha8 || h.type == kRbpRgb565 || h.type == kRbpJbp ||
                     h.type == kRbpJbpAlpha || h.type == kRbpPalette8 || h.type == kRbpGrey8;
  if (known && count > kJbpMaxAlignedPixels) return false;
  switch (h.type) {
    case kRbpRgb565Alpha8: {
      if (!Inside(h.dataOffset, count * 3, size)) return false;
      out->pixels = static_cast<std::uint16_t*>(LocalAlloc(LMEM_FIXED, count * 2));
      out->allocation = out->pixels;
      out->alpha = static_cast<std::uint8_t*>(LocalAlloc(LMEM_FIXED, count));
      if (out->pixels == nullptr || out->alpha == nullptr) return false;
      // Magic byte 3 '1' marks 6-bit alpha values.
      const bool sixBit = h.magic[3] == '1';
      const std::uint8_t* in = file + h.dataOffset;
      for (std::uint64_t i = 0; i < count; ++i, in += 3) {
        out->pixels[i] = static_cast<std::uint16_t>(in[0] | (in[1] << 8));
        const std::uint8_t a = in[2];
        out->alpha[i] = sixBit && a != 0 ? static_cast<std::uint8_t>(a * 4 | 3) : a;
      }
      out->format = kImageRgb565Alpha8;
      return true;
    }
    case kRbpRgb565: {
      if (!Inside(h.dataOffset, count * 2, size)) return false;
      out->pixels = static_cast<std::uint16_t*>(LocalAlloc(LMEM_FIXED, count * 2));
      out->allocation = out->pixels;
      if (out->pixels == nullptr) return false;
      const std::uint8_t* in = file + h.dataOffset;
      for (std::uint64_t i = 0; i < count; ++i) {
        out->pixels[i] = static_cast<std::uint16_t>(in[2 * i] | (in[2 * i + 1] << 8));
      }
      out->format = kImageRgb565;
      return true;
    }
    case kRbpJbp:
      if (!DecodeJbp(file, size, h, out, inParts)) return false;
      out->format = kImageRgb565;
      return true;
    case kRbpJbpAlpha: {
      // The plane is checked before the colour part is decoded, so a short file costs nothing.
      if (!Inside(static_cast<std::uint64_t>(h.dataOffset) + h.colourSize, h.alphaSize, size)) {
        return false;
      }
      out->alpha = static_cast<std::uint8_t*>(LocalAlloc(LMEM_FIXED, count));
      if (out->alpha == nullptr || !DecodeJbp(file, size, h, out, inParts)) return false;
      if (!RbpUnpackAlphaPlane(file, size, h, out->alpha)) return false;
      out->format = kImageRgb565Alpha8;
      return true;
    }
    case kRbpPalette8: {
      if (!Inside(kRbpIndicesOffset, count, size)) return false;
      // The image keeps the file block itself; one in the shared buffer is copied first.
      std::uint8_t* block = const_cast<std::uint8_t*>(file);
      if (fileInSharedBuffer) {
        block = static_cast<std::uint8_t*>(LocalAlloc(LMEM_FIXED, size));
        if (block == nullptr) return false;
        std::memcpy(block, file, size);
      } else {
        *keptFile = true;
      }
      out->allocation = block;
      out->palette = block + kRbpPaletteOffset;
      out->pixels = reinterpret_cast<std::uint16_t*>(block + kRbpIndicesOffset);
      out->format = kImagePalette8;
      return true;
    }
    case kRbpGrey8: {
      if (!Inside(h.dataOffset, count, size)) return false;
      out->pixels = static_cast<std::uint16_t*>(LocalAlloc(LMEM_FIXED, count * 2));
      out->allocation = out->pixels;
      if (out->pixels == nullptr) return false;
      const std::uint8_t* in = file + h.dataOffset;
      for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint32_t g = in[i];
        out->pixels[i] = static_cast<std::uint16_t>(((g >> 3) << 11) | ((g >> 2) << 5) | (g >> 3));
      }
      out->format = kImageRgb565;
      return true;
    }
    default:
      // An unknown type loads as a sized image without pixels.
      return true;
  }
}

}  // namespace

bool RbpParseHeader(const std::uint8_t* b, std::uint32_t size, RbpHeader* h) {
  if (b == nullptr || size < kRbpHeaderSize) return false;
  std::memcpy(h->magic, b, 4);
  h->type = ReadU32(b + 4);
  h->width = ReadU32(b + 8);
  h->height = ReadU32(b + 12);
  h->dataOffset = ReadU32(b + 16);
  h->sourceWidth = ReadI16(b + 20);
  h->sourceHeight = ReadI16(b + 22);
  h->trimLeft = ReadI16(b + 24);
  h->trimTop = ReadI16(b + 26);
  h->colourSize = ReadU32(b + 28);
  h->alphaSize = ReadU32(b + 32);
  return true;
}

bool RbpUnpackAlphaPlane(const std::uint8_t* file, std::uint32_t size, const RbpHeader& h,
                         std::uint8_t* plane) {
  const std::uint64_t offset = static_cast<std::uint64_t>(h.dataOffset) + h.colourSize;
  if (!Inside(offset, h.alphaSize, size)) return false;
  const std::uint64_t count = static_cast<std::uint64_t>(h.width) * h.height;
  if (count > UINT32_MAX) return false;
  const auto n = static_cast<std::uint32_t>(count);
  // A short stream would leave part of the plane unwritten: the picture is damaged.
  if (LzssDecode(plane, file + offset, n, h.alphaSize) != n) return false;
  // Every weight but 0 gets its two low bits set; eight weights a step in a 64-bit word. A
  // byte's bit 7 of (its low seven bits + 0x7F) | itself is set exactly when the byte is not 0,
  // and the sum stays inside its byte.
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  std::uint32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, plane + i, sizeof w);
    const std::uint64_t nonZero = ((((w & kLow7) + kLow7) | w) >> 7) & kOnes;
    w |= nonZero * 3;
    std::memcpy(plane + i, &w, sizeof w);
  }
  for (; i < n; ++i) {
    if (plane[i] != 0) plane[i] |= 3;
  }
  return true;
}

std::uint8_t* CImage::ReadFile(const char* path, const char* fileName, std::uint32_t unused,
                               CArchiveReader* reader, int* usedShared, std::uint32_t* size) {
  *usedShared = 0;
  *size = 0;
  const std::size_t length = std::strlen(path);
  const char* lastSlash = StrFindLastChar(path, '\\');
  if (length > 0 && lastSlash == path + length - 1) {
    // A loose folder.
    const std::size_t nameLength = std::strlen(fileName);
    auto* full = static_cast<char*>(LocalAlloc(LMEM_FIXED, length + nameLength + 1));
    if (full == nullptr) return nullptr;
    std::memcpy(full, path, length);
    std::memcpy(full + length, fileName, nameLength + 1);
    std::uint32_t fileSize = 0;
    auto* block = static_cast<std::uint8_t*>(FileLoad(full, &fileSize, 0));
    LocalFree(full);
    if (block != nullptr) *size = fileSize;
    return block;
  }
  if (reader == nullptr) return nullptr;
  return reader->LoadInto(path, fileName, size, gSharedReadBuffer, kSharedReadBufferSize,
                          usedShared);
}

std::uint32_t CImage::LoadRbp(char* fileName, const char* path, std::uint32_t keep,
                              CArchiveReader* reader, std::int32_t* trimLeft,
                              std::int32_t* trimTop) {
  return LoadRbpFile(fileName, path, keep, reader, trimLeft, trimTop, false);
}

std::uint32_t CImage::LoadRbpInParts(char* fileName, const char* path, std::uint32_t keep,
                                     CArchiveReader* reader, std::int32_t* trimLeft,
                                     std::int32_t* trimTop) {
  return LoadRbpFile(fileName, path, keep, reader, trimLeft, trimTop, true);
}

std::uint32_t CImage::LoadRbpFile(char* fileName, const char* path, std::uint32_t keep,
                                  CArchiveReader* reader, std::int32_t* trimLeft,
                                  std::int32_t* trimTop, bool inParts) {
  const std::size_t length = std::strlen(fileName);
  if (length >= kImageNameSize) return 0;
  char* dot = StrFindLastChar(fileName, '.');
  if (dot == nullptr || !StrEqualNoCase(dot, kRbpExtension)) {
    // The new extension must still leave the name shorter than 64 bytes: the caller's buffer
    // holds no more.
    char* at = dot != nullptr ? dot : fileName + length;
    if (static_cast<std::size_t>(at - fileName) + sizeof(kRbpExtension) > kImageNameSize) {
      return 0;
    }
    std::memcpy(at, kRbpExtension, sizeof(kRbpExtension));
  }
  std::memcpy(name, fileName, std::strlen(fileName) + 1);

  int usedShared = 0;
  std::uint32_t size = 0;
  std::uint8_t* file = ReadFile(path, fileName, 0, reader, &usedShared, &size);
  if (file == nullptr) return 0;
  auto releaseFile = [&] {
    if (!usedShared) LocalFree(file);
  };
  RbpHeader h;
  if (!RbpParseHeader(file, size, &h)) {
    releaseFile();
    return 0;
  }

  Decoded decoded;
  bool keptFile = false;
  if (!Decode(file, size, usedShared != 0, h, &decoded, &keptFile, inParts)) {
    decoded.Free();
    releaseFile();
    return 0;
  }
  Release();
  width = h.width;
  height = h.height;
  virtualWidth = static_cast<std::uint32_t>(static_cast<std::int32_t>(h.sourceWidth));
  virtualHeight = static_cast<std::uint32_t>(static_cast<std::int32_t>(h.sourceHeight));
  if (trimLeft != nullptr) *trimLeft = h.trimLeft;
  if (trimTop != nullptr) *trimTop = h.trimTop;
  allocation = decoded.allocation;
  pixels = decoded.pixels;
  palette = decoded.palette;
  alpha = decoded.alpha;
  format = decoded.format;
  pending = decoded.pending;
  flags = keep ? kImageFlagKeep : 0;
  if (!keptFile) releaseFile();
  return 1;
}

std::uint32_t CImage::DecodedRows() const {
  if (pending == nullptr) return height;
  return std::min(pending->rows.RowsDone() * 16, pending->height);
}

bool CImage::DecodeNextRow() {
  PendingPicture& p = *pending;
  const std::uint32_t first = p.rows.RowsDone() * 16;
  if (!p.rows.DecodeRow()) return false;
  if (p.aligned != nullptr) {
    const std::uint32_t stride = p.decoder.alignedWidth;
    const std::uint32_t last = std::min(first + 16, p.height);
    for (std::uint32_t y = first; y < last; ++y) {
      std::memcpy(pixels + static_cast<std::size_t>(y) * p.width,
                  p.aligned + static_cast<std::size_t>(y) * stride,
                  static_cast<std::size_t>(p.width) * 2);
    }
  }
  if (p.rows.RowsDone() == p.rows.Rows()) DropPending();
  return true;
}

bool CImage::DecodeRowsUpTo(std::uint32_t rows) {
  while (pending != nullptr && DecodedRows() < std::min(rows, height)) {
    if (!DecodeNextRow()) {
      Release();
      return false;
    }
  }
  return true;
}

bool CImage::DecodeSomeRows(std::uint32_t* macroblocks) {
  while (pending != nullptr) {
    const std::uint32_t cost = pending->decoder.alignedWidth / 16;
    if (*macroblocks < cost) break;
    *macroblocks -= cost;
    if (!DecodeNextRow()) {
      Release();
      return false;
    }
  }
  return true;
}

void CImage::DropPending() {
  delete pending;
  pending = nullptr;
}
