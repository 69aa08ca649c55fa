// Image and sprite slot operations and the scenario's stage: background, event picture, four
// character positions with their faces, timed moves, the background composite, the manner-mode
// darkening and the screen shake. Positions are in the 800x600 virtual space.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/angles.h"
#include "common/sjis_string.h"
#include "platform/ce/coredll_system.h"
#include "player/game/game.h"
#include "player/game/game_content.h"
#include "player/game/game_text.h"
#include "player/graphics/back_buffer.h"
#include "player/graphics/image.h"
#include "player/graphics/region_list.h"
#include "player/system/archive_reader.h"
#include "player/system/display.h"
#include "player/system/game_clock.h"

namespace {

// Packed with the first number in the low byte, as CImage::Tint receives it.
constexpr std::uint32_t kTintDim = 75 | (86 << 8) | (93 << 16);     // "@": evening light
constexpr std::uint32_t kTintRed = 122 | (100 << 8) | (100 << 16);  // "*": flushed
constexpr std::int32_t kQuakeUnits = 16;
constexpr std::uint32_t kQuakeFlipMs = 50;

bool ValidImageSlot(int slot) { return slot >= 0 && slot < kImageSlotCount; }
bool ValidSpriteSlot(int slot) { return slot >= 0 && slot < kSpriteSlotCount; }
bool ValidPosition(int position) { return position >= 0 && position < kCharacterPositions; }

// "AdvData\GRP\" + name + suffix, bounded to the image name field.
void PicturePath(char* out, std::size_t size, const char* name, const char* suffix) {
  CopyBounded(out, size, "AdvData\\GRP\\");
  AppendBounded(out, size, name);
  AppendBounded(out, size, suffix);
}

// The last character of a Shift-JIS text, or nullptr for an empty one.
char* LastCharacter(char* text) {
  // Walks from the front because a Shift-JIS trail byte can equal an ASCII character: 0x40 is both
  // '@' and a valid trail byte, so looking at the last byte alone could cut a character in half.
  char* last = nullptr;
  for (char* p = text; *p != '\0';) {
    last = p;
    // A lead byte right before the terminator counts as one byte, or the walk would step over the
    // end of the text.
    p += IsSjisLeadByte(static_cast<unsigned char>(*p)) != 0 && p[1] != '\0' ? 2 : 1;
  }
  return last;
}

}  // namespace

// Returns the tint, 0 for none, and writes the path to `out`, which must hold kImageNameSize
// bytes. "abc*@" gives "AdvData\GRP\abc.crx" with kTintRed, as the flush replaces the evening
// tint. The marks are recognised in that order only: in "abc@*" the '@' stays in the name.
std::uint32_t StagePictureFile(char* out, const char* name) {
  // A trailing "@" (evening light) and before it a "*" (flushed) tint the picture; neither is
  // part of its file name.
  PicturePath(out, kImageNameSize - 4, name, "");
  std::uint32_t tint = 0;
  char* last = LastCharacter(out);
  if (last != nullptr && *last == '@') {
    *last = '\0';
    tint = kTintDim;
    // Searched again, since the old pointer now stands on the terminator.
    last = LastCharacter(out);
  }
  if (last != nullptr && *last == '*') {
    *last = '\0';
    tint = kTintRed;
  }
  AppendBounded(out, kImageNameSize, ".crx");
  return tint;
}

// Unlike StagePictureFile this leaves '@' and '*' in the name, so event pictures are not tinted by
// it.
void EventPictureFile(char* out, const char* name) {
  PicturePath(out, kImageNameSize, name, ".crx");
}

// Replaces the slot's image and returns the clock read at the start. A valid slot holds a CImage
// afterwards even when loading failed, so callers may use images[slot] without a null test; the
// failure shows in errorBits. The rows may still be undecoded on return, and DecodePendingPictures
// finishes them over the next frames.
std::uint32_t CGame::LoadImage(int slot, const char* name, std::uint32_t keep,
                               std::int32_t* trimLeft, std::int32_t* trimTop, bool inParts) {
  const std::uint32_t now = GetClock();
  if (!ValidImageSlot(slot)) return now;
  // Room for ".rbp" in place of the extension.
  char fileName[kImageNameSize];
  CopyBounded(fileName, kImageNameSize - 4, name);
  delete images[slot];
  images[slot] = new CImage();
  std::int32_t left = 0;
  std::int32_t top = 0;
  // A picture the look-ahead already opened is taken over by the slot, which then owns it. Loading
  // in parts bypasses it and reports trims of 0.
  CImage* const cached = inParts ? nullptr : TakeLookAheadPicture(name, keep, &left, &top);
  if (cached != nullptr) {
    delete images[slot];
    images[slot] = cached;
  }
  const std::uint32_t loaded =
      cached != nullptr ? 1
      : inParts
          ? images[slot]->LoadRbpInParts(fileName, graphicsArchivePath, keep, graphicsArchive)
          : images[slot]->LoadRbp(fileName, graphicsArchivePath, keep, graphicsArchive, &left,
                                  &top);
  if (loaded == 0) {
    PictureLoadFailed(fileName);
  } else if (!images[slot]->FullyDecoded()) {
    // Without this flag DecodePendingPictures would take the frame for idle and leave the rest of
    // the picture undecoded.
    picturesPending = true;
  }
  if (trimLeft != nullptr) *trimLeft = left;
  if (trimTop != nullptr) *trimTop = top;
  lastImageLoad = now;
  return now;
}

void CGame::PictureLoadFailed(const char* fileName) {
  // The frame step ends the game for this; say which picture it was (the first one only: the
  // rest of the frame may fail to load more while the game ends).
  if ((errorBits & kErrorPictureLoad) == 0) {
    const char* cutShort = graphicsArchive != nullptr
                               ? graphicsArchive->CutShortNote(graphicsArchivePath, fileName)
                               : "";
    const std::string line = std::string("cannot load picture ") + fileName + " from " +
                             graphicsArchivePath + cutShort + "; the game ends";
    OutputDebugStringW(SjisToWideTemp(line.c_str()));
  }
  // Set after the test above, which uses the same bit to tell the first failure from later ones.
  errorBits |= kErrorPictureLoad;
}

// Shares one frame's decoding work. Rows that sprites need now are decoded without a limit; then
// the budget goes to the rest of the shown pictures, to those not shown, and last to the
// look-ahead.
void CGame::DecodePendingPictures() {
  if (!picturesPending) {
    // A frame without pictures to decode has room to open a voice wanted ahead (millions of
    // instructions, most of a frame's budget on the handheld): the look-ahead waits a frame.
    if (PrepareWantedVoice()) return;
    LookAheadPictures(kPendingMacroblocksPerFrame);
    return;
  }
  // Pending pictures a sprite shows: their rows come first in this frame's share.
  bool shown[kImageSlotCount] = {};
  auto decodeUpTo = [&](int slot, std::uint32_t rows) {
    CImage* image = images[slot];
    if (!image->DecodeRowsUpTo(rows)) PictureLoadFailed(image->name);
  };
  for (int s = 0; s < kSpriteSlotCount; ++s) {
    const CSprite* sprite = sprites[s];
    if (sprite == nullptr) continue;
    const int slot = sprite->record.imageSlot;
    if (!ValidImageSlot(slot) || images[slot] == nullptr || images[slot]->FullyDecoded()) {
      continue;
    }
    // Also puts this slot into the first pass of the budgeted decoding below.
    shown[slot] = true;
    // A scaled, turned, tiled or animated sprite may reach anywhere in its picture: all of it.
    const bool plain = sprite->tiles == nullptr && sprite->animation.active == 0 &&
                       sprite->scaleX == 1000 && sprite->scaleY == 1000 && sprite->angle == 0;
    // A row more than the source's bottom: nothing draws past it.
    decodeUpTo(slot, plain ? static_cast<std::uint32_t>(
                                 std::max<std::int32_t>(0, sprite->record.sourceBottom + 1))
                           : UINT32_MAX);
  }
  // An animation's cels may show any picture.
  for (int s = 0; s < kSpriteSlotCount; ++s) {
    // One active animation is enough: it has every loaded picture decoded in full, so the search
    // ends after it.
    if (sprites[s] == nullptr || sprites[s]->animation.active == 0) continue;
    for (int slot = 0; slot < kImageSlotCount; ++slot) {
      if (images[slot] != nullptr && !images[slot]->FullyDecoded()) decodeUpTo(slot, UINT32_MAX);
    }
    break;
  }
  std::uint32_t budget = kPendingMacroblocksPerFrame;
  bool left = false;
  for (int pass = 0; pass < 2; ++pass) {
    for (int slot = 0; slot < kImageSlotCount; ++slot) {
      CImage* image = images[slot];
      // Pass 0 takes the slots marked as shown, pass 1 the others, both drawing on the same
      // budget.
      if (image == nullptr || image->FullyDecoded() || shown[slot] != (pass == 0)) continue;
      if (!image->DecodeSomeRows(&budget)) PictureLoadFailed(image->name);
      if (!image->FullyDecoded()) left = true;
    }
  }
  // Cleared only when no picture is left unfinished; otherwise the next frame comes back here.
  picturesPending = left;
  // What is left of the share goes to the pictures the script loads next.
  LookAheadPictures(budget);
}

// Width and height are virtual units and are converted to device pixels. A slot past the end
// raises an error bit, while a negative slot or size is ignored.
void CGame::CreateBlankImage(int slot, std::int32_t w, std::int32_t h) {
  if (slot >= kImageSlotCount) {
    errorBits |= kErrorImageSlot;
    return;
  }
  if (slot < 0 || w < 0 || h < 0) return;
  delete images[slot];
  images[slot] = new CImage();
  images[slot]->CreateBlank(static_cast<std::uint32_t>(ToDeviceX(w)),
                            static_cast<std::uint32_t>(ToDeviceY(h)), 0, 3);
}

void CGame::FreeImage(int slot) {
  if (!ValidImageSlot(slot)) return;
  delete images[slot];
  images[slot] = nullptr;
}

void CGame::FreeAllImages() {
  for (int slot = 0; slot < kImageSlotCount; ++slot) {
    if (images[slot] != nullptr) FreeImage(slot);
  }
}

std::uint32_t CGame::IsImageLoaded(std::int32_t slot) const {
  // Tells that the slot holds an image object, which may still be decoding or may have failed to
  // load.
  return ValidImageSlot(slot) && images[slot] != nullptr ? 1 : 0;
}

CSprite* CGame::SpriteAt(int slot) const { return ValidSpriteSlot(slot) ? sprites[slot] : nullptr; }

// A negative `sw` or `sh` takes the image's virtual size, so the image has to be in its slot
// before the sprite is made; without one the size is 0. Negative source corners become 0.
void CGame::CreateSprite(int slot, int imageSlot, int sx, int sy, int sw, int sh, int x, int y,
                         int anchorX, int anchorY, int priority) {
  if (!ValidSpriteSlot(slot)) return;
  // The old sprite goes without marking its area for redraw. Callers that need the area redrawn
  // call DeleteSprite with `invalidate` set first.
  delete sprites[slot];
  CSprite* sprite = new CSprite();
  sprites[slot] = sprite;
  sprite->Reset();
  const CImage* image = ValidImageSlot(imageSlot) ? images[imageSlot] : nullptr;
  if (sw < 0) sw = image != nullptr ? static_cast<int>(image->virtualWidth) : 0;
  if (sh < 0) sh = image != nullptr ? static_cast<int>(image->virtualHeight) : 0;
  sprite->SetSource(imageSlot, sx < 0 ? 0 : sx, sy < 0 ? 0 : sy, sw, sh);
  sprite->SetPosition(x, y);
  sprite->SetPriority(priority);
  sprite->SetAnchor(anchorX, anchorY);
}

// Needs no image slot: the sprite is a plain rectangle of `colour`. As in CreateSprite, the slot's
// old sprite is dropped without a redraw.
void CGame::CreateFillSprite(int slot, int x, int y, int w, int h, std::uint32_t colour,
                             int priority) {
  if (!ValidSpriteSlot(slot)) return;
  delete sprites[slot];
  CSprite* sprite = new CSprite();
  sprites[slot] = sprite;
  sprite->Reset();
  sprite->InitFill(x, y, w, h, colour);
  sprite->SetPriority(priority);
  sprite->SetAnchor(0, 0);
}

void CGame::DeleteSprite(int slot, std::uint32_t invalidate) {
  if (!ValidSpriteSlot(slot) || sprites[slot] == nullptr) return;
  CSprite* sprite = sprites[slot];
  // The area to redraw is asked of the sprite itself, so this has to come before the delete.
  if (invalidate != 0) {
    sprite->EndTransition();
    RECT dirty;
    sprite->GetDirtyRect(&dirty);
    if (regions != nullptr) regions->AddRect(&dirty, 1);
  }
  delete sprite;
  sprites[slot] = nullptr;
}

void CGame::ReleaseAllSprites() {
  // Most slots are empty: only the used ones are worth a call.
  for (int slot = 0; slot < kSpriteSlotCount; ++slot) {
    if (sprites[slot] != nullptr) DeleteSprite(slot, 1);
  }
}

void CGame::ShowBackground(std::uint32_t /*ignored*/, const char* name) {
  // The picture already set stays as it is, including the rectangle it is composited with.
  if (StrEqualNoCase(name, background.name) != 0) return;
  DeleteSprite(kSlotBackground, 1);
  FreeImage(kSlotBackground);
  // Also zeroes the source and destination rectangle. Until a width and height are set again,
  // CompositeBackgroundOnEvent does nothing. No sprite is created here; the background reaches the
  // screen as part of the event picture.
  std::memset(&background, 0, sizeof background);
  CopyBounded(background.name, sizeof background.name, name);
  char path[kImageNameSize];
  PicturePath(path, sizeof path, name, ".crx");
  LoadImage(kSlotBackground, path, 1, nullptr, nullptr);
}

// Characters 0 and 1 leave even when the same picture is asked for again; positions 2 and 3 then
// stay. A different picture clears the whole stage.
void CGame::ShowEventPicture(const char* name) {
  RemoveCharacter(0);
  RemoveCharacter(1);
  if (StrEqualNoCase(name, eventPicture.name) != 0) return;
  // Must follow the comparison and precede the copy, because it empties eventPicture.name.
  ClearStage();
  CopyBounded(eventPicture.name, sizeof eventPicture.name, name);
  eventPicture.x = 0;
  eventPicture.y = 0;
  const char* separator = StrFindLastChar(eventPicture.name, '\\');
  // Lists the name without its folder: "bg\black" is entered as "black".
  AddNameToList(0, separator != nullptr ? separator + 1 : eventPicture.name);
  char path[kImageNameSize];
  EventPictureFile(path, eventPicture.name);
  LoadImage(kSlotEvent, path, 0, nullptr, nullptr);
  // Needs both the name and the loaded image, so it cannot move above LoadImage.
  DimEventBackground();
  CreateSprite(kSlotEvent, kSlotEvent, 0, 0, -1, -1, 0, 0, 0, 0, 48);
}

// "-" takes the character and its face away, while an empty name changes nothing. A new character
// also drops the face, so a script has to name the face after the character.
void CGame::ShowCharacter(int position, const char* name) {
  if (!ValidPosition(position) || name == nullptr || name[0] == '\0') return;
  if (std::strcmp(name, "-") == 0) {
    RemoveFace(position);
    RemoveCharacter(position);
    return;
  }
  RemoveCharacter(position);
  RemoveFace(position);
  CharacterRecord& record = characters[position];
  // Positions 0 to 3 get priorities 32, 30, 28 and 26, and ShowFace gives their faces 31, 29, 27
  // and 25. Lower numbers lie in front, so each face covers its own character but stays behind the
  // next position. The event picture at 48 is behind them all.
  ShowStagePicture(kSlotCharacterBase + position, name, record, &record.trimX, &record.trimY,
                   2 * (16 - position));
  record.used = 1;
  CopyBounded(record.characterName, sizeof record.characterName, name);
  // MoveCharacter starts from these values, which are relative to the base position.
  record.x = record.offsetX;
  record.y = record.offsetY;
}

// Changes the face alone; the character's picture and its position stay. "-" removes the face.
void CGame::ShowFace(int position, const char* name) {
  if (!ValidPosition(position) || name == nullptr || name[0] == '\0') return;
  if (std::strcmp(name, "-") == 0) {
    RemoveFace(position);
    return;
  }
  RemoveFace(position);
  CharacterRecord& record = characters[position];
  ShowStagePicture(kSlotFaceBase + position, name, record, &record.faceTrimX, &record.faceTrimY,
                   31 - 2 * position);
  CopyBounded(record.faceName, sizeof record.faceName, name);
}

// Common part of ShowCharacter and ShowFace: resolves the tint marks, loads the picture, and
// places its sprite at base plus offset. The trim the loader reports is stored for the caller and
// moves the sprite's anchor.
void CGame::ShowStagePicture(int slot, const char* name, CharacterRecord& record,
                             std::int32_t* trimX, std::int32_t* trimY, int priority) {
  char path[kImageNameSize];
  const std::uint32_t tint = StagePictureFile(path, name);
  std::int32_t trimLeft = 0;
  std::int32_t trimTop = 0;
  LoadImage(slot, path, 1, &trimLeft, &trimTop);
  // The left trim goes from screen pixels to virtual units: on a screen 480 wide, 40 becomes 40 *
  // 800 / 480 = 66. 64 bits keep the product from overflowing.
  const std::int64_t screenWidth = GetScreenWidth();
  *trimX = screenWidth != 0
               ? static_cast<std::int32_t>(trimLeft * std::int64_t{GetVirtualWidth()} / screenWidth)
               : 0;
  *trimY = trimTop;
  if (tint != 0) images[slot]->Tint(tint);
  // A position never placed has scale 0: it is shown at its natural size.
  if (record.scale == 0) record.scale = 100;
  CreateSprite(slot, slot, 0, 0, static_cast<int>(images[slot]->virtualWidth),
               static_cast<int>(images[slot]->virtualHeight), record.baseX + record.offsetX,
               record.baseY + record.offsetY, record.baseX - *trimX, record.baseY - *trimY,
               priority);
  // The record holds percent, the sprite thousandths: 80 becomes 800.
  if (record.scale != 100) sprites[slot]->SetScale(record.scale * 10, record.scale * 10);
}

// Does nothing for an unused position and leaves the face alone; callers that want both gone also
// call RemoveFace.
void CGame::RemoveCharacter(int position) {
  if (!ValidPosition(position) || characters[position].used == 0) return;
  DeleteSprite(kSlotCharacterBase + position, 1);
  FreeImage(kSlotCharacterBase + position);
  characters[position].used = 0;
  characters[position].characterName[0] = '\0';
}

// Faces have no used flag, so this runs each time and relies on DeleteSprite and FreeImage
// accepting empty slots.
void CGame::RemoveFace(int position) {
  if (!ValidPosition(position)) return;
  DeleteSprite(kSlotFaceBase + position, 1);
  FreeImage(kSlotFaceBase + position);
  characters[position].faceName[0] = '\0';
}

// The background's name and image survive, so it can be composited onto the next event picture.
void CGame::ClearStage() {
  for (int position = 0; position < kCharacterPositions; ++position) {
    RemoveCharacter(position);
    RemoveFace(position);
  }
  DeleteSprite(kSlotEvent, 1);
  FreeImage(kSlotEvent);
  // With the name emptied, ShowEventPicture loads the same picture again instead of taking it for
  // already shown.
  eventPicture.name[0] = '\0';
}

// Reacts to the same input as TransitionSkipFires but not to the effects setting, and leaves the
// input uncleared.
std::uint32_t CGame::MoveCutShort() const {
  return settings.skipLockActive != 0 || input.counters[kButtonLeft] != 0 ||
                 input.tapLatched != 0 || input.counters[kButtonC] == 1 ||
                 input.counters[kButtonRight] == 1
             ? 1
             : 0;
}

namespace {

// One step of a timed move: 1 when it has reached its target.
std::uint32_t StepMove(MoveAnimation* move, std::int32_t* x, std::int32_t* y, std::int64_t perMs,
                       std::int64_t perDistance, std::uint32_t cutShort) {
  std::int32_t angle = 0;
  std::int32_t distance = 0;
  AngleAndDistance(move->startX, move->startY, move->targetX, move->targetY, &angle, &distance);
  // Speed is fixed, so time grows with distance. Characters pass 100 and 75, so a distance of 300
  // takes 400 ms; the event picture passes 2500 and 800, so 800 takes 2500 ms.
  const std::int64_t duration = distance * perMs / perDistance;
  // Cutting the difference to 32 bits keeps it right across a wrap of the clock.
  const std::int64_t elapsed = static_cast<std::uint32_t>(GetClock() - move->startClock);
  // A move of no distance has duration 0 and ends here, before the division below. Writing the
  // target itself also removes rounding left by the steps.
  if (cutShort != 0 || elapsed >= duration) {
    *x = move->targetX;
    *y = move->targetY;
    move->active = 0;
    return 1;
  }
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  // The part of the way covered so far: 100 ms into a 400 ms move over 300 gives 75.
  PolarToXYCenti(angle, static_cast<std::int32_t>(elapsed * distance / duration), &dx, &dy);
  *x = move->startX + dx;
  *y = move->startY + dy;
  return 0;
}

}  // namespace

std::uint32_t CGame::MoveCharacter(int position, std::int32_t x, std::int32_t y) {
  if (!ValidPosition(position)) return 1;
  CharacterRecord& record = characters[position];
  // The second test starts a move when none is under way on a later frame. All positions share
  // characterMove, so one character moves at a time.
  if (framesOnOp == 0 || characterMove.active == 0) {
    characterMove = {1, record.x, record.y, x, y, GetClock()};
  }
  const std::uint32_t done =
      StepMove(&characterMove, &record.x, &record.y, 100, 75, MoveCutShort());
  // The record moves on even without a sprite, so the script still reaches the end of the move.
  if (CSprite* sprite = SpriteAt(kSlotCharacterBase + position)) {
    sprite->SetPosition(record.x + record.baseX, record.y + record.baseY);
  }
  return done;
}

// Returns 1 when done, which is at once without an event picture. Mode 1 jumps to the target;
// other modes glide there over several frames.
std::uint32_t CGame::MoveEventPicture(std::int32_t x, std::int32_t y, std::uint32_t moveMode) {
  if (eventPicture.name[0] == '\0') return 1;
  if (moveMode == 1) {
    eventPicture.x = x;
    eventPicture.y = y;
    // Drops a glide under way, or a later call could carry on from its old start.
    eventMove.active = 0;
    if (CSprite* sprite = SpriteAt(kSlotEvent)) sprite->SetPosition(x, y);
    return 1;
  }
  if (framesOnOp == 0 || eventMove.active == 0) {
    eventMove = {1, eventPicture.x, eventPicture.y, x, y, GetClock()};
  }
  const std::uint32_t done =
      StepMove(&eventMove, &eventPicture.x, &eventPicture.y, 2500, 800, MoveCutShort());
  if (CSprite* sprite = SpriteAt(kSlotEvent)) sprite->SetPosition(eventPicture.x, eventPicture.y);
  return done;
}

// Copies the background into the event picture's own pixels. The change lasts until that picture
// is loaded anew, and moving the event picture moves the background with it.
void CGame::CompositeBackgroundOnEvent() {
  if (eventPicture.name[0] == '\0' || background.name[0] == '\0') return;
  CImage* destination = images[kSlotEvent];
  const CImage* source = images[kSlotBackground];
  if (destination == nullptr || source == nullptr) return;
  if (background.width <= 0 || background.height <= 0) return;
  // The record is in virtual units, the pictures' pixels in device units.
  const std::int32_t x = ToDeviceX(background.destX);
  const std::int32_t y = ToDeviceY(background.destY);
  const std::int32_t w = ToDeviceX(background.width);
  const std::int32_t h = ToDeviceY(background.height);
  // CImage::Composite clips the rectangle to both pictures.
  destination->Composite(*source, x, y, ToDeviceX(background.sourceLeft),
                         ToDeviceY(background.sourceTop), w, h);
  // The screen shows the picture's new pixels only where it is redrawn.
  const RECT changed{
      std::max<LONG>(x, 0), std::max<LONG>(y, 0),
      static_cast<LONG>(std::min<std::int64_t>(std::int64_t{x} + w, destination->width)),
      static_cast<LONG>(std::min<std::int64_t>(std::int64_t{y} + h, destination->height))};
  // A rectangle wholly outside the picture comes out empty or reversed and is not reported.
  if (changed.left < changed.right && changed.top < changed.bottom) {
    InvalidateImageArea(kSlotEvent, kSlotEvent, changed);
  }
}

// `area` is in the image's pixels and is turned into the part of the screen where the sprite draws
// it.
void CGame::InvalidateImageArea(int spriteSlot, int imageSlot, const RECT& area) {
  CSprite* sprite = SpriteAt(spriteSlot);
  if (sprite == nullptr || regions == nullptr) return;
  RECT drawn;
  sprite->GetDrawnBounds(&drawn);
  const DrawRecord& record = sprite->record;
  // Drawn plainly, the area lands at a known place; scaled, animated or in tiles, the whole
  // picture is redrawn.
  if (sprite->tiles == nullptr && sprite->animation.active == 0 && sprite->scaleX == kScaleUnit &&
      sprite->scaleY == kScaleUnit && sprite->angle == 0 && record.imageSlot == imageSlot) {
    // A sprite drawn at 100 from source column 20 has dx = 80, so image column 50 appears at 130.
    // The result is then cut to what the sprite covers.
    const LONG dx = drawn.left - record.sourceLeft;
    const LONG dy = drawn.top - record.sourceTop;
    drawn = RECT{std::max(drawn.left, area.left + dx), std::max(drawn.top, area.top + dy),
                 std::min(drawn.right, area.right + dx), std::min(drawn.bottom, area.bottom + dy)};
  }
  if (drawn.left < drawn.right && drawn.top < drawn.bottom) regions->AddRect(&drawn, 1);
}

std::uint32_t CGame::DimEventBackground() {
  // Cleared first so that every early return leaves it 0. PlayVoice reads it to silence voices
  // while a picture is darkened.
  eventDimmed = 0;
  if (settings.DISP_FREE_MODE == 0) return 0;
  if (mode != MODE_SCRIPT || eventPicture.name[0] == '\0') return 0;
  CImage* image = images[kSlotEvent];
  // A picture that failed to load may have no pixels to darken.
  if (image == nullptr || image->GetBits() == nullptr) return 0;
  if (IsDarkenedEventPicture(eventPicture.name) == 0) return 0;
  if (settings.DISP_FREE_MODE == 1) {
    image->SetBrightness(64);
  } else if (settings.DISP_FREE_MODE == 2) {
    image->SetBrightness(0);
  } else {
    return 0;
  }
  eventDimmed = 1;
  return 1;
}

// Shakes along one axis, 0 for horizontal, by flipping the sign of the offset; returns 1 when
// over. A count of 2 makes 4 flips: the offset goes plus, minus, plus, minus, each held for more
// than 50 ms, then back to 0.
std::uint32_t CGame::StepQuake(std::uint32_t axis, std::uint32_t count) {
  const std::uint32_t now = GetClock();
  if (framesOnOp == 0) {
    // Looked at on the first frame alone: a shake that has begun runs to its end.
    if (settings.EFFECT_USE == 0 || input.counters[kButtonLeft] != 0 ||
        settings.skipLockActive != 0) {
      return 1;
    }
    if (axis == 0) {
      // 16 virtual units in screen pixels: 480 * 16 / 800 = 9 on a screen 480 wide.
      quakeX = static_cast<std::int32_t>(GetScreenWidth() * kQuakeUnits / GetVirtualWidth());
    } else {
      quakeY = static_cast<std::int32_t>(GetScreenHeight() * kQuakeUnits / GetVirtualHeight());
    }
    effectClock() = now;
    quakeFlips() = 2 * count;
    return 0;
  }
  if (now - effectClock() <= kQuakeFlipMs) return 0;
  // The guard keeps a count of 0 from going below zero; such a shake ends after one interval.
  if (quakeFlips() > 0) --quakeFlips();
  if (quakeFlips() == 0) {
    quakeX = 0;
    quakeY = 0;
    // The offset moved the whole picture, so all of the back buffer has to be redrawn in its
    // resting place.
    if (regions != nullptr && backBuffer != nullptr) {
      RECT whole{0, 0, static_cast<LONG>(backBuffer->GetWidth()),
                 static_cast<LONG>(backBuffer->GetHeight())};
      regions->AddRect(&whole, 1);
    }
    return 1;
  }
  if (axis == 0) {
    quakeX = -quakeX;
  } else {
    quakeY = -quakeY;
  }
  // The next interval counts from this flip, so a late frame lengthens the shake instead of
  // causing several flips at once.
  effectClock() = now;
  return 0;
}
