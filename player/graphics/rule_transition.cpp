#include "player/graphics/rule_transition.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/angles.h"
#include "common/sjis_string.h"
#include "platform/kernel/heap.h"
#include "player/graphics/blitters.h"
#include "player/graphics/blitters_sse2.h"
#include "player/graphics/rbp_loader.h"
#include "player/system/archive_reader.h"
#include "player/system/display.h"
#include "player/system/game_clock.h"

namespace {

// Tiles are 32 units of the 800x600 space on each side.
constexpr std::uint32_t kTileVirtualSize = 32;
constexpr std::uint32_t kFineShift = 10;  // tile positions in 1/1024 pixel
constexpr std::uint32_t kGradientLevels = 256;
constexpr std::uint32_t kSoftLevels = 512;
constexpr std::size_t kRuleNameMax = 256;

// out = in + add, byte by byte, for sums that stay below 256: eight bytes take one addition, as
// no byte can carry into the next.
void RaiseLevels(std::uint8_t* out, const std::uint8_t* in, std::size_t count, std::uint8_t add) {
  const std::uint64_t spread = 0x0101010101010101ull * add;
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, in + i, 8);
    word += spread;
    std::memcpy(out + i, &word, 8);
  }
  for (; i < count; ++i) out[i] = static_cast<std::uint8_t>(in[i] + add);
}

// ms since the start, safe across the wrap of the clock.
std::uint32_t ElapsedSince(std::uint32_t start) { return GetClock() - start; }

}  // namespace

CRuleTransition::CRuleTransition(std::uint32_t width, std::uint32_t height)
    : width_(width), height_(height) {}

CRuleTransition::~CRuleTransition() {
  LocalFree(ruleMap_);
  ruleMap_ = nullptr;
}

std::uint32_t CRuleTransition::LoadRule(std::uint32_t mode, const char* name,
                                        const char* archivePath, CArchiveReader* reader,
                                        std::uint32_t durationMs) {
  if (reader == nullptr || name == nullptr || archivePath == nullptr) return 0;
  // The member is the name with ".rbp" in place of its extension.
  char member[kRuleNameMax];
  const std::size_t length = std::strlen(name);
  const char* dot = StrFindLastChar(name, '.');
  const std::size_t stem = dot != nullptr ? static_cast<std::size_t>(dot - name) : length;
  if (stem + 5 > sizeof(member)) return 0;
  std::memcpy(member, name, stem);
  std::memcpy(member + stem, ".rbp", 5);

  std::uint32_t size = 0;
  std::uint8_t* file = reader->Load(archivePath, member, &size);
  if (file == nullptr) return 0;
  const std::uint32_t result = LoadRuleFromRbp(mode, file, size, durationMs);
  LocalFree(file);
  return result;
}

std::uint32_t CRuleTransition::LoadRuleFromRbp(std::uint32_t mode, const std::uint8_t* file,
                                               std::uint32_t fileSize, std::uint32_t durationMs) {
  RbpHeader header;
  if (file == nullptr || !RbpParseHeader(file, fileSize, &header)) return 0;
  if (header.type != kRbpJbpAlpha) return 0;

  // The tile grid must fit its 600 places, and the picture must hold all 25 mask cells of a
  // tile's outline; anything smaller would be read past its end.
  const std::uint32_t virtualWidth = static_cast<std::uint32_t>(GetVirtualWidth());
  const std::uint32_t virtualHeight = static_cast<std::uint32_t>(GetVirtualHeight());
  if (virtualWidth == 0 || virtualHeight == 0 || width_ == 0 || height_ == 0) return 0;
  const std::uint32_t tileWidth =
      std::max<std::uint32_t>(1, width_ * kTileVirtualSize / virtualWidth);
  const std::uint32_t tileHeight =
      std::max<std::uint32_t>(1, height_ * kTileVirtualSize / virtualHeight);
  const std::uint32_t across = (width_ + tileWidth - 1) / tileWidth;
  const std::uint32_t down = (height_ + tileHeight - 1) / tileHeight;
  if (static_cast<std::uint64_t>(across) * down > kRuleTileCapacity) return 0;
  if (static_cast<std::uint64_t>(header.width) < std::uint64_t{kRuleMaskCells} * tileWidth ||
      header.height < tileHeight) {
    return 0;
  }
  const std::uint64_t planeSize = std::uint64_t{header.width} * header.height;
  if (planeSize > 0x10000000u) return 0;

  auto* plane = static_cast<std::uint8_t*>(LocalAlloc(LMEM_FIXED, static_cast<SIZE_T>(planeSize)));
  if (plane == nullptr) return 0;
  if (!RbpUnpackAlphaPlane(file, fileSize, header, plane)) {
    LocalFree(plane);
    return 0;
  }
  LocalFree(ruleMap_);
  ruleMap_ = plane;
  ruleWidth_ = header.width;
  ruleHeight_ = header.height;
  gradient_ = false;
  duration_ = durationMs;
  delaySpan_ = 0;
  // Every given mode is a tile mode (unknown ones lay out as mode 10); a mode so large that
  // adding 10 wraps would otherwise turn into a gradient mode over a rule map that is not
  // screen-sized.
  mode_ = mode <= UINT32_MAX - kRuleModeTiles ? mode + kRuleModeTiles : kRuleModeTiles;
  tileWidth_ = tileWidth;
  tileHeight_ = tileHeight;
  tilesAcross_ = across;
  tilesDown_ = down;
  LayOutTiles();
  return 1;
}

void CRuleTransition::LayOutTiles() {
  const std::uint32_t sweep = tilesAcross_ + tilesDown_;
  std::uint32_t index = 0;
  for (std::uint32_t row = 0; row < tilesDown_; ++row) {
    for (std::uint32_t column = 0; column < tilesAcross_; ++column, ++index) {
      RuleTile& tile = tiles_[index];
      tile = RuleTile{};
      tile.x = static_cast<std::int32_t>(column * tileWidth_);
      tile.y = static_cast<std::int32_t>(row * tileHeight_);
      tile.width = static_cast<std::int32_t>(std::min(tileWidth_, width_ - column * tileWidth_));
      tile.height = static_cast<std::int32_t>(std::min(tileHeight_, height_ - row * tileHeight_));
      tile.fineX = tile.x << kFineShift;
      tile.fineY = tile.y << kFineShift;

      int angle = 0;
      int speed = 0;
      switch (mode_) {
        case 11: {
          const int r1 = rand();
          const int r2 = rand();
          speed = (r1 % 64) * 32 + 6000;
          // Even columns fly right (-30 to +30 degrees), odd ones left (150 to 210).
          angle = (column % 2 == 0) ? ((r2 % 6000) + 33000) % 36000 : (r2 % 6000) + 15000;
          break;
        }
        case 12: {
          const int r1 = rand();
          const int r2 = rand();
          delaySpan_ = duration_;
          tile.delay = static_cast<std::uint32_t>(std::uint64_t{column + row} * duration_ / sweep);
          speed = ((r1 % 64) + 128) * 16;
          angle = (r2 % 6000) + 12000;
          break;
        }
        case 13: {
          const int r1 = rand();
          const int r2 = rand();
          angle = (r2 % 12000) + 3000;
          speed = ((r1 % 64) + 128) * 64;
          break;
        }
        default:
          angle = rand() % 36000;
          speed = 8192;
          break;
      }
      int vx = 0;
      int vy = 0;
      PolarToXYCenti(angle, speed, &vx, &vy);
      tile.velocityX = vx;
      tile.velocityY = vy;
    }
  }
}

std::uint32_t CRuleTransition::MakeGradient(std::uint32_t kind, std::uint32_t durationMs,
                                            std::uint32_t mode) {
  if (width_ == 0 || height_ == 0) return 0;
  auto* map = static_cast<std::uint8_t*>(
      LocalAlloc(LPTR, static_cast<SIZE_T>(std::uint64_t{width_} * height_)));
  if (map == nullptr) return 0;
  // A level is a column's part plus a row's part (kind 1 has no row part; other kinds are all
  // zeros). The first row holds the column parts; a row whose part equals the row above copies
  // it, any other raises the first row by its part.
  if (kind == 1 || kind == 2) {
    const std::uint32_t columnLevels = kind == 1 ? kGradientLevels : kGradientLevels / 2;
    for (std::uint32_t x = 0; x < width_; ++x) {
      map[x] = static_cast<std::uint8_t>(x * columnLevels / width_);
    }
    std::uint32_t previousLevel = 0;
    for (std::uint32_t y = 1; y < height_; ++y) {
      std::uint8_t* row = map + std::size_t{y} * width_;
      const std::uint32_t rowLevel = kind == 2 ? y * (kGradientLevels / 2) / height_ : 0;
      if (rowLevel == previousLevel) {
        std::memcpy(row, row - width_, width_);
      } else {
        RaiseLevels(row, map, width_, static_cast<std::uint8_t>(rowLevel));
      }
      previousLevel = rowLevel;
    }
  }
  // Column levels never fall from left to right and the first is 0, so each row's first byte is
  // its raise.
  std::uint32_t x = 0;
  for (std::uint32_t v = 0; v <= 256; ++v) {
    while (x < width_ && map[x] < v) ++x;
    columnStarts_[v] = x;
  }
  LocalFree(ruleMap_);
  ruleMap_ = map;
  ruleWidth_ = width_;
  ruleHeight_ = height_;
  gradient_ = true;
  duration_ = durationMs;
  mode_ = mode;
  delaySpan_ = 0;
  tilesAcross_ = tilesDown_ = 0;
  return 1;
}

std::uint32_t CRuleTransition::Start() {
  startTime_ = GetClock();
  elapsed_ = 0;
  return ruleMap_ != nullptr ? 1 : 0;
}

std::uint32_t CRuleTransition::Advance() {
  if (ruleMap_ == nullptr) return 0;
  const std::uint32_t t = ElapsedSince(startTime_);
  elapsed_ = t;
  if (mode_ >= kRuleModeTiles) {
    if (std::uint64_t{t} >= std::uint64_t{delaySpan_} + duration_) return 0;
    const std::uint32_t count = tilesAcross_ * tilesDown_;
    for (std::uint32_t i = 0; i < count; ++i) {
      RuleTile& tile = tiles_[i];
      if (t >= tile.delay) {
        tile.fineX += tile.velocityX;
        tile.fineY += tile.velocityY;
      }
    }
    return 1;
  }
  return t >= duration_ ? 0 : 1;
}

void CRuleTransition::Draw(std::uint16_t* destination, const std::uint16_t* source,
                           const RECT* clip) const {
  if (ruleMap_ == nullptr || destination == nullptr || source == nullptr) return;
  RECT area{0, 0, static_cast<LONG>(width_), static_cast<LONG>(height_)};
  if (clip != nullptr) {
    area.left = std::max(area.left, clip->left);
    area.top = std::max(area.top, clip->top);
    area.right = std::min(area.right, clip->right);
    area.bottom = std::min(area.bottom, clip->bottom);
  }
  if (area.left >= area.right || area.top >= area.bottom) return;

  if (mode_ >= kRuleModeTiles) {
    DrawTiles(destination, source, area);
    return;
  }
  const std::uint32_t t = elapsed_;
  if (t >= duration_) return;
  // The gradient modes read the map with the screen's row stride.
  if (!gradient_ || ruleWidth_ != width_ || ruleHeight_ != height_) return;
  if (mode_ == kRuleModeHard) {
    const std::uint32_t level =
        static_cast<std::uint32_t>(std::uint64_t{t} * kGradientLevels / duration_);
    // The old picture from the first column that has reached the level to the row's end.
    for (LONG y = area.top; y < area.bottom; ++y) {
      const std::size_t rowStart = std::size_t(y) * width_;
      const LONG from = std::max<LONG>(area.left, GradientColumn(static_cast<std::uint32_t>(y),
                                                                 static_cast<std::int32_t>(level)));
      if (from < area.right) {
        std::memcpy(destination + rowStart + from, source + rowStart + from,
                    std::size_t(area.right - from) * sizeof(std::uint16_t));
      }
    }
  } else if (mode_ == kRuleModeSoft) {
    DrawSoftGradient(destination, source, area,
                     static_cast<std::uint32_t>(std::uint64_t{t} * kSoftLevels / duration_));
  }
}

std::int32_t CRuleTransition::OldPictureFrom(std::uint32_t y) const {
  const auto all = static_cast<std::int32_t>(width_);
  if (ruleMap_ == nullptr || !gradient_ || y >= height_ || elapsed_ >= duration_) return all;
  const std::uint64_t t = elapsed_;
  if (mode_ == kRuleModeHard) {
    return GradientColumn(y, static_cast<std::int32_t>(t * kGradientLevels / duration_));
  }
  if (mode_ == kRuleModeSoft) {
    return GradientColumn(y, static_cast<std::int32_t>(t * kSoftLevels / duration_) - 3);
  }
  return all;
}

std::int32_t CRuleTransition::GradientColumn(std::uint32_t y, std::int32_t level) const {
  const std::int32_t v = level - ruleMap_[std::size_t(y) * width_];
  if (v <= 0) return 0;
  return static_cast<std::int32_t>(columnStarts_[std::min<std::int32_t>(v, 256)]);
}

void CRuleTransition::DrawSoftGradient(std::uint16_t* destination, const std::uint16_t* source,
                                       const RECT& area, std::uint32_t level) const {
  // Sixty-fourths of the new picture by rule level r: min((level - r) / 4, 64) below the level,
  // 0 from it on (level < 512). Along a row the weight only falls, so each row is the new
  // picture as it stands, then runs of one weight, then the old picture.
  const auto top = static_cast<std::int32_t>(level);
  const bool fast = BlitFastPathsEnabled();
  RuleBlendRun runs[65];
  int count = 0;
  std::int32_t runsLevel = -1;
  LONG runsFrom = -1;
  LONG runsTo = -1;
  for (LONG y = area.top; y < area.bottom; ++y) {
    const auto row = static_cast<std::uint32_t>(y);
    const std::size_t rowStart = std::size_t(y) * width_;
    std::uint16_t* out = destination + rowStart;
    const std::uint16_t* in = source + rowStart;
    // Weight 64 while level - r >= 256; weight 0 from level - r <= 3.
    const LONG blendFrom = std::clamp<LONG>(GradientColumn(row, top - 255), area.left, area.right);
    const LONG oldFrom = std::clamp<LONG>(GradientColumn(row, top - 3), area.left, area.right);
    if (oldFrom < area.right) {
      std::memcpy(out + oldFrom, in + oldFrom,
                  std::size_t(area.right - oldFrom) * sizeof(std::uint16_t));
    }
    if (blendFrom >= oldFrom) continue;
    if (fast) {
      // The eight-pixel form takes each pixel's weight from its rule byte at no extra cost.
      Blt565RuleBlendRow(out + blendFrom, in + blendFrom, ruleMap_ + rowStart + blendFrom,
                         oldFrom - blendFrom, level);
      continue;
    }
    // Weight k (63 down to 1) holds while level - r runs from 4k + 3 down to 4k, that is for
    // column levels below v - 4k + 1 (v: the level less the row's raise). Rows of one raise
    // (most rows share theirs with the row above) share their runs.
    const std::int32_t v = top - ruleMap_[rowStart];
    if (v != runsLevel || blendFrom != runsFrom || oldFrom != runsTo) {
      runsLevel = v;
      runsFrom = blendFrom;
      runsTo = oldFrom;
      count = 0;
      std::int32_t k = std::min<std::int32_t>((top - ruleMap_[rowStart + blendFrom]) >> 2, 63);
      for (; k > 0; --k) {
        const std::int32_t below = v - 4 * k + 1;
        const LONG end = below <= 0 ? 0 : static_cast<LONG>(columnStarts_[std::min(below, 256)]);
        if (end >= oldFrom) break;
        runs[count++] = RuleBlendRun{end - blendFrom, static_cast<std::uint32_t>(k)};
      }
      runs[count++] = RuleBlendRun{oldFrom - blendFrom, static_cast<std::uint32_t>(k)};
    }
    Blt565RuleBlendRuns(out + blendFrom, in + blendFrom, runs, count);
  }
}

void CRuleTransition::DrawTiles(std::uint16_t* destination, const std::uint16_t* source,
                                const RECT& clip) const {
  const std::uint32_t t = elapsed_;
  const std::uint32_t count = tilesAcross_ * tilesDown_;
  for (std::uint32_t i = 0; i < count; ++i) {
    const RuleTile& tile = tiles_[i];
    const std::uint32_t u = t >= tile.delay ? t - tile.delay : 0;
    std::uint32_t cell = 0;
    if (u > 0) {
      if (duration_ == 0) continue;
      cell = static_cast<std::uint32_t>(std::uint64_t{u} * kRuleMaskCells / duration_);
      if (cell >= kRuleMaskCells) continue;  // the tile is gone
    }
    const std::int32_t px = tile.fineX >> kFineShift;
    const std::int32_t py = tile.fineY >> kFineShift;
    const std::int32_t left = std::max<std::int32_t>(px, clip.left);
    const std::int32_t top = std::max<std::int32_t>(py, clip.top);
    const std::int32_t right = std::min<std::int32_t>(px + tile.width, clip.right);
    const std::int32_t bottom = std::min<std::int32_t>(py + tile.height, clip.bottom);
    if (left >= right || top >= bottom) continue;
    const std::int32_t cutX = left - px;
    const std::int32_t cutY = top - py;
    const std::int32_t w = right - left;
    for (std::int32_t row = 0; row < bottom - top; ++row) {
      std::uint16_t* out = destination + std::size_t(top + row) * width_ + left;
      const std::uint16_t* in =
          source + std::size_t(tile.y + cutY + row) * width_ + (tile.x + cutX);
      if (u == 0) {
        std::memcpy(out, in, std::size_t(w) * sizeof(std::uint16_t));
        continue;
      }
      // The mask cell of this moment, with the rule picture's own row stride.
      const std::uint8_t* mask =
          ruleMap_ + std::size_t(cutY + row) * ruleWidth_ + std::size_t(cell) * tileWidth_ + cutX;
      for (std::int32_t col = 0; col < w; ++col) {
        if (mask[col] != 0) out[col] = in[col];
      }
    }
  }
}

std::uint32_t CRuleTransition::Step(std::uint16_t* destination, const std::uint16_t* source) {
  if (mode_ >= kRuleModeTiles) return StepTiles(destination, source);
  if (Advance() == 0) return 0;
  Draw(destination, source, nullptr);
  return 1;
}

std::uint32_t CRuleTransition::StepTiles(std::uint16_t* destination, const std::uint16_t* source) {
  if (Advance() == 0) return 0;
  Draw(destination, source, nullptr);
  return 1;
}
