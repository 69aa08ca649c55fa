// The voice configuration page: one switch tile a character for whether its voices play, and
// buttons to switch them all on or off. Each switch plays the character's sample line.
#include "player/game/game.h"

namespace {

// Puts up a page of tiles and buttons and works it one call at a time. Each item has one number, 0
// to 15 for the tiles and 16 to 18 for the buttons, and the hit boxes, the cursor ring and the
// redraw code share that numbering. EnterVoiceConfig builds the sprites, then RunVoiceConfig moves
// the highlight held in config.voiceCursor and acts on an activated item. The way out is
// ReturnToSystemConfig, which takes this page's sprites and images down before it builds the other
// page.
constexpr int kImageBackground = 220;
constexpr int kImageButtons = 221;
constexpr int kImageTiles = 222;
constexpr int kPriority = 4;
constexpr std::uint32_t kTiles = 16;
constexpr std::uint32_t kAllOn = 16;
constexpr std::uint32_t kAllOff = 17;
constexpr std::uint32_t kBack = 18;
constexpr std::uint32_t kSampleOn = 16;
constexpr std::uint32_t kSampleOff = 17;

struct VoiceButton {
  int sprite;
  std::int32_t sourceX;
  ScreenBox box;
};
constexpr VoiceButton kButtons[] = {
    {202, 176, {55, 193, 176, 32, kAllOn}},
    {203, 0, {55, 263, 176, 32, kAllOff}},
    {201, 352, {55, 334, 176, 32, kBack}},
};

ScreenBox TileBox(std::uint32_t k) {
  // Four tiles a row, 90 pixels apart: k = 6 is column 2, row 1, so its box starts at 468, 210.
  return {288 + 90 * static_cast<std::int32_t>(k % 4), 120 + 90 * static_cast<std::int32_t>(k / 4),
          72, 72, k};
}

}  // namespace

void CGame::EnterVoiceConfig() {
  DeleteSprites(200, 299);
  FreeImages(220, 222);
  mode = MODE_VOICE_CONFIG;
  // BuildVoiceConfig draws the items without a highlight, so the stored cursor has to start out
  // empty as well.
  config.voiceCursor = kNoConfigHighlight;
  BuildVoiceConfig();
}

void CGame::ReturnToSystemConfig() {
  DeleteSprites(200, 299);
  FreeImages(220, 222);
  mode = MODE_SYSTEM_CONFIG;
  config.cursor = kNoConfigHighlight;
  BuildSystemConfig();
}

void CGame::BuildVoiceConfig() {
  LoadSystemPicture(kImageBackground, "voiceconfig_BG00");
  LoadSystemPicture(kImageButtons, "voiceconfig_chip00");
  LoadSystemPicture(kImageTiles, "voiceconfig_chip01");
  CreateSprite(200, kImageBackground, 0, 0, 800, 600, 0, 0, 0, 0, 5);
  for (const VoiceButton& b : kButtons) {
    CreateSprite(b.sprite, kImageButtons, b.sourceX, 1, 176, 31, b.box.x, b.box.y, 0, 0,
                 kPriority);
  }
  for (std::uint32_t k = 0; k < kTiles; ++k) {
    const ScreenBox box = TileBox(k);
    CreateSprite(210 + static_cast<int>(k), kImageTiles, 72 * static_cast<int>(k),
                 settings.CHAR_VOICE_USE[k] != 0 ? 1 : 217, 72, 71, box.x, box.y, 0, 0,
                 kPriority);
  }
}

void CGame::SetVoiceConfigLook(std::uint32_t item, bool highlighted) {
  if (item < kTiles) {
    const bool on = settings.CHAR_VOICE_USE[item] != 0;
    // Each tile has a column of four looks in the sheet: on at 1, on and highlighted at 73, off at
    // 217, off and highlighted at 289.
    SetSpriteImage(210 + static_cast<int>(item), 72 * static_cast<int>(item),
                   on ? (highlighted ? 73 : 1) : (highlighted ? 289 : 217), 72, 71);
    return;
  }
  for (const VoiceButton& b : kButtons) {
    if (b.box.item == item) SetSpriteImage(b.sprite, b.sourceX, highlighted ? 33 : 1, 176, 31);
  }
}

std::uint32_t CGame::RunVoiceConfig() {
  if (TakePress(kButtonA)) {
    ReturnToSystemConfig();
    return 1;
  }
  const std::uint32_t old = config.voiceCursor;
  std::uint32_t c = old;
  const CursorRing ring(kBack + 1);
  if (TakePress(kButtonUp)) c = ring.Up(c);
  if (TakePress(kButtonDown)) c = ring.Down(c);
  if (input.tapLatched != 0) {
    ScreenBox boxes[kTiles + 3];
    for (std::uint32_t k = 0; k < kTiles; ++k) boxes[k] = TileBox(k);
    for (std::uint32_t i = 0; i < 3; ++i) boxes[kTiles + i] = kButtons[i].box;
    c = HitList(boxes, kTiles + 3, kNoConfigHighlight);
  }
  // config.voiceCursor still names the old item here, so that one loses its highlight before the
  // new number is stored.
  if (c != config.voiceCursor) {
    SetVoiceConfigLook(config.voiceCursor, false);
    SetVoiceConfigLook(c, true);
    config.voiceCursor = c;
  }
  // An activation counts only on an item that was highlighted before this call. A tap on another
  // tile just moves the highlight there, and a second tap switches it.
  if (!TakeActivation() || old != config.voiceCursor) return 1;
  if (c < kTiles) {
    const std::uint32_t on = settings.CHAR_VOICE_USE[c] == 0 ? 1 : 0;
    SetMenuOption(kMenuCharVoiceUse, c, on);
    SetVoiceConfigLook(c, true);
    // The system-voice table orders characters 9 and 10 the other way round.
    const std::uint32_t character = c == 9 ? 10 : c == 10 ? 9 : c;
    PlaySystemVoice(character, on != 0 ? kSampleOn : kSampleOff);
  } else if (c == kAllOn || c == kAllOff) {
    for (std::uint32_t k = 0; k < kTiles; ++k) {
      SetMenuOption(kMenuCharVoiceUse, k, c == kAllOn ? 1 : 0);
      // The cursor is on one of the two buttons here, so the tiles are redrawn without a
      // highlight.
      SetVoiceConfigLook(k, false);
    }
  } else if (c == kBack) {
    ReturnToSystemConfig();
  }
  return 1;
}
