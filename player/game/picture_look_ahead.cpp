// The script's coming pictures, read ahead while it waits: the next few pictures its
// instructions load (names known from the bytecode alone) are loaded in parts into a small cache
// over frames that wait for a tap, a wait or a transition, so that the instruction takes a
// finished picture instead of decoding a whole one in its frame. What is shown never changes:
// the instruction takes the cached picture whole (its last rows decoded first) and a picture
// that is not there, or whose data proved damaged, loads as it always did.
#include <array>
#include <cstring>

#include "common/sjis_string.h"
#include "player/game/game.h"
#include "player/game/game_text.h"
#include "player/game/script_opcodes.h"
#include "player/game/script_reader.h"
#include "player/graphics/image.h"
#include "player/system/archive_reader.h"
#include "platform/ce/coredll_system.h"

static_assert(CGame::kLookAheadFileSize == kImageNameSize);

namespace {

void FreeEntry(CGame::LookAheadPicture* entry) {
  delete entry->image;
  *entry = {};
}

// The cache becomes the wanted list: a picture cached already moves to its wanted place with
// what it has decoded, the rest of the cache is freed.
void TakeWanted(CGame::LookAheadPicture (&cache)[CGame::kLookAheadPictures],
                CGame::LookAheadPicture (&wanted)[CGame::kLookAheadPictures], int count) {
  for (int w = 0; w < count; ++w) {
    for (CGame::LookAheadPicture& entry : cache) {
      if (entry.file[0] != '\0' && entry.keep == wanted[w].keep &&
          std::strcmp(entry.file, wanted[w].file) == 0) {
        wanted[w] = entry;
        entry = {};
        break;
      }
    }
  }
  for (CGame::LookAheadPicture& entry : cache) FreeEntry(&entry);
  for (int w = 0; w < CGame::kLookAheadPictures; ++w) cache[w] = wanted[w];
}

// Every picture read ahead: the window's sheet (wanted only in a screen's pause) comes before
// the script's pictures.
std::array<CGame::LookAheadPicture*, 1 + CGame::kLookAheadPictures> AllEntries(CGame& game) {
  std::array<CGame::LookAheadPicture*, 1 + CGame::kLookAheadPictures> entries{};
  entries[0] = &game.windowSheetAhead;
  for (int i = 0; i < CGame::kLookAheadPictures; ++i) entries[1 + i] = &game.lookAhead[i];
  return entries;
}

}  // namespace

bool CGame::ScriptWaits() const {
  // Not the instruction's first two frames: a transition sets itself up and shows its first
  // step then, and a page is laid out.
  if (mode != MODE_SCRIPT || bytecode == nullptr || pc >= bytecodeSize || framesOnOp < 2) {
    return false;
  }
  const std::uint8_t op = bytecode[pc];
  return op == OP_WAIT_TEXT || op == OP_WAIT || op == OP_MESSAGE || op == OP_TRANSITION;
}

int CGame::ScanPictureLoads(const std::uint8_t* code, std::uint32_t size, std::uint32_t from,
                            LookAheadPicture* out, int max, char* nextScript) const {
  int found = 0;
  std::uint32_t offset = from;
  for (std::uint32_t step = 0; step < kLookAheadOps && found < max && offset < size; ++step) {
    const std::size_t length = ScriptOpLength(code + offset, size - offset);
    if (length == 0) break;
    const std::uint8_t op = code[offset];
    const char* name = reinterpret_cast<const char*>(code + offset + 1);
    if (op == OP_GOTO) {
      // A jump to a label is followed; one to a missing label stops the script.
      offset = FindScriptLabel(code, size, name);
      continue;
    }
    if (op == OP_JUMP_SCRIPT) {
      // The script it starts, unless it leaves the game.
      if (nextScript != nullptr && ScriptJumpOf(name + 1) == ScriptJump::kScript) {
        CopyBounded(nextScript, kLookAheadScriptSize, name + 1);
      }
      break;
    }
    if (op == OP_IF) {
      // What a block does is not known ahead: the look-ahead goes on after it (the pictures
      // after it are loaded unless the block leaves, as the end of a replayed scene does).
      offset = SkipScriptBlock(code, size, code[offset + 1], offset);
      continue;
    }
    // Past a choice the next instruction is not known.
    if (op == OP_CHOICE_BEGIN || op == OP_CHOICE_RUN || op == OP_MOVIE) break;
    LookAheadPicture want = {};
    switch (op) {
      case OP_BACKGROUND:
        // The background shown already is not loaded again.
        if (StrEqualNoCase(name, background.name) != 0) break;
        EventPictureFile(want.file, name);
        want.keep = 1;
        break;
      case OP_EVENT_PICTURE:
        if (StrEqualNoCase(name, eventPicture.name) != 0) break;
        EventPictureFile(want.file, name);
        want.keep = 0;
        break;
      case OP_CHARACTER:
      case OP_FACE:
        // "-" takes a picture away.
        if (name[1] == '\0' || std::strcmp(name + 1, "-") == 0) break;
        StagePictureFile(want.file, name + 1);
        want.keep = 1;
        break;
      default:
        break;
    }
    if (want.file[0] != '\0') {
      bool listed = false;
      for (int i = 0; i < found; ++i) {
        listed = listed || (out[i].keep == want.keep && std::strcmp(out[i].file, want.file) == 0);
      }
      if (!listed) out[found++] = want;
    }
    offset += static_cast<std::uint32_t>(length);
  }
  return found;
}

bool CGame::PeekNextScript(const char* name) {
  if (lookAheadScriptCode != nullptr && StrEqualNoCase(lookAheadScript, name) != 0) return true;
  if (lookAheadScriptCode != nullptr) LocalFree(lookAheadScriptCode);
  lookAheadScriptCode = nullptr;
  lookAheadScript[0] = '\0';
  if (graphicsArchive == nullptr) return false;
  char member[64];
  ScriptMemberName(member, sizeof member, name);
  std::uint32_t size = 0;
  std::uint8_t* buffer = graphicsArchive->Load(graphicsArchivePath, member, &size);
  if (buffer == nullptr) return false;
  // Only what the script's own load would take.
  const std::uint32_t headerSize = ScriptHeaderSize(buffer, size);
  if (headerSize == 0) {
    LocalFree(buffer);
    return false;
  }
  lookAheadScriptCode = buffer;
  lookAheadScriptStart = headerSize;
  lookAheadScriptSize = size;
  CopyBounded(lookAheadScript, kLookAheadScriptSize, name);
  return true;
}

void CGame::DropLookAhead() {
  for (LookAheadPicture& entry : lookAhead) FreeEntry(&entry);
  lookAheadPc = kNoOffset;
  if (lookAheadScriptCode != nullptr) LocalFree(lookAheadScriptCode);
  lookAheadScriptCode = nullptr;
  lookAheadScript[0] = '\0';
}

void CGame::DropWindowSheetAhead() { FreeEntry(&windowSheetAhead); }

void CGame::LookAheadPictures(std::uint32_t macroblocks) {
  char starting[kLookAheadScriptSize];
  CopyBounded(starting, sizeof starting, lookAheadStartScript);
  lookAheadStartScript[0] = '\0';
  if (mode != MODE_SCRIPT || bytecode == nullptr) {
    if (starting[0] == '\0') {
      DropLookAhead();
      DropWindowSheetAhead();
      return;
    }
    // The script's first frame builds the message window again: its sheet first.
    if (images[kSlotWindowImage] == nullptr && windowSheetAhead.file[0] == '\0') {
      CopyBounded(windowSheetAhead.file, sizeof windowSheetAhead.file, kWindowSheetFile);
      windowSheetAhead.keep = kWindowSheetKeep;
    }
    // A screen pauses before it starts this script: its first pictures.
    if (lookAheadPc != kLookAheadStart || StrEqualNoCase(lookAheadScript, starting) == 0) {
      LookAheadPicture wanted[kLookAheadPictures] = {};
      const int count = PeekNextScript(starting)
                            ? ScanPictureLoads(lookAheadScriptCode + lookAheadScriptStart,
                                               lookAheadScriptSize - lookAheadScriptStart, 0,
                                               wanted, kLookAheadPictures, nullptr)
                            : 0;
      TakeWanted(lookAhead, wanted, count);
      lookAheadPc = kLookAheadStart;
    }
  } else if (!ScriptWaits()) {
    return;
  } else if (pc != lookAheadPc) {
    // The pictures wanted from here on: those cached already stay, the rest go.
    LookAheadPicture wanted[kLookAheadPictures] = {};
    char nextScript[kLookAheadScriptSize] = {};
    int count =
        ScanPictureLoads(bytecode, bytecodeSize, NextOp(pc), wanted, kLookAheadPictures, nextScript);
    // The first pictures of the script this one goes on with.
    if (count < kLookAheadPictures && nextScript[0] != '\0' && PeekNextScript(nextScript)) {
      count += ScanPictureLoads(lookAheadScriptCode + lookAheadScriptStart,
                                lookAheadScriptSize - lookAheadScriptStart, 0, wanted + count,
                                kLookAheadPictures - count, nullptr);
    }
    TakeWanted(lookAhead, wanted, count);
    lookAheadPc = pc;
  }
  const auto entries = AllEntries(*this);
  // One picture started a frame: its file read (and a whole alpha plane) is what costs.
  for (LookAheadPicture* wanted : entries) {
    LookAheadPicture& entry = *wanted;
    if (entry.file[0] == '\0' || entry.image != nullptr || entry.failed) continue;
    char fileName[kImageNameSize];
    CopyBounded(fileName, kImageNameSize - 4, entry.file);
    entry.image = new CImage();
    if (entry.image->LoadRbpInParts(fileName, graphicsArchivePath, entry.keep, graphicsArchive,
                                    &entry.trimLeft, &entry.trimTop) == 0) {
      // The instruction loads it as ever and fails the way it always did.
      delete entry.image;
      entry.image = nullptr;
      entry.failed = true;
    }
    return;
  }
  for (LookAheadPicture* started : entries) {
    LookAheadPicture& entry = *started;
    if (macroblocks == 0) break;
    if (entry.image == nullptr || entry.image->FullyDecoded()) continue;
    if (!entry.image->DecodeSomeRows(&macroblocks)) {
      delete entry.image;
      entry.image = nullptr;
      entry.failed = true;
    }
  }
}

CImage* CGame::TakeLookAheadPicture(const char* file, std::uint32_t keep, std::int32_t* trimLeft,
                                    std::int32_t* trimTop) {
  const auto entries = AllEntries(*this);
  for (LookAheadPicture* cached : entries) {
    LookAheadPicture& entry = *cached;
    if (entry.image == nullptr || entry.keep != keep || std::strcmp(entry.file, file) != 0) {
      continue;
    }
    CImage* image = entry.image;
    entry.image = nullptr;
    const std::int32_t left = entry.trimLeft;
    const std::int32_t top = entry.trimTop;
    entry = {};
    if (!image->DecodeRowsUpTo(UINT32_MAX)) {
      delete image;
      return nullptr;
    }
    *trimLeft = left;
    *trimTop = top;
    return image;
  }
  return nullptr;
}

void CGame::HoldLookAhead(const char* script, LookAheadPicture* held) {
  for (int i = 0; i < kLookAheadPictures; ++i) held[i] = {};
  if (StrEqualNoCase(lookAheadScript, script) == 0) return;
  for (int i = 0; i < kLookAheadPictures; ++i) {
    held[i] = lookAhead[i];
    lookAhead[i] = {};
  }
}

void CGame::RestoreLookAhead(LookAheadPicture* held) {
  for (int i = 0; i < kLookAheadPictures; ++i) {
    if (bytecode != nullptr && lookAhead[i].file[0] == '\0') {
      lookAhead[i] = held[i];
    } else {
      FreeEntry(&held[i]);
    }
  }
}

void CGame::GoOnWithScript(const char* name) {
  // The pictures read ahead from the script it goes on with stay for it.
  LookAheadPicture held[kLookAheadPictures];
  HoldLookAhead(name, held);
  LoadScript(name);
  RestoreLookAhead(held);
}
