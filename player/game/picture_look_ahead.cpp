// The script's coming pictures, read ahead while it waits: the next few pictures its
// instructions load (names known from the bytecode alone) are loaded in parts into a small cache
// over frames that wait for a tap, a wait or a transition, so that the instruction takes a
// finished picture instead of decoding a whole one in its frame. What is shown never changes:
// the instruction takes the cached picture whole (its last rows decoded first) and a picture
// that is not there, or whose data proved damaged, loads as it always did.
#include <cstring>

#include "common/sjis_string.h"
#include "player/game/game.h"
#include "player/game/game_text.h"
#include "player/game/script_opcodes.h"
#include "player/graphics/image.h"

static_assert(CGame::kLookAheadFileSize == kImageNameSize);

namespace {

void FreeEntry(CGame::LookAheadPicture* entry) {
  delete entry->image;
  *entry = {};
}

}  // namespace

bool CGame::ScriptWaits() const {
  if (mode != MODE_SCRIPT || bytecode == nullptr || pc >= bytecodeSize || framesOnOp == 0) {
    return false;
  }
  const std::uint8_t op = bytecode[pc];
  return op == OP_WAIT_TEXT || op == OP_WAIT || op == OP_MESSAGE || op == OP_TRANSITION;
}

int CGame::ScanPictureLoads(std::uint32_t from, LookAheadPicture* out, int max) const {
  int found = 0;
  std::uint32_t offset = from;
  for (std::uint32_t step = 0; step < kLookAheadOps && found < max && offset < bytecodeSize;
       ++step) {
    const std::size_t length = ScriptOpLength(bytecode + offset, Remaining(offset));
    if (length == 0) break;
    const std::uint8_t op = bytecode[offset];
    // Past a jump, a choice, a condition or another script the next instruction is not known.
    if (op == OP_GOTO || op == OP_JUMP_SCRIPT || op == OP_IF || op == OP_CHOICE_BEGIN ||
        op == OP_CHOICE_RUN || op == OP_MOVIE) {
      break;
    }
    LookAheadPicture want = {};
    const char* name = nullptr;
    switch (op) {
      case OP_BACKGROUND:
        name = reinterpret_cast<const char*>(bytecode + offset + 1);
        // The background shown already is not loaded again.
        if (StrEqualNoCase(name, background.name) != 0) break;
        EventPictureFile(want.file, name);
        want.keep = 1;
        break;
      case OP_EVENT_PICTURE:
        name = reinterpret_cast<const char*>(bytecode + offset + 1);
        if (StrEqualNoCase(name, eventPicture.name) != 0) break;
        EventPictureFile(want.file, name);
        want.keep = 0;
        break;
      case OP_CHARACTER:
      case OP_FACE:
        name = reinterpret_cast<const char*>(bytecode + offset + 2);
        // "-" takes a picture away.
        if (name[0] == '\0' || std::strcmp(name, "-") == 0) break;
        StagePictureFile(want.file, name);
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

void CGame::DropLookAhead() {
  for (LookAheadPicture& entry : lookAhead) FreeEntry(&entry);
  lookAheadPc = kNoOffset;
}

void CGame::LookAheadPictures(std::uint32_t macroblocks) {
  if (mode != MODE_SCRIPT || bytecode == nullptr) {
    DropLookAhead();
    return;
  }
  if (!ScriptWaits()) return;
  if (pc != lookAheadPc) {
    // The pictures wanted from here on: those cached already stay, the rest go.
    LookAheadPicture wanted[kLookAheadPictures] = {};
    const int count = ScanPictureLoads(NextOp(pc), wanted, kLookAheadPictures);
    for (int w = 0; w < count; ++w) {
      for (LookAheadPicture& entry : lookAhead) {
        if (entry.file[0] != '\0' && entry.keep == wanted[w].keep &&
            std::strcmp(entry.file, wanted[w].file) == 0) {
          wanted[w] = entry;
          entry = {};
          break;
        }
      }
    }
    for (LookAheadPicture& entry : lookAhead) FreeEntry(&entry);
    for (int w = 0; w < kLookAheadPictures; ++w) lookAhead[w] = wanted[w];
    lookAheadPc = pc;
  }
  // One picture started a frame: its file read (and a whole alpha plane) is what costs.
  for (LookAheadPicture& entry : lookAhead) {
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
  for (LookAheadPicture& entry : lookAhead) {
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
  for (LookAheadPicture& entry : lookAhead) {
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
