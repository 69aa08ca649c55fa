#include "converter/picture_conversion.h"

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
  if (header.version == 2) {
    DWORD size = fileSize;
    BYTE* raw = ReadCrxV2(file, &size);
    if (raw == nullptr) return {};
    bitmap = NormalizeBmp(raw, size);
    LocalFree(raw);
  } else {
    const DWORD blockSize = CrxV1BitmapBlockSize(header);
    if (blockSize == 0 || !CrxV1InputCanFill(header, fileSize)) return {};
    bitmap.assign(blockSize, 0);
    if (ReadCrxV1(bitmap.data(), file, blockSize, fileSize) != 0) return {};
  }
  if (bitmap.empty()) return {};

  std::vector<BYTE> scaled;
  int32_t trim = 0;
  // Only a version-2 picture of colour type 1 carries alpha (a version-1 colour type 1 is a
  // palette of one entry).
  if (header.version == 2 && header.colourType == 1) {
    scaled = ScaleImage32(bitmap.data(), bitmap.size(), scalePercent);
    if (!scaled.empty() && IsTrimmedPicture(fileName)) {
      scaled = TrimTransparentColumns(scaled.data(), scaled.size(), scalePercent, &trim);
    }
  } else if (IsAlphaChipPicture(fileName)) {
    scaled = ScaleImage24ToAlpha(bitmap.data(), bitmap.size(), scalePercent);
  } else {
    scaled = ScaleImage24(bitmap.data(), bitmap.size(), scalePercent);
  }
  if (scaled.empty()) return {};
  return MakeRbpImage(scaled.data(), scaled.size(), jpegQualityType, trim, 0);
}
