/*
 * Turns save files on disk into the caption table. SetSaveSlotCaptions and SetQuickSlotCaptions
 * walk their slots through RefreshSlot, which has ReadSaveSlotCaption load one file and
 * ReadSaveSlotCaptionFrom judge its bytes and fill in text, date and thumbnail. An entry is reset
 * before it is refilled, so refreshes can be repeated on the same table. The best date so far is
 * handed from slot to slot, which is how the newest save is found.
 */
#include "player/game/save_slot_captions.h"

#include <cstring>

#include "common/file_routines.h"
#include "common/format_string.h"
#include "platform/kernel/heap.h"
#include "player/game/game_text.h"
#include "player/game/save_snapshot.h"
#include "player/game/save_thumbnail.h"
#include "player/graphics/image.h"
#include "player/system/system.h"

namespace {

// "---- 未定義 ----"
constexpr char kUndefinedCaption[] = "---- \x96\xA2\x92\xE8\x8B\x60 ----";
constexpr std::uint32_t kDateField = 8;
constexpr std::uint32_t kDateFieldSize = 20;
constexpr std::uint32_t kCaptionField = 28;
constexpr std::uint32_t kCaptionFieldSize = 64;
constexpr std::uint32_t kThumbnailOffsetField = 4;

// Reads the old pointer before clearing it, so a new table must start with null thumbnails.
// Afterwards the pointer is null, and dropping twice does no harm.
void DropThumbnail(SaveSlotCaption* caption) {
  if (caption->thumbnail != nullptr) LocalFree(caption->thumbnail);
  caption->thumbnail = nullptr;
  caption->thumbnailWidth = 0;
  caption->thumbnailHeight = 0;
}

// A text field of the file, cut at its NUL or at the field's end, always terminated.
void CopyField(char* out, std::size_t outSize, const std::uint8_t* field, std::size_t fieldSize) {
  // The + 1 keeps room for the NUL: a 20-byte field without one gives 19 characters in a 20-byte
  // buffer.
  std::size_t length = 0;
  while (length < fieldSize && length + 1 < outSize && field[length] != 0) ++length;
  std::memcpy(out, field, length);
  out[length] = '\0';
}

// `slot` picks the file, `index` the place in `used` and the value put in `newest`: the second
// quick slot has slot 501 but index 1. `best` and `newest` carry over between calls.
void RefreshSlot(SaveSlotCaption* caption, const char* saveFolder, std::int32_t slot,
                 std::uint32_t loadId, std::uint32_t saveId, std::uint64_t* bytesRead,
                 std::uint32_t* used, std::int32_t index, std::uint32_t* best,
                 std::int32_t* newest, const SaveFileCheck* check) {
  const std::uint32_t isSave = ReadSaveSlotCaption(saveFolder, slot, caption, bytesRead, check);
  caption->loadCommand = loadId;
  caption->saveCommand = saveId;
  caption->loadEnabled = isSave;
  caption->saveEnabled = saveId != 0 ? 1 : 0;
  used[index] = isSave;
  // `best` starts at 0, so a save whose date packs to 0 is never the newest, though it still
  // counts as used.
  if (isSave != 0 && caption->packedDate > *best) {
    *best = caption->packedDate;
    *newest = index;
  }
}

}  // namespace

void SaveSlotFileName(char* out, std::size_t size, std::int32_t slot) {
  FormatString(out, size, "save%z3.dat", static_cast<std::uint32_t>(slot + 1));
}

std::uint32_t PackSaveSlotDate(const char* dateText) { return PackSaveDate(dateText); }

std::uint32_t ReadSaveSlotCaption(const char* saveFolder, std::int32_t slot,
                                  SaveSlotCaption* caption, std::uint64_t* bytesRead,
                                  const SaveFileCheck* check) {
  char name[16];
  SaveSlotFileName(name, sizeof name, slot);
  // No separator is put between folder and name, so `saveFolder` has to end in one.
  char path[kSystemPathSize + sizeof name];
  CopyBounded(path, sizeof path, saveFolder);
  AppendBounded(path, sizeof path, name);
  std::uint32_t size = 0;
  auto* file = static_cast<std::uint8_t*>(FileLoad(path, &size, 0));
  if (file != nullptr && bytesRead != nullptr) *bytesRead += size;
  // Called even without a file, because it resets the caption. The damaged mark below must come
  // after it, or the reset would wipe it.
  const std::uint32_t isSave = ReadSaveSlotCaptionFrom(file, size, caption, check);
  if (file != nullptr) {
    LocalFree(file);
  } else if (FileExists(path) != 0) {
    // There but not readable (its rights, a folder in its place): no free slot either.
    CopyBounded(caption->text, sizeof caption->text, kDamagedSlotCaption);
    caption->damaged = 1;
  }
  return isSave;
}

std::uint32_t ReadSaveSlotCaptionFrom(const std::uint8_t* file, std::uint32_t size,
                                      SaveSlotCaption* caption, const SaveFileCheck* check) {
  DropThumbnail(caption);
  CopyBounded(caption->text, sizeof caption->text, kUndefinedCaption);
  caption->checked = 0;
  caption->damaged = 0;
  caption->packedDate = 0;
  if (file == nullptr) return 0;
  // Stays kShort when the size test below fails. That test also keeps the fixed field offsets read
  // further down inside the file.
  SaveReadFailure failure = SaveReadFailure::kShort;
  if (size < kSnapshotSize) {
    // Too short to be checked at all.
  } else if (check != nullptr) {
    failure = check->check(check->context, file, size);
  } else {
    // Decoded for the verdict alone; the texts are taken from the file's bytes below.
    auto* snapshot = new CSaveSnapshot();
    failure = DecodeSaveSnapshot(file, size, snapshot);
    delete snapshot;
  }
  if (failure != SaveReadFailure::kNone) {
    // A save the loader would refuse is not offered, but neither is it shown as a free slot: a
    // save made there replaces the file, and a later data set might take it again.
    CopyBounded(caption->text, sizeof caption->text, kDamagedSlotCaption);
    caption->damaged = 1;
    return 0;
  }

  char date[kDateFieldSize];
  CopyField(date, sizeof date, file + kDateField, kDateFieldSize);
  char title[kCaptionFieldSize];
  CopyField(title, sizeof title, file + kCaptionField, kCaptionFieldSize);
  // Packed before the cut on the next line, since the seconds count: "2024-05-06 12:34:56" is
  // shown as "2024-05-06 12:34".
  caption->packedDate = PackSaveSlotDate(date);
  date[kSlotCaptionDateLength < sizeof date ? kSlotCaptionDateLength : sizeof date - 1] = '\0';
  FormatString(caption->text, sizeof caption->text, "%s %s", date, title);
  caption->checked = 1;

  // Little-endian: bytes 58 69 00 00 (hex) give 26968. The top byte is widened to unsigned first,
  // so the shift by 24 cannot reach an int's sign bit.
  const std::uint32_t offset = file[kThumbnailOffsetField] |
                               (file[kThumbnailOffsetField + 1] << 8) |
                               (file[kThumbnailOffsetField + 2] << 16) |
                               (static_cast<std::uint32_t>(file[kThumbnailOffsetField + 3]) << 24);
  SaveThumbnailView view;
  // A thumbnail that fails its check or cannot be decoded does not refuse the save: 1 is still
  // returned, with the size left at 0 x 0.
  if (CheckSaveThumbnail(file, size, offset, &view) == ThumbnailFailure::kNone) {
    caption->thumbnail = DecodeSaveThumbnail(view);
    if (caption->thumbnail != nullptr) {
      caption->thumbnailWidth = view.width;
      caption->thumbnailHeight = view.height;
    }
  }
  return 1;
}

void SetSaveSlotCaptions(SaveSlotCaptions* table, std::uint32_t firstLoadId,
                         std::uint32_t firstSaveId, const char* saveFolder,
                         std::uint32_t menusUsable, std::uint32_t* usedFlags,
                         std::int32_t* newest, const SaveFileCheck* check) {
  std::int32_t found = -1;
  table->menusUsable = menusUsable != 0 ? 1 : 0;
  // When skipped, `usedFlags` keeps its earlier values as well.
  if (menusUsable != 0) {
    std::uint32_t best = 0;
    for (std::int32_t slot = 0; slot < kMenuSaveSlots; ++slot) {
      // With the game's ids, slot 14 loads by 40031, just below the first save command, 40032;
      // more slots would make the two ranges overlap.
      RefreshSlot(&table->save[slot], saveFolder, slot, firstLoadId + slot, firstSaveId + slot,
                  &table->bytesRead, usedFlags, slot, &best, &found, check);
    }
  }
  if (newest != nullptr) *newest = found;
}

void SetQuickSlotCaptions(SaveSlotCaptions* table, std::uint32_t firstQuickLoadId,
                          const char* saveFolder, std::uint32_t* usedFlags, std::int32_t* newest,
                          const SaveFileCheck* check) {
  std::int32_t found = -1;
  // Starts afresh, so quick saves are compared only with each other.
  std::uint32_t best = 0;
  for (std::int32_t quick = 0; quick < kQuickSlots; ++quick) {
    RefreshSlot(&table->quick[quick], saveFolder, kFirstQuickSlot + quick, firstQuickLoadId + quick,
                0, &table->bytesRead, usedFlags, quick, &best, &found, check);
  }
  if (newest != nullptr) *newest = found;
}

void FreeSaveSlotCaptions(SaveSlotCaptions* table) {
  for (SaveSlotCaption& caption : table->save) DropThumbnail(&caption);
  for (SaveSlotCaption& caption : table->quick) DropThumbnail(&caption);
}
