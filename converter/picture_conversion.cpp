/*
 * Decodes one CRX file to a bitmap, scales it and wraps it as an RBP image. Both version branches
 * end in `picture`, which points into `raw` or `bitmap`, so these must live until scaling is done.
 * A step that yields nothing ends the conversion with an empty vector.
 */
#include "converter/picture_conversion.h"

#include <memory>

#include "converter/crx_reader.h"
#include "converter/game_content.h"
#include "converter/picture_pipeline.h"
#include "converter/rbp_writer.h"
#include "platform/kernel/kernel.h"

std::vector<BYTE> ConvertCrxPicture(const BYTE* file, DWORD fileSize, const char* fileName,
                                    int scalePercent, int jpegQualityType) {
  CrxHeader header;
  if (!ReadCrxHeader(file, fileSize, &header)) return {};
  std::vector<BYTE> bitmap;
  // The reader's block when it needs no normalising: the steps below read it as it is.
  std::unique_ptr<BYTE, decltype(&LocalFree)> raw(nullptr, &LocalFree);
  const BYTE* picture = nullptr;
  size_t pictureSize = 0;
  if (header.version == 2) {
    // Goes in as the file's size and is read afterwards as the size of the decoded block.
    DWORD size = fileSize;
    raw.reset(ReadCrxV2(file, &size));
    if (raw == nullptr) return {};
    if (IsNormalizedBmp(raw.get(), size)) {
      picture = raw.get();
      pictureSize = size;
    } else {
      bitmap = NormalizeBmp(raw.get(), size);
      raw.reset();
    }
  } else {
    const DWORD blockSize = CrxV1BitmapBlockSize(header);
    // Checked before the block is allocated from sizes the header claims.
    if (blockSize == 0 || !CrxV1InputCanFill(header, fileSize)) return {};
    bitmap.assign(blockSize, 0);
    if (ReadCrxV1(bitmap.data(), file, blockSize, fileSize) != 0) return {};
  }
  if (picture == nullptr) {
    if (bitmap.empty()) return {};
    picture = bitmap.data();
    pictureSize = bitmap.size();
  }

  std::vector<BYTE> scaled;
  int32_t trim = 0;
  // Only a version-2 picture of colour type 1 carries alpha (a version-1 colour type 1 is a
  // palette of one entry).
  if (header.version == 2 && header.colourType == 1) {
    scaled = ScaleImage32(picture, pictureSize, scalePercent);
    // Trimming follows scaling, so `trim` counts scaled columns: at width 100 with 12 clear
    // columns on each side, 10 are cut, leaving 80, a multiple of 16.
    if (!scaled.empty() && IsTrimmedPicture(fileName)) {
      scaled = TrimTransparentColumns(scaled.data(), scaled.size(), scalePercent, &trim);
    }
  } else if (IsAlphaChipPicture(fileName)) {
    scaled = ScaleImage24ToAlpha(picture, pictureSize, scalePercent);
  } else {
    scaled = ScaleImage24(picture, pictureSize, scalePercent);
  }
  // Also reached when `scalePercent` is outside 1 to 100.
  if (scaled.empty()) return {};
  return MakeRbpImage(scaled.data(), scaled.size(), jpegQualityType, trim, 0);
}
