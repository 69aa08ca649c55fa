// What the popup menu and the save and load screens show of each save slot: its caption text,
// the packed date, whether its file is a save, and its thumbnail. The save side refreshes this
// table (at start-up and after every save) and owns it; the menu only reads it.
//
// Layout: `save[0..14]` are the menu's slots 0-14 (save001.dat to save015.dat), `quick[0..2]` the
// quick slots 500-502 (save501.dat to save503.dat). For each entry:
//   text          "YYYY-MM-DD hh:mm caption" for a save, "---- 破損データ ----" for a file that is
//                 there but is refused (or cannot be read), "---- 未定義 ----" otherwise
//                 (Shift-JIS)
//   loadCommand   the menu command that loads the slot (40017 + slot, 40222 + quick slot)
//   saveCommand   the menu command that saves into it (40032 + slot; 0 for quick slots)
//   loadEnabled   0 when there is nothing to load (the load item is greyed)
//   saveEnabled   1 for every menu slot that can be saved into
//   checked       1 when the file was read and is a save; then packedDate holds its date
//   damaged       1 when the slot's file is there but is no save the loader takes: saving there
//                 replaces a file, which the user is to see before answering
//   thumbnail     top-down RGB565 pixels, thumbnailWidth x thumbnailHeight, or nullptr when the
//                 slot has no save or its thumbnail failed the checks; owned by the table
// `menusUsable` 0 means both submenus are greyed and the entries were left as they were.
#pragma once

#include <cstddef>
#include <cstdint>

#include "player/game/save_failures.h"

inline constexpr int kMenuSaveSlots = 15;
inline constexpr int kSaveSlotCount = 48;
inline constexpr int kQuickSlots = 3;
inline constexpr std::int32_t kFirstQuickSlot = 500;
inline constexpr std::uint32_t kFirstLoadCommand = 40017;
inline constexpr std::uint32_t kFirstSaveCommand = 40032;
inline constexpr std::uint32_t kFirstQuickLoadCommand = 40222;
inline constexpr std::size_t kSlotCaptionTextSize = 96;
// "YYYY-MM-DD hh:mm": the date text cut after its minutes.
inline constexpr std::size_t kSlotCaptionDateLength = 16;
// "---- 破損データ ----": the caption of a slot whose file is refused.
inline constexpr char kDamagedSlotCaption[] = "---- \x94\x6A\x91\xB9\x83\x66\x81\x5B\x83\x5E ----";

struct SaveSlotCaption {
  char text[kSlotCaptionTextSize];
  std::uint32_t loadCommand;
  std::uint32_t saveCommand;
  std::uint32_t loadEnabled;
  std::uint32_t saveEnabled;
  std::uint32_t checked;
  std::uint32_t damaged;
  std::uint32_t packedDate;
  std::uint16_t* thumbnail;
  std::uint32_t thumbnailWidth;
  std::uint32_t thumbnailHeight;
};

struct SaveSlotCaptions {
  SaveSlotCaption save[kMenuSaveSlots];
  SaveSlotCaption quick[kQuickSlots];
  std::uint32_t menusUsable;
  // Bytes of save files read by the refreshes so far (what the captions cost).
  std::uint64_t bytesRead;
};

// The file name of a slot ("save%z3.dat" of slot + 1) into `out` of `size` bytes.
void SaveSlotFileName(char* out, std::size_t size, std::int32_t slot);

// Decides whether a save file's bytes can be loaded: the game passes the loader's own check, so
// that the table offers exactly the saves a load takes. Without one only the snapshot's layout is
// checked (DecodeSaveSnapshot).
struct SaveFileCheck {
  SaveReadFailure (*check)(const void* context, const std::uint8_t* file, std::uint32_t size);
  const void* context;
};

// Reads the save folder's file of `slot` into `caption` (its thumbnail replaced): 1 when it is
// a save that passes `check`, else 0 with no thumbnail, `checked` 0 and the "---- 未定義 ----"
// text, or, when the file is there (even one that cannot be read), the damaged text and
// `damaged` 1. `bytesRead`, when given, grows by the bytes read. Commands and enabled flags are
// left to the caller.
std::uint32_t ReadSaveSlotCaption(const char* saveFolder, std::int32_t slot,
                                  SaveSlotCaption* caption, std::uint64_t* bytesRead,
                                  const SaveFileCheck* check = nullptr);
// The same from the file's bytes (nullptr: no file).
std::uint32_t ReadSaveSlotCaptionFrom(const std::uint8_t* file, std::uint32_t size,
                                      SaveSlotCaption* caption, const SaveFileCheck* check);

// Refreshes slots 0-14 from their files: the used flags (15) and the newest slot (-1 when none;
// of equal dates the lower slot). With `menusUsable` 0 only the greying happens and the newest
// is -1.
void SetSaveSlotCaptions(SaveSlotCaptions* table, std::uint32_t firstLoadId,
                         std::uint32_t firstSaveId, const char* saveFolder,
                         std::uint32_t menusUsable, std::uint32_t* usedFlags, std::int32_t* newest,
                         const SaveFileCheck* check = nullptr);
// The same for the quick slots: the used flags (3) and the newest quick slot (0-2, or -1).
void SetQuickSlotCaptions(SaveSlotCaptions* table, std::uint32_t firstQuickLoadId,
                          const char* saveFolder, std::uint32_t* usedFlags, std::int32_t* newest,
                          const SaveFileCheck* check = nullptr);

// Frees every thumbnail the table holds.
void FreeSaveSlotCaptions(SaveSlotCaptions* table);

// The date text of a save ("YYYY-MM-DD hh:mm:ss") as one comparable number; seconds are halved,
// so two saves within the same two-second step compare equal.
std::uint32_t PackSaveSlotDate(const char* dateText);
