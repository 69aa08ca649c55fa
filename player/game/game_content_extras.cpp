// The gallery's picture table with its group layouts, and the music mode's track table, filled
// for the bundled sample game.
#include <array>
#include <cstdio>

#include "player/game/game_content.h"

namespace {

// The groups: thumbnail sheet, pages, first number, thumbnails on each page, the sheet's cell
// layout and the last number of the group.
constexpr CgGroupLayout kGroups[kCgGroups] = {
    {"thumbnail_hxa", 3, 0, {9, 1, 6}, 18, 8, 10, 144, 23},
    {"thumbnail_hxb", 2, 24, {7, 7, 0}, 9, 2, 7, 144, 39},
    {"thumbnail_hxc", 3, 40, {9, 1, 9}, 18, 8, 10, 144, 66},
    {"thumbnail_hxd", 3, 67, {9, 4, 6}, 18, 5, 10, 144, 90},
    {"thumbnail_hxe", 2, 91, {8, 9, 0}, 9, 0, 9, 144, 108},
    {"thumbnail_hxf", 2, 109, {8, 7, 0}, 9, 1, 8, 144, 124},
    {"thumbnail_cmn", 2, 125, {4, 4, 0}, 9, 5, 8, 72, 137},
};

// Variants of each picture number of a group, one character a number from the group's first
// number on: a digit is the count of variants, '-' a placeholder number (one row, no name).
constexpr const char* kVariantCounts[kCgGroups] = {
    "5545655555--------564555",     // 0-23
    "5556545--5455456",             // 24-39
    "5655455565--------545565456",  // 40-66
    "5645565545654-----566455",     // 67-90
    "45565455-554655456",           // 91-108
    "56465546-5546554",             // 109-124
    "6665-----6566",                // 125-137
};

// Tags of the generated names, "ev_<tag>_<number><variant letter>".
constexpr const char* kGroupTags[kCgGroups] = {"hxa", "hxb", "hxc", "hxd", "hxe", "hxf", "cmn"};

// Variants whose pictures the sample game shows in its scenes; the others name pictures the
// sample does not have, so they never unlock.
struct NamedVariant {
  std::int32_t number;
  std::uint32_t variant;
  const char* name;
};
constexpr NamedVariant kNamed[] = {
    {0, 0, "ev_hxa_01"},   {0, 1, "ev_hxa_03"},   {1, 0, "ev_hxa_02"},  {24, 0, "ev_hxb_01"},
    {40, 0, "ev_hxc_01"},  {67, 0, "ev_hxd_01"},  {91, 0, "ev_hxe_01"}, {109, 0, "ev_hxf_01"},
    {125, 0, "ev_sxk_01"}, {126, 0, "ev_sxl_01"},
};

constexpr std::uint32_t CountRows() {
  std::uint32_t rows = 0;
  for (const char* counts : kVariantCounts) {
    for (const char* p = counts; *p != '\0'; ++p) rows += *p == '-' ? 1 : *p - '0';
  }
  return rows;
}
static_assert(CountRows() == kCgTableRows);

constexpr bool GroupsMatchCounts() {
  for (std::uint32_t g = 0; g < kCgGroups; ++g) {
    std::uint32_t length = 0;
    while (kVariantCounts[g][length] != '\0') ++length;
    if (length != kGroups[g].lastNumber - kGroups[g].base + 1) return false;
    if (g + 1 < kCgGroups && kGroups[g + 1].base != kGroups[g].lastNumber + 1) return false;
  }
  return true;
}
static_assert(GroupsMatchCounts());

constexpr std::size_t kGeneratedNameSize = 16;

struct Table {
  std::array<CgTableRow, kCgTableRows + 1> rows{};
  std::array<std::array<char, kGeneratedNameSize>, kCgTableRows> names{};

  Table() {
    std::uint32_t at = 0;
    for (std::uint32_t g = 0; g < kCgGroups; ++g) {
      const char* counts = kVariantCounts[g];
      for (std::uint32_t k = 0; counts[k] != '\0'; ++k) {
        const std::int32_t number = static_cast<std::int32_t>(kGroups[g].base + k);
        if (counts[k] == '-') {
          rows[at++] = {number, g, ""};
          continue;
        }
        for (std::uint32_t v = 0; v < static_cast<std::uint32_t>(counts[k] - '0'); ++v) {
          const char* name = nullptr;
          for (const NamedVariant& named : kNamed) {
            if (named.number == number && named.variant == v) name = named.name;
          }
          if (name == nullptr) {
            std::snprintf(names[at].data(), kGeneratedNameSize, "ev_%s_%03d%c", kGroupTags[g],
                          number, static_cast<char>('a' + v));
            name = names[at].data();
          }
          rows[at++] = {number, g, name};
        }
      }
    }
    rows[at] = {-1, 0, ""};
  }
};

// Track t plays BGM kTrackBgm[t]; entry 0 and the entry after the last track hold 0.
constexpr std::uint8_t kTrackBgm[kMusicTracks + 2] = {
    0,                                                               // no track
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,      // 1-15
    19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34,  // 16-31
    35, 36, 37, 38,                                                  // 32-35
    50, 51, 52, 53, 54, 55, 56, 57, 58, 59,                          // 36-45
    39, 40, 41, 42, 43, 44,                                          // 46-51
    0,
};

}  // namespace

const CgTableRow* CgTable() {
  static const Table table;
  return table.rows.data();
}

const CgGroupLayout* CgGroup(std::uint32_t group) {
  return group < kCgGroups ? &kGroups[group] : nullptr;
}

std::uint32_t CgGroupPages(std::uint32_t group) {
  return group < kCgGroups ? kGroups[group].pages : 1;
}

std::uint32_t TrackBgm(std::uint32_t track) { return track <= kMusicTracks ? kTrackBgm[track] : 0; }
