// Fuzz target of the save-file readers: the input is a save file. The snapshot reader that loads
// a game, the thumbnail checks, and the caption reader the menu uses (from the file's bytes, as
// the menu has them once the file is read: a file written and read back per input would cost
// more than all the readers together).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/kernel/heap.h"
#include "player/game/save_slot_captions.h"
#include "player/game/save_snapshot.h"
#include "player/game/save_thumbnail.h"

namespace {

// The two bytes after the variables that no field stands for: written as 0 whatever was read.
constexpr std::uint32_t kPaddingOffset = 25834;
constexpr std::uint32_t kPaddingSize = 2;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x7FFFFFFF) return 0;
  const auto length = static_cast<std::uint32_t>(size);
  static CSaveSnapshot snapshot;
  if (DecodeSaveSnapshot(data, length, &snapshot) == SaveReadFailure::kNone) {
    // What the reader accepted must be written back to the same bytes.
    static std::uint8_t again[kSnapshotSize];
    EncodeSaveSnapshot(snapshot, again);
    constexpr std::uint32_t kAfterPadding = kPaddingOffset + kPaddingSize;
    if (std::memcmp(again, data, kPaddingOffset) != 0 ||
        std::memcmp(again + kAfterPadding, data + kAfterPadding, kSnapshotSize - kAfterPadding) !=
            0) {
      __builtin_trap();
    }
  }
  const std::uint32_t offset = size >= 8 ? data[4] | (data[5] << 8) | (data[6] << 16) |
                                               (static_cast<std::uint32_t>(data[7]) << 24)
                                         : 0;
  SaveThumbnailView view;
  if (CheckSaveThumbnail(data, length, offset, &view) == ThumbnailFailure::kNone) {
    std::uint16_t* pixels = DecodeSaveThumbnail(view);
    if (pixels != nullptr) LocalFree(pixels);
  }

  SaveSlotCaption caption{};
  ReadSaveSlotCaptionFrom(data, length, &caption, nullptr);
  if (caption.thumbnail != nullptr) LocalFree(caption.thumbnail);
  return 0;
}
