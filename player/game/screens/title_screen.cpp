// The title: the logo, the opening movie, the entrance of the title picture (a fade, a pause, a
// slide up with a fading trail and a flash) and the menu of two button pages.
#include <algorithm>

#include "player/game/game.h"
#include "player/graphics/image.h"
#include "player/system/game_clock.h"

namespace {

// Plays the title as a chain of sub-states, with RunTitle handling one of them a call. Timed steps
// measure from title.phaseStart, which the step before them resets as it hands over. Pictures for
// later steps are requested in parts during earlier ones, so image slots are freed and reused
// along the way. The chain ends in the menu, which kRebuild also reaches directly; there
// RunTitleMenu works on the table of the page in title.page. Extras and story modes are left for
// through a step that frees the message window, while overlays open straight from the menu.
constexpr int kImageMain = 10;  // logo, first entrance picture, then the background
constexpr int kImageSecond = 11;  // second entrance picture, then the title parts
constexpr int kImageButtons = 12;
constexpr int kImageFlash = 14;
constexpr int kFirstButtonSprite = 13;
constexpr int kButtonPriority = 32;
constexpr int kBackgroundPriority = 48;
constexpr int kPartsPriority = 46;
constexpr int kFrontPriority = 40;
// Higher numbers lie further back: at 50 the captured frame is behind the tall picture at 48.
constexpr int kTrailPriority = 50;
constexpr std::uint32_t kFadeMs = 500;
constexpr std::uint32_t kBackEntry = 10;  // the extras page's "anywhere else" entry
constexpr std::uint32_t kTitleBgm = 25;

// Actions of the buttons, in the order of the pages' tables.
enum class TitleAction { kStart, kLoad, kExtras, kSettings, kQuit, kGallery, kReplay, kMusic };

// The source is the normal look. The highlighted look lies directly to its right in the sheet, so
// RunTitleMenu uses the width as its x: the settings button moves from x 0 to x 144. This holds as
// long as the normal looks start at x 0.
struct TitleButton {
  SheetRect source;
  std::int32_t x;
  std::int32_t y;
  TitleAction action;
};

// Row i is shown by sprite 13 + i and is entry i of the cursor. This page must stay the longer
// one, because the array of tap boxes in RunTitleMenu is sized by it.
constexpr TitleButton kMainPage[] = {
    {{0, 0, 128, 40}, 336, 180, TitleAction::kStart},
    {{0, 40, 104, 40}, 348, 230, TitleAction::kLoad},
    {{0, 80, 128, 40}, 336, 280, TitleAction::kExtras},
    {{0, 120, 144, 40}, 326, 330, TitleAction::kSettings},
    {{0, 200, 184, 40}, 308, 380, TitleAction::kQuit},
};
constexpr TitleButton kExtrasPage[] = {
    {{0, 240, 168, 40}, 316, 204, TitleAction::kGallery},
    {{0, 280, 256, 40}, 272, 256, TitleAction::kReplay},
    {{0, 320, 224, 40}, 288, 304, TitleAction::kMusic},
};

struct PageTable {
  const TitleButton* buttons;
  std::uint32_t count;
};

// An unknown page gives an empty table, so it draws no buttons and has no entry to activate.
PageTable Page(std::uint32_t page) {
  if (page == 0) return {kMainPage, std::size(kMainPage)};
  if (page == 1) return {kExtrasPage, std::size(kExtrasPage)};
  return {nullptr, 0};
}

// System voices of the title's buttons.
constexpr std::uint32_t kVoiceLogo = 1;
constexpr std::uint32_t kVoiceMenu = 2;
constexpr std::uint32_t kVoiceStart = 3;
constexpr std::uint32_t kVoiceLoad = 8;
constexpr std::uint32_t kVoiceExtras = 9;
constexpr std::uint32_t kVoiceReplay = 10;
constexpr std::uint32_t kVoiceGallery = 11;
constexpr std::uint32_t kVoiceMusic = 12;
constexpr std::uint32_t kVoiceSettings = 13;

// Rises from 0 to 256 over 500 ms, for example 128 at 250 ms, and stays at 256 from then on.
std::uint32_t FadeIn(std::uint32_t t) { return std::min<std::uint32_t>(256, t * 256 / kFadeMs); }
std::uint32_t FadeOut(std::uint32_t t) {
  // The time is tested first because the subtraction is unsigned: at 1000 ms, 256 - 512 would wrap
  // to a huge number and min would make the picture fully visible again.
  return t >= kFadeMs ? 0 : std::min<std::uint32_t>(256, 256 - t * 256 / kFadeMs);
}

}  // namespace

// Clears slots 13 to 18 before drawing, so that buttons of a longer page do not remain beside
// those of a shorter one. The count returned becomes the size of the cursor ring.
std::uint32_t CGame::BuildTitleMenu(std::uint32_t page) {
  for (int slot = kFirstButtonSprite; slot <= 18; ++slot) DeleteSprite(slot, 1);
  const PageTable table = Page(page);
  for (std::uint32_t i = 0; i < table.count; ++i) {
    const TitleButton& button = table.buttons[i];
    CreateSprite(kFirstButtonSprite + static_cast<int>(i), kImageButtons, button.source.x,
                 button.source.y, button.source.w, button.source.h, button.x, button.y, 0, 0,
                 kButtonPriority);
  }
  return table.count;
}

void CGame::RunTitle() {
  const std::uint32_t now = GetClock();
  // The subtraction is unsigned, so intervals come out right even across a wrap of the 32-bit
  // clock.
  const std::uint32_t t = now - title.phaseStart;
  auto restartPhase = [&] { title.phaseStart = now; };
  auto go = [&](TitleStep step) { subState = static_cast<std::uint32_t>(step); };
  auto systemVoice = [&](std::uint32_t number) { PlaySystemVoice(settings.MASCOT_VOICE, number); };
  auto showMenuBackground = [&] {
    CreateSprite(kImageMain, kImageMain, 0, 0, 800, 600, 0, 0, 0, 0, kBackgroundPriority);
    CreateSprite(11, kImageSecond, 0, 160, 352, 76, 64, 54, 0, 0, kPartsPriority);
    CreateSprite(12, kImageSecond, 352, 160, 400, 76, 572, 528, 0, 0, kPartsPriority);
  };
  // Sub-state 0 makes the new mode start with its own building step.
  auto leaveFor = [&](std::uint32_t newMode) {
    FreeMessageWindow();
    spriteUpdateParameter = 256;
    mode = newMode;
    subState = 0;
  };

  switch (static_cast<TitleStep>(subState)) {
    case TitleStep::kLogo:
      ReleaseAllSprites();
      FreeAllImages();
      LoadSystemPicture(kImageMain, "logo");
      CreateSprite(kImageMain, kImageMain, 0, 0, 800, 600, 0, 0, 0, 0, kFrontPriority);
      // Made invisible at once, so the logo does not appear at full strength before its fade
      // begins.
      if (CSprite* logo = SpriteAt(kImageMain)) logo->SetAlpha(0);
      title.cursor = title.candidate = kNoHighlight;
      restartPhase();
      go(TitleStep::kLogoFadeIn);
      break;
    case TitleStep::kLogoFadeIn:
      if (t < kFadeMs) {
        if (CSprite* logo = SpriteAt(kImageMain)) logo->SetAlpha(FadeIn(t));
        break;
      }
      systemVoice(kVoiceLogo);
      // The last fade frame may have stopped short, at 490 ms with alpha 250 for instance, so the
      // full value is set here.
      if (CSprite* logo = SpriteAt(kImageMain)) logo->SetAlpha(256);
      restartPhase();
      go(TitleStep::kLogoHold);
      break;
    case TitleStep::kLogoHold:
      if (t < 1500) break;
      restartPhase();
      go(TitleStep::kLogoFadeOut);
      break;
    case TitleStep::kLogoFadeOut:
      if (t < kFadeMs) {
        if (CSprite* logo = SpriteAt(kImageMain)) logo->SetAlpha(FadeOut(t));
        break;
      }
      DeleteSprite(kImageMain, 1);
      FreeImage(kImageMain);
      go(TitleStep::kOpeningMovie);
      break;
    case TitleStep::kOpeningMovie:
      // A movie that cannot be opened is skipped: the entrance follows in the next frame.
      PlayMovie("op_grd");
      go(TitleStep::kEntrance);
      break;
    case TitleStep::kEntrance:
      // A fresh entrance starts on the main page. kRebuild leaves the page alone, so coming back
      // from an extras screen shows the extras page again.
      title.page = 0;
      ReleaseAllSprites();
      FreeAllImages();
      title.cursor = title.candidate = kNoHighlight;
      BuildMessageWindow();
      PlayBgm(kTitleBgm);
      // The second picture shows a second after the first: it is decoded over the frames of
      // the fade-in.
      LoadSystemPictureInParts(kImageSecond, "title_daytime_BG01");
      LoadSystemPicture(kImageMain, "title_daytime_BG00");
      CreateSprite(kImageMain, kImageMain, 0, 0, 800, 1200, 0, 0, 0, 0, kBackgroundPriority);
      if (CSprite* picture = SpriteAt(kImageMain)) picture->SetAlpha(0);
      restartPhase();
      go(TitleStep::kEntranceFadeIn);
      break;
    case TitleStep::kEntranceFadeIn:
      // Set before the time test: the frame that ends the fade gets 256 from FadeIn's clamp and
      // needs no extra step.
      if (CSprite* picture = SpriteAt(kImageMain)) picture->SetAlpha(FadeIn(t));
      if (t < kFadeMs) break;
      restartPhase();
      go(TitleStep::kEntranceHold);
      break;
    case TitleStep::kEntranceHold:
    case TitleStep::kBeforeScroll:
    case TitleStep::kFlash:
      if (t < kFadeMs) break;
      restartPhase();
      // The three pauses share this code, and each leads to the next number: 7 to 8, 9 to 10, 11
      // to 12. Renumbering TitleStep must keep these pairs adjacent.
      subState += 1;
      break;
    case TitleStep::kSecondPicture:
      DeleteSprite(kImageMain, 1);
      FreeImage(kImageMain);
      CreateSprite(kImageSecond, kImageSecond, 0, 0, 800, 1200, 0, 0, 0, 0, kBackgroundPriority);
      // The flash picture shows after the pause and the scroll: decoded over the pause's frames.
      LoadSystemPictureInParts(kImageFlash, "title_daytime_BG02");
      restartPhase();
      go(TitleStep::kBeforeScroll);
      break;
    case TitleStep::kScroll:
      if (t < 2000) {
        // The previous frame's picture lies behind the half-transparent tall picture, so the
        // picture leaves a fading trail as it slides up.
        DeleteSprite(kSlotCapture, 1);
        // The old capture has to be freed before the next line overwrites its pointer, or an image
        // would be lost in each frame of the scroll.
        FreeImage(kSlotCapture);
        images[kSlotCapture] = new CImage();
        if (backBuffer != nullptr) images[kSlotCapture]->CreateFromBackBuffer(*backBuffer);
        CreateSprite(kSlotCapture, kSlotCapture, 0, 0, 800, 600, 0, 0, 0, 0, kTrailPriority);
        if (CSprite* picture = SpriteAt(kImageSecond)) {
          // The picture is two screens high and moves up by one: at 1000 ms it stands at y -300,
          // and at 2000 ms it would reach -600.
          picture->SetPosition(0, -static_cast<std::int32_t>(t * 600 / 2000));
          picture->SetAlpha(96);
        }
        break;
      }
      if (t < 2500) {
        if (CSprite* picture = SpriteAt(kImageSecond)) {
          // Over the last half second the picture turns opaque and covers the final capture, which
          // stays behind it: at 2250 ms the alpha is 96 + 250 * 160 / 500 = 176.
          picture->SetAlpha(std::min<std::uint32_t>(256, 96 + (t - 2000) * 160 / 500));
          // The last scroll frame may have ended early, at 1990 ms and y -597 for instance; this
          // puts the picture exactly in place.
          picture->SetPosition(0, -600);
        }
        break;
      }
      DeleteSprite(kSlotCapture, 1);
      DeleteSprite(kImageSecond, 1);
      FreeImage(kSlotCapture);
      // Freed before the requests below, which load the title parts into this same slot.
      FreeImage(kImageSecond);
      CreateSprite(kImageFlash, kImageFlash, 0, 0, 800, 600, 0, 0, 0, 0, kFrontPriority);
      // The menu's pictures show when the flash ends: decoded over the flash's frames.
      LoadSystemPictureInParts(kImageMain, "title_daytime_BG04");
      LoadSystemPictureInParts(kImageSecond, "title_daytime_chip00");
      LoadSystemPictureInParts(kImageButtons, "title_daytime_chip01");
      // The menu's greeting is opened in a frame of the flash once those are decoded, so that
      // the frame that builds the menu does not pay for it.
      WantSystemVoice(settings.MASCOT_VOICE, kVoiceMenu);
      restartPhase();
      go(TitleStep::kFlash);
      break;
    case TitleStep::kBuildMenu:
      // The flash occupies sprite 14, the number BuildTitleMenu gives to the second button, so it
      // has to go before the buttons are made.
      DeleteSprite(kImageFlash, 1);
      FreeImage(kImageFlash);
      showMenuBackground();
      title.buttonCount = BuildTitleMenu(title.page);
      systemVoice(kVoiceMenu);
      restartPhase();
      go(TitleStep::kMenu);
      break;
    case TitleStep::kMenu:
      RunTitleMenu();
      break;
    case TitleStep::kToStoryMenu:
      leaveFor(MODE_STORY_MENU);
      break;
    case TitleStep::kToGallery:
      leaveFor(MODE_CG);
      break;
    case TitleStep::kToSceneReplay:
      leaveFor(MODE_SCENE_REPLAY);
      break;
    case TitleStep::kToMusicMode:
      leaveFor(MODE_MUSIC);
      break;
    case TitleStep::kRebuild:
      ReleaseAllSprites();
      FreeAllImages();
      spriteUpdateParameter = 256;
      LoadSystemPicture(kImageMain, "title_daytime_BG04");
      LoadSystemPicture(kImageSecond, "title_daytime_chip00");
      LoadSystemPicture(kImageButtons, "title_daytime_chip01");
      showMenuBackground();
      title.buttonCount = BuildTitleMenu(title.page);
      title.cursor = title.candidate = kNoHighlight;
      BuildMessageWindow();
      PlayBgm(kTitleBgm);
      // The menu's greeting plays in the next frame: this one, which opens the screen, pays
      // for opening it (after the music, whose play would drop it).
      PrepareSystemVoice(settings.MASCOT_VOICE, kVoiceMenu);
      go(TitleStep::kBuildMenu);
      break;
    default:
      break;
  }
}

// Moves the highlight and carries out the highlighted entry's action. title.page,
// title.buttonCount and the drawn sprites must describe the same page, which toPage ensures by
// changing them together.
void CGame::RunTitleMenu() {
  const PageTable table = Page(title.page);
  const std::uint32_t old = title.cursor;
  title.candidate = title.cursor;
  // The extras page's entry 10 lies outside the ring, so from there UP goes to the last button and
  // DOWN to the first.
  const CursorRing ring(title.buttonCount);
  if (TakePress(kButtonUp)) title.candidate = ring.Up(title.cursor);
  if (TakePress(kButtonDown)) title.candidate = ring.Down(title.candidate);
  if (input.tapLatched != 0) {
    ScreenBox boxes[std::size(kMainPage)];
    for (std::uint32_t i = 0; i < table.count; ++i) {
      const TitleButton& b = table.buttons[i];
      boxes[i] = {b.x, b.y, b.source.w, b.source.h, i};
    }
    // A tap beside the buttons clears the highlight on the main page; on the extras page it
    // highlights kBackEntry, and activating that returns to the main page.
    title.candidate = HitList(boxes, table.count, title.page == 0 ? kNoHighlight : kBackEntry);
  }
  if (title.candidate != title.cursor) {
    auto look = [&](std::uint32_t entry, bool highlighted) {
      if (entry >= table.count) return;
      const SheetRect& s = table.buttons[entry].source;
      SetSpriteImage(kFirstButtonSprite + static_cast<int>(entry), highlighted ? s.w : s.x, s.y,
                     s.w, s.h);
    };
    look(title.cursor, false);
    look(title.candidate, true);
    title.cursor = title.candidate;
  }

  auto toPage = [&](std::uint32_t page) {
    title.page = page;
    // Entry numbers mean other buttons on the new page, so the old highlight cannot be carried
    // over.
    title.cursor = title.candidate = kNoHighlight;
    title.buttonCount = BuildTitleMenu(page);
  };
  auto systemVoice = [&](std::uint32_t number) { PlaySystemVoice(settings.MASCOT_VOICE, number); };
  if (TakeActivation()) {
    // The activation is already taken here, so one that arrives together with a move is used up
    // without acting.
    if (old != title.cursor) return;
    if (title.cursor == kBackEntry && title.page == 1) {
      toPage(0);
      return;
    }
    if (title.cursor >= table.count) return;
    switch (table.buttons[title.cursor].action) {
      case TitleAction::kStart:
        systemVoice(kVoiceStart);
        // The mode changes in the next call, through leaveFor. Load, settings and quit open their
        // overlay here and leave subState to it.
        subState = static_cast<std::uint32_t>(TitleStep::kToStoryMenu);
        break;
      case TitleAction::kLoad:
        systemVoice(kVoiceLoad);
        EnterSaveLoad(1);
        break;
      case TitleAction::kExtras:
        systemVoice(kVoiceExtras);
        toPage(1);
        break;
      case TitleAction::kSettings:
        systemVoice(kVoiceSettings);
        EnterSystemConfig();
        break;
      case TitleAction::kQuit:
        EnterYesNo(static_cast<std::uint32_t>(QuestionCode::kQuit));
        break;
      case TitleAction::kGallery:
        systemVoice(kVoiceGallery);
        subState = static_cast<std::uint32_t>(TitleStep::kToGallery);
        break;
      case TitleAction::kReplay:
        systemVoice(kVoiceReplay);
        subState = static_cast<std::uint32_t>(TitleStep::kToSceneReplay);
        break;
      case TitleAction::kMusic:
        systemVoice(kVoiceMusic);
        subState = static_cast<std::uint32_t>(TitleStep::kToMusicMode);
        break;
    }
    return;
  }
  // Reached when there was no activation. The page is tested first, so on the main page a press of
  // this button is not taken here.
  if (title.page == 1 && TakePress(kButtonA)) toPage(0);
}
