// The pieces every game screen shares: cursor ring, hit list, the overlay scope that hides the
// message window and hands back the mode, the page counter, screen text and date captions.
#include "player/game/screens/screen_kit.h"

#include <cstring>

#include "common/format_string.h"
#include "common/sjis_string.h"
#include "player/game/game.h"
#include "player/game/game_content.h"
#include "player/game/game_text.h"
#include "player/graphics/image.h"
#include "player/graphics/message_text.h"
#include "player/sound/sound_mixer.h"

// Steps back until Allowed accepts an item, for at most count_ steps; with none allowed, value
// comes back unchanged. A value at or past count_, such as no highlight, enters the ring at the
// last item.
std::uint32_t CursorRing::Up(std::uint32_t value) const {
  std::uint32_t item = value;
  for (std::uint32_t step = 0; step < count_; ++step) {
    item = item == 0 || item >= count_ ? count_ - 1 : item - 1;
    if (Allowed(item)) return item;
  }
  return value;
}

// Mirrors Up: a value outside the ring enters at item 0, and the last item wraps to 0.
std::uint32_t CursorRing::Down(std::uint32_t value) const {
  std::uint32_t item = value;
  for (std::uint32_t step = 0; step < count_; ++step) {
    item = item >= count_ ? 0 : (item + 1) % count_;
    if (Allowed(item)) return item;
  }
  return value;
}

std::size_t StoryDateCaption(const char* scriptName, char* out, std::size_t size,
                             std::uint32_t* shift) {
  char title[32];
  std::int32_t month = 0;
  std::int32_t day = 0;
  FindSceneTitle(scriptName, title, &month, &day);
  if (shift != nullptr) *shift = 0;
  if (month != 0) {
    // "[%z2月%z2日]"
    return FormatString(out, size, "[%z2\x8C\x8E%z2\x93\xFA]", static_cast<std::uint32_t>(month),
                        static_cast<std::uint32_t>(day));
  }
  if (day == 1 || day == 2) {
    // At text size 18 a byte is 9 units wide: this caption's 12 bytes take 108, a date's 10 bytes
    // take 90. Half the difference is 9, which RunSaveLoad subtracts from x to keep both centred
    // alike.
    if (shift != nullptr) *shift = 9;
    // "[プロローグ]", "[エピローグ]"
    CopyBounded(out, size,
                day == 1 ? "[\x83\x76\x83\x8D\x83\x8D\x81\x5B\x83\x4F]"
                         : "[\x83\x47\x83\x73\x83\x8D\x81\x5B\x83\x4F]");
    return std::strlen(out);
  }
  CopyBounded(out, size, "[\x81\x48\x8C\x8E\x81\x48\x93\xFA]");  // "[？月？日]"
  return std::strlen(out);
}

// Clears the counter it accepts, so a later check does not take the same press again.
bool CGame::TakePress(int button) {
  if (button < 0 || button >= kButtonCount || input.counters[button] != 1) return false;
  input.counters[button] = 0;
  return true;
}

// Clears the tap and both buttons together, whichever fired, so one activation has one effect.
// Screens must use tapLatched for their hit test before calling this.
bool CGame::TakeActivation() {
  const bool fired = input.tapLatched != 0 || input.counters[kButtonC] == 1 ||
                     input.counters[kButtonRight] == 1;
  if (!fired) return false;
  input.tapLatched = 0;
  input.counters[kButtonC] = 0;
  input.counters[kButtonRight] = 0;
  return true;
}

// Later boxes win where two overlap, because the loop runs on after a hit. The result is the box's
// item, not its index, so callers can leave unchoosable rows out of the array.
std::uint32_t CGame::HitList(const ScreenBox* boxes, std::size_t count, std::uint32_t miss) const {
  std::uint32_t hit = miss;
  for (std::size_t i = 0; i < count; ++i) {
    if (HitTestTap(boxes[i].x, boxes[i].y, boxes[i].w, boxes[i].h) != 0) hit = boxes[i].item;
  }
  return hit;
}

void CGame::SetSpriteImage(int slot, std::int32_t x, std::int32_t y, std::int32_t w,
                           std::int32_t h) {
  CSprite* sprite = SpriteAt(slot);
  if (sprite == nullptr) return;
  sprite->SetImage(sprite->record.imageSlot, x, y, w, h);
}

void CGame::DeleteSprites(int first, int last) {
  for (int slot = first; slot <= last; ++slot) DeleteSprite(slot, 1);
}

void CGame::FreeImages(int first, int last) {
  for (int slot = first; slot <= last; ++slot) FreeImage(slot);
}

// Copies mode and subState before replacing them; CloseOverlay needs the same scope to put them
// back. windowWasShown stays 0 when no window was hidden, so closing does not bring up one that
// was already off.
void CGame::OpenOverlay(OverlayScope* scope, std::uint32_t newMode) {
  scope->returnMode = mode;
  scope->returnSubState = subState;
  scope->saveAllowedOnEntry = saveAllowed;
  mode = newMode;
  scope->windowWasShown = 0;
  if (windowShown != 0 && messageText != nullptr) {
    ShowMessageWindow(0);
    // The text under the screen must not be drawn again until the screen closes.
    messageText->hiddenByReader = 1;
    scope->windowWasShown = 1;
  }
}

void CGame::CloseOverlay(const OverlayScope& scope) {
  if (scope.windowWasShown != 0 && messageText != nullptr) {
    messageText->hiddenByReader = 0;
    messageText->SetAllDirty(1);
    ShowMessageWindow(1);
  }
  mode = scope.returnMode;
  subState = scope.returnSubState;
}

// Uses five sprite slots from firstSprite on, and the total is fixed at 10. page counts from 0, so
// page 9 reads 10/10.
void CGame::ShowPageCounter(int firstSprite, int imageSlot, std::int32_t digitTop,
                            std::uint32_t page, std::int32_t x, std::int32_t y, int priority) {
  constexpr int kDigit = 16;
  const std::uint32_t shown = page + 1;
  // Slash, then "10": the counter reads "page/10".
  CreateSprite(firstSprite, imageSlot, 160, digitTop, kDigit, 24, x + 32, y, 0, 0, priority);
  CreateSprite(firstSprite + 1, imageSlot, kDigit, digitTop, kDigit, 24, x + 48, y, 0, 0,
               priority);
  CreateSprite(firstSprite + 2, imageSlot, 0, digitTop, kDigit, 24, x + 64, y, 0, 0, priority);
  DeleteSprite(firstSprite + 3, 1);
  if (shown >= 10) {
    CreateSprite(firstSprite + 3, imageSlot, kDigit * static_cast<int>((shown / 10) % 10) + 1,
                 digitTop, kDigit, 24, x, y, 0, 0, priority);
  }
  CreateSprite(firstSprite + 4, imageSlot, kDigit * static_cast<int>(shown % 10) + 1, digitTop,
               kDigit, 24, x + 16, y, 0, 0, priority);
}

void CGame::DrawScreenText(int imageSlot, const char* text, int size, std::int32_t x,
                           std::int32_t y) {
  if (messageText == nullptr || imageSlot < 0 || imageSlot >= kImageSlotCount ||
      images[imageSlot] == nullptr || text == nullptr) {
    return;
  }
  // Only whole characters that end inside the image are drawn.
  const std::int32_t room = static_cast<std::int32_t>(images[imageSlot]->virtualWidth) - x;
  char cut[128];
  std::size_t length = 0;
  std::int32_t width = 0;
  // Two bytes besides the terminator must be free, enough for a wide character, so none is split
  // at the buffer's end.
  for (const char* p = text; *p != '\0' && length + 2 < sizeof cut;) {
    const bool wide = IsSjisLeadByte(static_cast<unsigned char>(*p)) != 0 && p[1] != '\0';
    // At size 16 and x 588 in an 800-wide image, room is 212: thirteen wide characters take 208,
    // and a following letter would bring it to 216, so the text stops there.
    const std::int32_t advance = wide ? size : size / 2;
    if (width + advance > room) break;
    cut[length++] = *p++;
    if (wide) cut[length++] = *p++;
    width += advance;
  }
  cut[length] = '\0';
  messageText->DrawTextToImageFixed(backBuffer, images[imageSlot], cut, size, 0, 0, 0xFFFFFF, x, y,
                                    0, 1, 2);
}

void CGame::LoadSystemPicture(int slot, const char* name) {
  char path[kImageNameSize];
  CopyBounded(path, sizeof path, "AdvData\\grp\\system\\");
  AppendBounded(path, sizeof path, name);
  LoadImage(slot, path, 0, nullptr, nullptr);
}

void CGame::LoadSystemPictureInParts(int slot, const char* name) {
  char path[kImageNameSize];
  CopyBounded(path, sizeof path, "AdvData\\grp\\system\\");
  AppendBounded(path, sizeof path, name);
  LoadImage(slot, path, 0, nullptr, nullptr, true);
}

// The music fields are reset even without a mixer, so bgmNo does not go on naming a track once the
// stage is cleared.
void CGame::ClearStageForScript() {
  FreeMessageWindow();
  ReleaseAllSprites();
  FreeAllImages();
  if (mixer != nullptr) {
    mixer->Stop(kChannelBgm);
    mixer->StopAll();
  }
  bgmNo = -1;
  bgmLoop = 0;
  spriteUpdateParameter = 256;
}

// Polled while the transition runs, invalidating the whole screen on each call. A true result also
// means the capture sprite and its image have been deleted.
bool CGame::StartFadeOutDone() {
  InvalidateVirtualRect(0, 0, 800, 600);
  if (!RuleTransitionOver()) return false;
  DeleteSprite(kSlotCapture, 1);
  FreeImage(kSlotCapture);
  return true;
}
