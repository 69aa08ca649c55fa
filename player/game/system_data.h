// system.dat: what survives every game. "QSS0", the global variables of banks 50-255, then three
// counted lists (unlocked pictures, read scripts, read-message bit sets), each a u32 count, a
// u32 byte total and the entries. Built in and parsed from a byte buffer, so the tests and the
// fuzz target use the same entries as the game.
#pragma once

#include <cstdint>

#include "player/game/game.h"
#include "player/game/save_failures.h"

class CReadLists;

inline constexpr char kSystemDataMagic[4] = {'Q', 'S', 'S', '0'};
inline constexpr std::uint32_t kGlobalVariableCount = kVariableCount - kGameVariableCount;
inline constexpr std::uint32_t kSystemDataVariablesOffset = 4;
inline constexpr std::uint32_t kSystemDataListsOffset =
    kSystemDataVariablesOffset + 2 * kGlobalVariableCount;  // 105476
static_assert(kSystemDataListsOffset == 105476);

// The largest file the pools allow: every name entry and every read-message record in use with
// names of the longest length kept.
std::uint32_t SystemDataMaxSize();

// Builds the whole file in a new LocalAlloc block (the caller frees it); *size receives its
// length. `globals` are the variables 12800-65535. nullptr when there is no memory.
std::uint8_t* BuildSystemData(const std::int16_t* globals, const CReadLists& lists,
                              std::uint32_t* size);

// Restores from `size` bytes: the lists are emptied first, then each part (the variables, the
// pictures, the scripts, the read messages) is checked whole and restored only when it is sound;
// the first damaged part and everything after it restore nothing. `globals` receives the
// variables 12800-65535 (left alone when that part is damaged). The reason of the first damage.
SystemDataFailure ParseSystemData(const std::uint8_t* data, std::uint32_t size,
                                  std::int16_t* globals, CReadLists* lists);
