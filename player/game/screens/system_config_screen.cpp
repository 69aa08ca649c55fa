// The system configuration page: volume sliders for music, voices and effects, the message
// window's opacity, three switches, the system-voice character, and the way to the voice page.
// Every change goes through the popup menu's setters at once and reaches the playing sound.
#include <algorithm>

#include "player/game/game.h"
#include "player/graphics/back_buffer.h"
#include "player/sound/sound_mixer.h"

namespace {

// Shows the settings as sprites, stores a change through SetMenuOption and then redraws the
// changed part from the settings. EnterSystemConfig opens the overlay and BuildSystemConfig places
// the sprites; RunSystemConfig then maps a frame's input to one number in config.cursor, where 0-6
// are items and 200-240 slider positions. The character choice is a panel drawn over the page
// under a mode of its own. It shares config.cursor and goes back without rebuilding the page.
constexpr int kImageBackground = 220;
constexpr int kImageParts = 221;
constexpr int kImageCharacters = 222;
constexpr int kImageCommon = 223;
constexpr int kPriority = 4;
constexpr std::uint32_t kItems = 7;
constexpr std::uint32_t kItemCharacter = 0;
constexpr std::uint32_t kItemVoicePage = 5;
constexpr std::uint32_t kItemBack = 6;
// A slider's positions are numbered on from its first id. The ids lie ten apart, so a volume
// slider cannot have more than ten positions; the opacity slider has eleven, 230 to 240, and must
// stay last.
constexpr std::uint32_t kMusicSlider = 200;
constexpr std::uint32_t kVoiceSlider = 210;
constexpr std::uint32_t kSeSlider = 220;
constexpr std::uint32_t kOpacitySlider = 230;
// Length of the bar at the full setting; the knob then stands at x 528 + 138 = 666.
constexpr std::int32_t kSliderLength = 138;
constexpr std::uint32_t kMascotTiles = 16;

struct ConfigItem {
  int sprite;
  int image;
  SheetRect normal;
  SheetRect highlighted;
  ScreenBox box;
};

// The switches' normal and highlighted looks depend on their value; see SwitchLook.
constexpr ConfigItem kButtons[] = {
    // Item 4 is drawn at y 443; its box is where it is drawn.
    {222, kImageParts, {633, 0, 159, 32}, {633, 33, 159, 32}, {514, 443, 160, 32, 4}},
    {224, kImageParts, {457, 1, 175, 31}, {457, 33, 175, 31}, {502, 371, 176, 32, 5}},
    {223, kImageCommon, {0, 0, 112, 32}, {0, 33, 112, 32}, {608, 531, 112, 32, 6}},
};

struct SwitchItem {
  int sprite;
  std::int32_t y;
  std::uint32_t command;
};
// Row i is item i + 1. Drawing, hit boxes and activation all rely on this order, and item 1 must
// stay the transparency switch because RunSystemConfig treats it specially.
constexpr SwitchItem kSwitches[] = {
    {202, 95, kMenuTransparencyOn},
    {203, 140, kMenuEffectUse},
    {204, 185, kMenuTextCutMode},
};

struct Slider {
  int knobSprite;  // the bar is the next sprite
  std::int32_t y;  // the knob's; the bar lies 2 lower
  std::uint32_t firstItem;
  std::uint32_t positions;
  std::int32_t firstX;  // x of the first position's box
};
// Position k has its box at firstX + 13 * k. The ten volume boxes begin at 541 to 658 and the
// eleven opacity boxes at 528 to 658, so the last positions of all four sliders line up.
constexpr Slider kSliders[] = {
    {210, 107, kMusicSlider, 10, 541},
    {212, 152, kVoiceSlider, 10, 541},
    {214, 197, kSeSlider, 10, 541},
    {220, 332, kOpacitySlider, 11, 528},
};

// Gives the setting behind a switch's command; a command that matches neither test falls through
// to TEXT_CUT_MODE.
std::uint32_t& SwitchWord(SystemSettings& s, std::uint32_t command) {
  if (command == kMenuTransparencyOn) return s.transparencyOn;
  if (command == kMenuEffectUse) return s.EFFECT_USE;
  return s.TEXT_CUT_MODE;
}

// The bar length of a slider for its setting; values outside the setting's range are shown at
// the nearer end, never as a rectangle beyond the sheet.
std::int32_t BarLength(const SystemSettings& s, std::uint32_t firstItem) {
  if (firstItem == kOpacitySlider) {
    return static_cast<std::int32_t>(std::min<std::uint32_t>(s.WINDOW_TRANS, 10)) *
           kSliderLength / 10;
  }
  const std::uint32_t value = firstItem == kMusicSlider   ? s.MUSIC_VOL
                              : firstItem == kVoiceSlider ? s.VOICE_VOL
                                                          : s.SE_VOL;
  // Multiplying before dividing keeps the fraction: a volume of 70 gives 70 * 138 / 100 = 96,
  // while 70 / 100 alone would be 0.
  return static_cast<std::int32_t>(std::min<std::uint32_t>(value, 100)) * kSliderLength / 100;
}

// The tile of the system-voice character in the character sheets; a value outside the sixteen
// characters shows the first.
std::int32_t MascotTile(std::uint32_t value) {
  return static_cast<std::int32_t>(value < kMascotTiles ? value : 0);
}

}  // namespace

void CGame::EnterSystemConfig() {
  OpenOverlay(&config.scope, MODE_SYSTEM_CONFIG);
  config.cursor = kNoConfigHighlight;
  BuildSystemConfig();
}

void CGame::BuildSystemConfig() {
  LockSaveMenu();
  FreeImages(kImageBackground, kImageCharacters);
  LoadSystemPicture(kImageBackground, "systemconfig_bg");
  LoadSystemPicture(kImageParts, "systemconfig_chip00");
  LoadSystemPicture(kImageCharacters, "systemconfig_chip01");
  LoadSystemPicture(kImageCommon, "common_chip00");
  CreateSprite(200, kImageBackground, 0, 0, 800, 600, 0, 0, 0, 0, 5);
  CreateSprite(201, kImageCharacters, 104 * MascotTile(settings.MASCOT_VOICE), 0, 104, 104, 168,
               330, 0, 0, kPriority);
  for (const SwitchItem& item : kSwitches) {
    // The sheet holds the "on" look at x 0 and the "off" look 72 to its right, so off serves as
    // the column number.
    const std::int32_t off = SwitchWord(settings, item.command) == 0 ? 1 : 0;
    CreateSprite(item.sprite, kImageParts, 72 * off, 0, 72, 24, 250, item.y, 0, 0, kPriority);
  }
  CreateSprite(205, kImageParts, 72, 72, 72, 24, 250, 230, 0, 0, kPriority);
  CreateSprite(216, kImageParts, 305, 0, 151, 24, 528, 232, 0, 0, kPriority);
  // A slider shown at full scale that nothing adjusts.
  CreateSprite(218, kImageParts, 144, 104, 6, 14, 528 + kSliderLength, 287, 0, 0, kPriority);
  CreateSprite(219, kImageParts, 144, 96, kSliderLength, 8, 528, 289, 0, 0, kPriority);
  for (const Slider& slider : kSliders) ShowSlider(slider.knobSprite);
  for (const ConfigItem& b : kButtons) {
    CreateSprite(b.sprite, b.image, b.normal.x, b.normal.y, b.normal.w, b.normal.h, b.box.x,
                 b.box.y, 0, 0, kPriority);
  }
}

// Finds the slider by its knob's sprite number and creates knob and bar anew from one length, so
// they agree. Since the length is read from the settings, a new value must be stored before this
// is called. A number that is no knob's changes nothing.
void CGame::ShowSlider(int knobSprite) {
  for (const Slider& slider : kSliders) {
    if (slider.knobSprite != knobSprite) continue;
    const std::int32_t length = BarLength(settings, slider.firstItem);
    DeleteSprite(knobSprite, 1);
    DeleteSprite(knobSprite + 1, 1);
    CreateSprite(knobSprite, kImageParts, 144, 104, 6, 14, 528 + length, slider.y, 0, 0,
                 kPriority);
    CreateSprite(knobSprite + 1, kImageParts, 144, 96, length, 8, 528, slider.y + 2, 0, 0,
                 kPriority);
  }
}

// Redraws one item from the current settings. Numbers that belong to no item, such as slider
// positions, match no sprite and change nothing.
void CGame::SetSystemConfigLook(std::uint32_t item, bool highlighted) {
  if (item == kItemCharacter) {
    SetSpriteImage(201, 104 * MascotTile(settings.MASCOT_VOICE), highlighted ? 104 : 0, 104, 104);
  } else if (item >= 1 && item <= 3) {
    const SwitchItem& s = kSwitches[item - 1];
    const std::int32_t off = SwitchWord(settings, s.command) == 0 ? 1 : 0;
    SetSpriteImage(s.sprite, 72 * off, highlighted ? 24 : 0, 72, 24);
  } else {
    for (const ConfigItem& b : kButtons) {
      if (b.box.item == item) SetSpriteImage(b.sprite, highlighted ? b.highlighted : b.normal);
    }
  }
}

std::uint32_t CGame::RunSystemConfig() {
  // The range 200-299 covers the page's sprites and the panel's 280-299 alike.
  auto close = [&] {
    DeleteSprites(200, 299);
    FreeImages(kImageBackground, kImageCharacters);
    CloseOverlay(config.scope);
    RestoreSaveMenu(config.scope);
  };
  if (TakePress(kButtonA)) {
    close();
    return 1;
  }
  const std::uint32_t old = config.cursor;
  std::uint32_t c = old;
  const CursorRing ring(kItems);
  // Keys move over the items 0-6 only; from a slider position they enter the ring at its ends.
  if (TakePress(kButtonUp)) c = ring.Up(c);
  if (TakePress(kButtonDown)) c = ring.Down(c);
  if (input.tapLatched != 0) {
    // Three switches, 41 slider positions (10 + 10 + 10 + 11), and four boxes for the character
    // and the three buttons. A row added to a table needs this size raised with it, as nothing
    // checks n while the boxes are filled.
    ScreenBox boxes[3 + 41 + 4];
    std::size_t n = 0;
    for (std::uint32_t i = 0; i < 3; ++i) boxes[n++] = {250, kSwitches[i].y, 72, 24, i + 1};
    for (const Slider& slider : kSliders) {
      for (std::uint32_t k = 0; k < slider.positions; ++k) {
        // Position 4 of the music slider gets x 541 + 52 = 593 and item 204; activating it stores
        // (204 - 200 + 1) * 10 = 50.
        boxes[n++] = {slider.firstX + 13 * static_cast<std::int32_t>(k), slider.y, 13, 14,
                      slider.firstItem + k};
      }
    }
    boxes[n++] = {168, 330, 104, 104, kItemCharacter};
    for (const ConfigItem& b : kButtons) boxes[n++] = b.box;
    c = HitList(boxes, n, kNoConfigHighlight);
  }
  if (c != config.cursor) {
    // Slider positions have no highlighted look, so moving onto or off one changes config.cursor
    // without a redraw.
    if (config.cursor < kItems) SetSystemConfigLook(config.cursor, false);
    if (c < kItems) SetSystemConfigLook(c, true);
    config.cursor = c;
  }
  // An activation counts when the highlight has not moved in this frame. With nothing highlighted,
  // c is 300, which matches none of the branches below.
  if (!TakeActivation() || old != config.cursor) return 1;

  const bool moviePlaying = backBuffer != nullptr && backBuffer->IsMoviePlaying() != 0;
  auto setChannel = [&](int channel, std::uint32_t volume) {
    if (mixer != nullptr) mixer->SetVolume(mixer->GetChannel(channel), static_cast<int>(volume));
  };
  if (c == kItemCharacter) {
    EnterMascotVoiceSelect();
  } else if (c >= 1 && c <= 3) {
    const SwitchItem& s = kSwitches[c - 1];
    // The new value is worked out from the stored one before the call: 0 becomes 1, anything else
    // becomes 0.
    SetMenuOption(s.command, 0, SwitchWord(settings, s.command) == 0 ? 1 : 0);
    config.cursor = kNoConfigHighlight;
    // Must follow SetMenuOption: the look is chosen from the stored value and would otherwise show
    // the switch's old state.
    SetSystemConfigLook(c, false);
    if (c == 1) ApplyWindowOpacity();
  } else if (c == kItemVoicePage) {
    EnterVoiceConfig();
  } else if (c == kItemBack) {
    close();
  } else if (c >= kMusicSlider && c < kMusicSlider + 10) {
    SetMenuOption(kMenuMusicVol, 0, (c - kMusicSlider + 1) * 10);
    ShowSlider(210);
    config.cursor = kNoConfigHighlight;
    // The setting is stored in either case; the channel's volume is left alone while a movie plays
    // or when there is no music.
    if (!moviePlaying && bgmNo != -1) {
      // Uses the value just stored, scaled by the master volume: master 80 and music 50 give 40.
      setChannel(kChannelBgm, settings.MASTER_VOL * settings.MUSIC_VOL / 100);
    }
  } else if (c >= kVoiceSlider && c < kVoiceSlider + 10) {
    SetMenuOption(kMenuVoiceVol, 0, (c - kVoiceSlider + 1) * 10);
    ShowSlider(212);
    config.cursor = kNoConfigHighlight;
    setChannel(kChannelVoice, settings.MASTER_VOL * settings.VOICE_VOL / 100);
  } else if (c >= kSeSlider && c < kSeSlider + 10) {
    SetMenuOption(kMenuSeVol, 0, (c - kSeSlider + 1) * 10);
    ShowSlider(214);
    config.cursor = kNoConfigHighlight;
    if (seNo != -1) setChannel(kChannelSe, settings.MASTER_VOL * settings.SE_VOL / 100);
  } else if (c >= kOpacitySlider && c <= kOpacitySlider + 10) {
    // Here the position number is itself the value, 0 to 10, without the + 1 and the factor of ten
    // that the volumes use.
    SetMenuOption(kMenuWindowOpacity, 0, c - kOpacitySlider);
    ShowSlider(220);
    config.cursor = kNoConfigHighlight;
    ApplyWindowOpacity();
  }
  return 1;
}

// Draws the panel with priority 3, in front of the page's 4 and 5. The page's sprites stay where
// they are, which is why going back needs no rebuild.
void CGame::EnterMascotVoiceSelect() {
  config.cursor = kNoConfigHighlight;
  mode = MODE_MASCOT_VOICE;
  CreateSprite(299, kImageParts, 0, 144, 400, 392, 208, 96, 0, 0, 3);
  for (std::uint32_t k = 0; k < kMascotTiles; ++k) {
    // Four tiles to a row, 82 apart: tile 6 has column 2 and row 1, so it stands at x 248 + 164 =
    // 412 and y 136 + 82 = 218. The hit boxes in RunMascotVoiceSelect repeat this sum and must
    // change along with it.
    CreateSprite(280 + static_cast<int>(k), kImageParts, 72 * static_cast<int>(k), 536, 72, 72,
                 248 + 82 * static_cast<int>(k % 4), 136 + 82 * static_cast<int>(k / 4), 0, 0, 3);
  }
}

std::uint32_t CGame::RunMascotVoiceSelect() {
  auto backToPage = [&] {
    SetSystemConfigLook(kItemCharacter, false);
    DeleteSprites(280, 299);
    mode = MODE_SYSTEM_CONFIG;
    config.cursor = kNoConfigHighlight;
  };
  if (TakePress(kButtonA)) {
    backToPage();
    return 1;
  }
  const std::uint32_t old = config.cursor;
  std::uint32_t c = old;
  // The ring has one entry more than there are tiles: entry 16 is the cancel, which has no sprite
  // to highlight.
  const CursorRing ring(kMascotTiles + 1);
  if (TakePress(kButtonUp)) c = ring.Up(c);
  if (TakePress(kButtonDown)) c = ring.Down(c);
  if (input.tapLatched != 0) {
    // A tap outside the panel highlights the cancel entry; one inside the panel but between the
    // tiles highlights nothing.
    if (HitTestTap(208, 96, 400, 392) == 0) {
      c = kMascotTiles;
    } else {
      ScreenBox boxes[kMascotTiles];
      for (std::uint32_t k = 0; k < kMascotTiles; ++k) {
        boxes[k] = {248 + 82 * static_cast<std::int32_t>(k % 4),
                    136 + 82 * static_cast<std::int32_t>(k / 4), 72, 72, k};
      }
      c = HitList(boxes, kMascotTiles, kNoConfigHighlight);
    }
  }
  if (c != config.cursor) {
    // Does nothing for the cancel entry and for kNoConfigHighlight, which have no tile. The
    // highlighted row of the sheet lies one tile height below the normal one, 536 + 72 = 608.
    auto look = [&](std::uint32_t k, std::int32_t y) {
      if (k < kMascotTiles) SetSpriteImage(280 + static_cast<int>(k), 72 * static_cast<int>(k), y, 72, 72);
    };
    look(config.cursor, 536);
    look(c, 608);
    config.cursor = c;
  }
  if (!TakeActivation() || old != config.cursor) return 1;
  if (c < kMascotTiles) {
    PlaySystemVoice(c, 16);
    // Stored before backToPage, which redraws the page's character tile from this setting. The
    // voice above is given c directly and so does not depend on the order.
    SetMenuOption(kMenuMascotVoice, 0, c);
    backToPage();
  } else if (c == kMascotTiles) {
    backToPage();
  }
  return 1;
}
