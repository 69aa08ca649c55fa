// The save snapshot on disk: the 26968 bytes at the start of every save file. Its fields are
// described once, in one table (file offset, size, kind, place in CSaveSnapshot); the writer and
// the reader both walk that table, so the two can never disagree about where a field lies.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "player/game/game.h"
#include "player/game/save_failures.h"

// An array of i16 values as little-endian bytes and back (the game's variables, in the save and
// in system.dat). A little-endian machine holds them that way already: one copy.
inline void WriteLe16Array(std::uint8_t* out, const std::int16_t* values, std::uint32_t count) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, values, 2 * static_cast<std::size_t>(count));
  } else {
    for (std::uint32_t i = 0; i < count; ++i) {
      const auto value = static_cast<std::uint16_t>(values[i]);
      out[2 * i] = static_cast<std::uint8_t>(value);
      out[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
    }
  }
}
inline void ReadLe16Array(std::int16_t* values, const std::uint8_t* in, std::uint32_t count) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(values, in, 2 * static_cast<std::size_t>(count));
  } else {
    for (std::uint32_t i = 0; i < count; ++i) {
      values[i] = static_cast<std::int16_t>(in[2 * i] | (in[2 * i + 1] << 8));
    }
  }
}

inline constexpr std::uint32_t kSnapshotSize = 26968;
inline constexpr char kSnapshotMagic[4] = {'Q', 'S', 'N', '0'};

enum class SnapshotFieldKind : std::uint8_t {
  kMagic,  // four bytes as they are
  kText,   // NUL-terminated text filling a fixed field
  kU16,
  kU32,
  kI32,
  kI16Array,  // the game's variables
  kZero,      // bytes with no field behind them, written as 0
};

struct SnapshotField {
  std::uint32_t offset;  // in the file
  std::uint32_t size;    // bytes in the file
  SnapshotFieldKind kind;
  std::size_t member;  // byte offset of the field inside CSaveSnapshot (unused for kZero)
  const char* name;
};

// Every field of the snapshot in file order, the records (characters, event picture, choice)
// expanded into their fields. They cover bytes 0 to 26968 without a gap or an overlap.
const std::vector<SnapshotField>& SnapshotFields();

// Writes the snapshot into `out` (kSnapshotSize bytes), field by field, little-endian.
void EncodeSaveSnapshot(const CSaveSnapshot& snapshot, std::uint8_t* out);

// Reads a save file's snapshot from `size` bytes. Checks the size, the magic, the size field,
// every text field's NUL and the choice count before anything goes to `out`; `out` is written
// only when the result is kNone.
SaveReadFailure DecodeSaveSnapshot(const std::uint8_t* data, std::uint32_t size,
                                   CSaveSnapshot* out);
