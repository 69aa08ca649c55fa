// The state each game screen keeps in the game object between frames, one struct a screen, and
// the sub-state numbers of the screens that step through phases.
#pragma once

#include <cstddef>
#include <cstdint>

#include "player/game/screens/screen_kit.h"

// A highlight value that names no item. Most screens use 100; the configuration pages 300.
inline constexpr std::uint32_t kNoHighlight = 100;
inline constexpr std::uint32_t kNoConfigHighlight = 300;

// What a screen opened over a running game or the title must give back when it closes: the mode
// and sub-state it came from, whether the message window was shown, and whether the popup menu's
// Save submenu was usable (so that closing never enables saving where it was off, such as on the
// title, where a save would write an empty game over a real one).
struct OverlayScope {
  std::uint32_t returnMode = 0;
  std::uint32_t returnSubState = 0;
  std::uint32_t windowWasShown = 0;
  std::uint32_t saveAllowedOnEntry = 0;
};

// Sub-states of the title (the numbers other screens enter it with are fixed: 0 start-up, 5 after
// a reset, 90 back from the extras and the story menu; 13 the menu the overlays return to).
enum class TitleStep : std::uint32_t {
  kLogo = 0,
  kLogoFadeIn = 1,
  kLogoHold = 2,
  kLogoFadeOut = 3,
  kOpeningMovie = 4,
  kEntrance = 5,
  kEntranceFadeIn = 6,
  kEntranceHold = 7,
  kSecondPicture = 8,
  kBeforeScroll = 9,
  kScroll = 10,
  kFlash = 11,
  kBuildMenu = 12,
  kMenu = 13,
  kToStoryMenu = 40,
  kToGallery = 50,
  kToSceneReplay = 51,
  kToMusicMode = 52,
  kRebuild = 90,
};

struct TitleState {
  std::uint32_t page = 0;                  // 0 main page, 1 extras page
  std::uint32_t buttonCount = 0;           // buttons on the page (5 or 3)
  std::uint32_t cursor = kNoHighlight;     // a button, 10 (back, extras page) or kNoHighlight
  std::uint32_t candidate = kNoHighlight;  // what this frame's input highlights
  std::uint32_t phaseStart = 0;            // game clock at which the current timed phase began
};

// The yes/no question (mode 35), and the notes it shows in the same frame without the buttons.
enum class QuestionCode : std::uint32_t {
  kBackToTitle = 1,
  kQuit = 10,
  kSave = 120,
  kLoad = 125,
  kSaveFailed = 1120,  // note: the save could not be written
};

struct ConfirmState {
  std::uint32_t questionCode = 0;
  std::uint32_t cursor = kNoHighlight;  // 0 yes, 1 no
  OverlayScope scope;
};

// The in-game quick option (mode 30).
struct QuickOptionState {
  std::uint32_t variant = 0;
  std::uint32_t cursor = kNoHighlight;  // entries 0-5, 7 outside the panel
  OverlayScope scope;
};

inline constexpr int kSaveLoadRows = 5;
inline constexpr int kSaveLoadPages = 10;

// The save and load pages (mode 60) and the save-icon choice (mode 61).
struct SaveLoadState {
  std::uint32_t kind = 0;  // 0 save page, 1 load page
  std::uint32_t page = 0;
  std::uint32_t cursor = kNoHighlight;  // rows 0-4, 5 left, 6 right, 7 back; icons 0-15, 16 cancel
  std::uint32_t rowUsed[kSaveLoadRows] = {};  // the row shows a save that checked out
  std::uint32_t captionShift[kSaveLoadRows] = {};
  std::int32_t rowSlot[kSaveLoadRows] = {};  // save slot each row shows, -1 none
  std::uint32_t chosenRow = 0;
  // The slot that the pending save or load question is about.
  std::uint32_t pendingRow = 0;
  std::uint32_t pendingPage = 0;
  std::int32_t pendingSlot = -1;
  // Which background image 220 holds (1 + kind x 2 + first page or not), 0 none: turning
  // between pages 1-9 keeps it instead of decoding the same picture again.
  std::uint32_t backgroundKey = 0;
  OverlayScope scope;
};

// The system page (mode 50), the system-voice character choice (51) and the voice page (52).
struct ConfigState {
  std::uint32_t cursor = kNoConfigHighlight;       // system page 0-6 and 200-240; choice 0-16
  std::uint32_t voiceCursor = kNoConfigHighlight;  // voice page 0-15 tiles, 16, 17, 18
  OverlayScope scope;
};

// Icons of the save-icon choice (and of the character icon sheet).
inline constexpr std::uint32_t kSaveIconCount = 16;

// First command ids of the popup menu's option groups that the screens set.
inline constexpr std::uint32_t kMenuEffectUse = 40049;
inline constexpr std::uint32_t kMenuMusicVol = 40069;
inline constexpr std::uint32_t kMenuVoiceVol = 40079;
inline constexpr std::uint32_t kMenuSeVol = 40109;
inline constexpr std::uint32_t kMenuTextCutMode = 40263;
inline constexpr std::uint32_t kMenuTransparencyOn = 40264;
inline constexpr std::uint32_t kMenuWindowOpacity = 40265;
inline constexpr std::uint32_t kMenuMascotVoice = 40276;
inline constexpr std::uint32_t kMenuSaveMascotIcon = 40291;
inline constexpr std::uint32_t kMenuCharVoiceUse = 40312;

// The picture gallery (mode 80): the page shown, its thumbnails and the full view.
inline constexpr std::uint32_t kGalleryThumbs = 9;
inline constexpr std::uint32_t kGalleryVariants = 9;  // variants one thumbnail can show
inline constexpr std::size_t kGalleryNameSize = 24;
struct CgTableRow;

struct GalleryState {
  std::uint32_t group = 0;  // group and page the sprites show
  std::uint32_t page = 0;
  std::uint32_t pageCount = 1;
  std::uint32_t thumbCount = 0;
  std::uint32_t thumbUnlocked[kGalleryThumbs] = {};
  std::uint32_t variantsUnlocked[kGalleryThumbs] = {};
  std::uint32_t variantsTotal[kGalleryThumbs] = {};
  // Names of the unlocked variants of each thumbnail in table order, the rest empty.
  char variantNames[kGalleryThumbs][kGalleryVariants][kGalleryNameSize] = {};
  std::uint32_t sheetThreshold = 0;
  std::uint32_t sheetSkip = 0;
  std::uint32_t sheetColumns = 1;
  std::uint32_t sheetHighlight = 0;
  // 0-8 thumbnail, 9 + g tab of group g, 16 left arrow, 17 right arrow, 18 back, 100 nothing.
  std::uint32_t candidate = kNoHighlight;
  std::uint32_t cursor = kNoHighlight;
  std::uint32_t viewThumb = 0;
  std::uint32_t viewVariant = 0;
  std::int32_t viewX = 0;
  std::int32_t viewY = 0;
  std::uint32_t viewWidth = 0;
  std::uint32_t viewHeight = 0;
  // The picture table the pages are built from (nullptr: the game's own).
  const CgTableRow* table = nullptr;
};

enum class GalleryStep : std::uint32_t {
  kEnter = 0,
  kPage = 1,
  kNextPicture = 20,
  kViewing = 21,
  kLeave = 50,
};

// The music mode (mode 82). Every visit starts afresh, so nothing here outlives one.
struct MusicState {
  std::uint32_t track = 0;   // playing, 1-51, or 0
  std::uint32_t repeat = 0;  // 1: tracks loop
  std::uint32_t firstRow = 0;
  // 0-15 plates, 16 play, 17 stop, 18 repeat, 19 fourth button, 20 scroll up, 21 scroll down,
  // 22 back, 100 nothing.
  std::uint32_t candidate = kNoHighlight;
  std::uint32_t cursor = kNoHighlight;
};

enum class MusicStep : std::uint32_t { kEnter = 0, kInput = 1, kLeave = 50 };

// The story menu (mode 10) and the route menus (modes 11-13).
enum class StoryStep : std::uint32_t {
  kBuild = 0,
  kInput = 1,
  kToTitle = 50,
  kToAfterStory = 60,
  kToDrama = 61,
  kToUltimate = 62,
};

enum class RouteStep : std::uint32_t {
  kBuild = 0,
  kInput = 1,
  kStartTransition = 13,
  kTransition = 14,
  kPause = 15,
  kStartScript = 16,
  kToStoryMenu = 50,
};

// An item of the story menus: its sprite and sheet, the sheet's two looks and its hit box (also
// where the sprite stands).
struct StoryMenuItem {
  int sprite;
  int image;
  SheetRect normal;
  SheetRect highlighted;
  ScreenBox box;
};

struct StoryMenuState {
  std::uint32_t storyCursor = kNoHighlight;     // item highlighted at the end of the last frame
  std::uint32_t storyCandidate = kNoHighlight;  // item this frame's input highlights
  std::uint32_t routeChoice = 0;                // route menus: the story picked last
  std::uint32_t routeClock = 0;                 // game clock at the start of the pause
  // Route menus: the backgrounds not loaded yet, one bit per story. The menu opens with the
  // picked story's background alone and loads the others one a frame after it (or at once when
  // their story is picked first), so that opening it does not decode them all in one frame.
  std::uint32_t routeBackgroundsToLoad = 0;
};

// The scene replay list (mode 81).
enum class ReplayStep : std::uint32_t {
  kBuild = 0,
  kInput = 1,
  kStartTransition = 10,
  kTransition = 11,
  kPause = 12,
  kStartScript = 13,
  kToTitle = 50,
};

struct SceneReplayState {
  std::uint32_t replayPageCount = 0;
  std::uint32_t replayFirstScene = 0;  // scene-table row of entry 0 of the page
  std::uint32_t replayEntryCount = 0;
  std::uint32_t replayEntryRead[8] = {};
  std::uint32_t replayEntryStyle[8] = {};  // 1: the second frame style
  std::uint32_t replayChosenEntry = 0;
  // 0-7 entries, 8 + g tab of group g, 15 left arrow, 16 right arrow, 17 back, kNoHighlight.
  std::uint32_t replayCandidate = kNoHighlight;
  std::uint32_t replayCursor = kNoHighlight;
  std::uint32_t replayPhaseStart = 0;  // game clock at the start of the pause before the scene
};
