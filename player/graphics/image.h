// The player's picture in memory: RGB565 pixels with an optional 8-bit alpha plane (or 8-bit
// indices and a palette), its size in device pixels and in the 800x600 virtual space and the
// name it was loaded under; plus the picture utilities that work on images or the back buffer.
#pragma once

#include <cstdint>

#include "platform/kernel/wintypes.h"
#include "player/graphics/blitters.h"

class CArchiveReader;
class CBackBuffer;
struct PendingPicture;
struct DrawRecord;

enum ImageFormat : std::uint32_t {
  kImagePalette8 = 8,       // 8-bit indices and a 256-entry palette
  kImageRgb565 = 16,        // RGB565 pixels
  kImageRgb565Alpha8 = 24,  // RGB565 pixels and an 8-bit alpha plane of the same size
  kImageNone = 32,
};

inline constexpr std::uint32_t kImageNameSize = 64;
inline constexpr std::uint32_t kImageFlagKeep = 1u << 31;
// Size of the shared read buffer the RBP loader offers the archive reader.
inline constexpr std::uint32_t kSharedReadBufferSize = 0x40000;
// Bytes of the saved script name at offset 106 of a save file.
inline constexpr std::uint32_t kSaveScriptNameSize = 32;

// What a scaled draw needs of its draw item (device pixels, per mille scales, degrees).
struct AffineItem {
  std::int32_t sourceLeft;
  std::int32_t sourceTop;
  std::int32_t sourceRight;
  std::int32_t sourceBottom;
  std::int32_t destX;
  std::int32_t destY;
  std::int32_t centreX;
  std::int32_t centreY;
  std::int32_t scaleX;
  std::int32_t scaleY;
  std::int32_t angle;
};

class CImage {
 public:
  CImage() = default;
  ~CImage();
  CImage(const CImage&) = delete;
  CImage& operator=(const CImage&) = delete;

  std::uint16_t* GetBits() const { return pixels; }
  std::uint8_t* GetAlpha() const { return alpha; }

  // Draws the source rectangle's pixels with their top-left at (x, y) of the surface `dst`
  // (pixel (0, 0), stride in pixels). The caller has clipped. Returns 1.
  std::uint32_t Draw(std::uint16_t* dst, int dstStride, int x, int y, const RECT& source,
                     std::uint32_t alpha) const;
  // The additive counterpart of Draw. Returns 1.
  std::uint32_t DrawAdd(std::uint16_t* dst, int dstStride, int x, int y, const RECT& source,
                        std::uint32_t alpha) const;

  // Prepares a scaled draw of `item` clipped to `clip`, shifted by `offset` when given.
  // Returns 1; the setup's width or height is 0 or less when nothing is to be drawn (a scale of
  // 0 draws nothing).
  static std::uint32_t SetupAffine(const AffineItem& item, const RECT& clip, const POINT* offset,
                                   AffineSetup* setup, AffineStart* start);
  std::uint32_t SetupAffine(const DrawRecord& item, const RECT& clip, const POINT* offset,
                            AffineSetup* setup, AffineStart* start) const;
  // A scaled draw: format 16 at any alpha, format 24 only at alpha 256. Returns 1.
  std::uint32_t DrawAffine(std::uint16_t* dst, int dstStride, const AffineItem& item,
                           const POINT* offset, const RECT& clip, std::uint32_t alpha,
                           std::uint32_t smoothing) const;
  std::uint32_t DrawAffine(std::uint16_t* dst, int dstStride, const DrawRecord& item,
                           const POINT* offset, const RECT& clip, std::uint32_t alpha,
                           std::uint32_t smoothing) const;

  // Frees what the image holds and makes a blank one: mode 2 format 16, any other mode format 24
  // with pixels and alpha plane; every byte set to `fill`. 0 when an allocation fails or the size
  // is too large.
  std::uint32_t CreateBlank(std::uint32_t width, std::uint32_t height, std::uint8_t fill,
                            std::uint32_t mode);
  // Format-16 copy of the whole back buffer, into the image's own block when it already holds
  // one of this size (HoldsScreenCopy). 0 when the allocation fails.
  std::uint32_t CreateFromBackBuffer(const CBackBuffer& backBuffer);
  // 1 when the image is nothing but a format-16 block of the back buffer's size, as
  // CreateFromBackBuffer makes it, so that the next capture can go into the same block.
  std::uint32_t HoldsScreenCopy(const CBackBuffer& backBuffer) const;
  // Multiplies every pixel's channels by factor/256 (formats 16 and 24).
  void SetBrightness(std::uint32_t factor);
  // Scales red, green and blue by the percentages in bits 0-7, 8-15 and 16-23, saturating.
  // Only images with 16-bit pixels (formats 16 and 24) are tinted.
  void Tint(std::uint32_t percentages);
  // Blends `source` (format 24) onto this image (format 16) through the source's alpha bytes.
  // The rectangle is clipped to both images.
  void Composite(const CImage& source, int destX, int destY, int sourceX, int sourceY, int width,
                 int height);

  // Reads the thumbnail of the save file folder + name into this (empty) image as format 16,
  // the script name (at most kSaveScriptNameSize - 1 bytes and a NUL, when given), the save icon
  // and the packed date. 0 for a missing, foreign or damaged file.
  std::uint32_t LoadSaveThumbnail(const char* fileName, const char* folder, char* scriptName,
                                  std::uint32_t* icon, std::uint32_t* packedDate);

  // Loads an RBP picture (rbp_loader.cpp). `name` gets ".rbp" as its extension in place (it must
  // have room for it: names are shorter than 64 bytes). `path` is a folder ending in a backslash
  // or an RLZ archive read through `reader`. Returns 1 on success, 0 on failure.
  std::uint32_t LoadRbp(char* name, const char* path, std::uint32_t keep, CArchiveReader* reader,
                        std::int32_t* trimLeft, std::int32_t* trimTop);
  // LoadRbp for a picture that is to be decoded over several frames: a JBP picture's colour part
  // (types 30 and 32) is checked and its pixels allocated, but its rows are decoded only by
  // DecodeRowsUpTo and DecodeSomeRows (the alpha plane is whole at once); other types load
  // whole. Rows not decoded yet hold no defined pixels: whoever draws from the image makes sure
  // of the rows first. The trim comes as from LoadRbp when asked for.
  std::uint32_t LoadRbpInParts(char* name, const char* path, std::uint32_t keep,
                               CArchiveReader* reader, std::int32_t* trimLeft = nullptr,
                               std::int32_t* trimTop = nullptr);
  // Pixel rows decoded so far, from the top (the height once the whole picture is there).
  std::uint32_t DecodedRows() const;
  bool FullyDecoded() const { return pending == nullptr; }
  // Decodes on until at least `rows` pixel rows (at most the height) are there. False for
  // damaged data: the image is released then.
  bool DecodeRowsUpTo(std::uint32_t rows);
  // Decodes whole macroblock rows while `*macroblocks` still pays for one, taking their count off
  // it. False for damaged data: the image is released then.
  bool DecodeSomeRows(std::uint32_t* macroblocks);

  // Reads the file `name` from a folder (`path` ends in a backslash) or an archive. A member that
  // fits goes into the shared read buffer (*usedShared = 1, not to be freed). *size receives the
  // byte count. nullptr when nothing could be read.
  static std::uint8_t* ReadFile(const char* path, const char* name, std::uint32_t unused,
                                CArchiveReader* reader, int* usedShared, std::uint32_t* size);

  // Frees every block and returns to the empty state (format none).
  void Release();

  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t virtualWidth = 0;
  std::uint32_t virtualHeight = 0;
  char name[kImageNameSize] = {};
  std::uint32_t flags = 0;
  std::uint32_t format = kImageNone;
  std::uint16_t* pixels = nullptr;    // format 8: the indices (as bytes)
  std::uint8_t* palette = nullptr;    // format 8 only
  std::uint8_t* alpha = nullptr;      // format 24 only
  void* allocation = nullptr;         // the block holding the pixels
  std::uint8_t* mask = nullptr;       // optional destination mask plane
  std::uint32_t maskStride = 0;
  PendingPicture* pending = nullptr;  // the colour part still to decode (LoadRbpInParts)

 private:
  std::uint32_t LoadRbpFile(char* name, const char* path, std::uint32_t keep,
                            CArchiveReader* reader, std::int32_t* trimLeft, std::int32_t* trimTop,
                            bool inParts);
  bool DecodeNextRow();
  void DropPending();
};

// Fills the rectangle's size at (x, y) with the colour 0xRRGGBB (copy at 256, else blend).
std::uint32_t FillRect565(std::uint32_t colour, std::uint16_t* dst, int dstStride, int x, int y,
                          const RECT& rect, std::uint32_t alpha);
std::uint32_t FillRectAdd565(std::uint32_t colour, std::uint16_t* dst, int dstStride, int x, int y,
                             const RECT& rect, std::uint32_t alpha);
// Sets the rectangle's pixels of `dst` to 0.
void ClearRect565(std::uint16_t* dst, int dstStride, std::uint32_t unused, const RECT& rect);

// The 16-bit BMP thumbnail a save file carries: a new LocalAlloc block (the caller frees it)
// holding the whole file; *size receives its length. nullptr when the allocation fails or a size
// is 0.
std::uint8_t* MakeBmpThumbnail(const std::uint16_t* source, std::uint32_t sourceWidth,
                               std::uint32_t sourceHeight, std::uint32_t thumbWidth,
                               std::uint32_t thumbHeight, std::uint32_t* size);
// "YYYY-MM-DD hh:mm:ss" packed into a number that grows with the date.
std::uint32_t PackSaveDate(const char* dateText);
