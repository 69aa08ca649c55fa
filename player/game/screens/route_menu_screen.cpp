// The three route menus: one background per story, the story tiles, a start and a back button.
// A story is only picked by its tile; the start button fades the menu out over a rule transition
// and begins the picked story's first script on a freshly reset game.
#include <bit>
#include <iterator>

#include "player/game/game.h"
#include "player/game/game_content.h"
#include "player/game/game_text.h"
#include "player/system/game_clock.h"

namespace {

constexpr int kSpriteBackground = 10;
constexpr int kImageFirstBackground = 10;
constexpr int kImageTiles = 16;
constexpr int kImageStart = 17;
constexpr int kImageBack = 18;
constexpr int kBackgroundPriority = 48;
constexpr int kItemPriority = 40;
constexpr std::uint32_t kStartRule = 1;
constexpr std::uint32_t kStartVoice = 7;
constexpr std::uint32_t kPauseMs = 500;

// A tile of the six-story menus: two columns, three rows.
constexpr StoryMenuItem Tile(int k) {
  const int x = k % 2 == 0 ? 443 : 613;
  const int y = k / 2 == 0 ? 158 : k / 2 == 1 ? 281 : 401;
  return {11 + k,
          kImageTiles,
          {144 * k, 0, 144, 72},
          {144 * k, 72, 144, 72},
          {x, y, 144, 72, static_cast<std::uint32_t>(k)}};
}

constexpr StoryMenuItem kSixStories[] = {
    Tile(0),
    Tile(1),
    Tile(2),
    Tile(3),
    Tile(4),
    Tile(5),
    {17, kImageStart, {0, 0, 196, 32}, {0, 33, 196, 32}, {64, 494, 196, 32, 6}},
    {18, kImageBack, {0, 0, 112, 32}, {0, 33, 112, 32}, {610, 541, 112, 32, 7}},
};

constexpr StoryMenuItem kTwoStories[] = {
    {11, kImageTiles, {0, 0, 288, 137}, {0, 137, 288, 137}, {452, 145, 288, 137, 0}},
    {12, kImageTiles, {288, 0, 288, 137}, {288, 137, 288, 137}, {452, 335, 288, 137, 1}},
    {17, kImageStart, {0, 0, 196, 32}, {0, 33, 196, 32}, {123, 509, 196, 32, 2}},
    {18, kImageBack, {0, 0, 112, 32}, {0, 33, 112, 32}, {610, 541, 112, 32, 3}},
};

constexpr const char* kAfterStoryBackgrounds[] = {"af_hxa_back", "af_hxb_back", "af_hxd_back",
                                                  "af_hxc_back", "af_hxe_back", "af_hxf_back"};
constexpr const char* kDramaBackgrounds[] = {"geki_hxa_back", "geki_hxb_back", "geki_hxd_back",
                                             "geki_hxc_back", "geki_hxe_back", "geki_hxf_back"};
constexpr const char* kUltimateBackgrounds[] = {"ultimate_sxk_back", "ultimate_sxl_back"};

struct RouteMenu {
  std::uint32_t mode;
  std::uint32_t bgm;
  const char* tiles;
  const char* const* backgrounds;
  std::uint32_t stories;
  const StoryMenuItem* items;
  std::uint32_t itemCount;
};

constexpr RouteMenu kMenus[] = {
    {MODE_AFTER_STORY, 54, "af_chara_chip", kAfterStoryBackgrounds, 6, kSixStories,
     std::size(kSixStories)},
    {MODE_DRAMA, 57, "geki_chara_chip", kDramaBackgrounds, 6, kSixStories, std::size(kSixStories)},
    {MODE_ULTIMATE, 56, "ultimate_log", kUltimateBackgrounds, 2, kTwoStories,
     std::size(kTwoStories)},
};

}  // namespace

void CGame::RunAfterScenes() { RunRouteMenu(0); }
void CGame::RunDramaScenes() { RunRouteMenu(1); }
void CGame::RunUltimateScenes() { RunRouteMenu(2); }

void CGame::BuildRouteMenu(std::uint32_t menu) {
  const RouteMenu& m = kMenus[menu];
  ReleaseAllSprites();
  FreeAllImages();
  PlayBgm(m.bgm);
  story.routeBackgroundsToLoad = ((1u << m.stories) - 1) & ~(1u << story.routeChoice);
  LoadSystemPicture(kImageFirstBackground + static_cast<int>(story.routeChoice),
                    m.backgrounds[story.routeChoice]);
  CreateSprite(kSpriteBackground, kImageFirstBackground + static_cast<int>(story.routeChoice), 0, 0,
               800, 600, 0, 0, 0, 0, kBackgroundPriority);
  LoadSystemPicture(kImageTiles, m.tiles);
  LoadSystemPicture(kImageStart, "read_chip00");
  LoadSystemPicture(kImageBack, "common_chip00");
  for (std::uint32_t i = 0; i < m.itemCount; ++i) {
    const StoryMenuItem& item = m.items[i];
    CreateSprite(item.sprite, item.image, item.normal.x, item.normal.y, item.normal.w,
                 item.normal.h, item.box.x, item.box.y, 0, 0, kItemPriority);
  }
  story.storyCursor = story.storyCandidate = kNoHighlight;
}

void CGame::LoadRouteBackground(std::uint32_t menu, std::uint32_t k, bool inParts) {
  if ((story.routeBackgroundsToLoad & (1u << k)) == 0) return;
  story.routeBackgroundsToLoad &= ~(1u << k);
  const int slot = kImageFirstBackground + static_cast<int>(k);
  if (inParts) {
    LoadSystemPictureInParts(slot, kMenus[menu].backgrounds[k]);
  } else {
    LoadSystemPicture(slot, kMenus[menu].backgrounds[k]);
  }
}

void CGame::RunRouteMenu(std::uint32_t menu) {
  if (menu >= std::size(kMenus)) return;
  const RouteMenu& m = kMenus[menu];
  const std::uint32_t startItem = m.stories;
  const std::uint32_t backItem = m.stories + 1;
  auto go = [&](RouteStep step) { subState = static_cast<std::uint32_t>(step); };

  switch (static_cast<RouteStep>(subState)) {
    case RouteStep::kBuild:
      story.routeChoice = 0;
      BuildRouteMenu(menu);
      go(RouteStep::kInput);
      break;
    case RouteStep::kInput: {
      const std::uint32_t item = StoryItemInput(m.items, m.itemCount);
      if (item < m.stories) {
        LoadRouteBackground(menu, item, false);
        story.routeChoice = item;
        CreateSprite(kSpriteBackground, kImageFirstBackground + static_cast<int>(item), 0, 0, 800,
                     600, 0, 0, 0, 0, kBackgroundPriority);
      } else if (item == startItem) {
        go(RouteStep::kStartTransition);
      } else if (item == backItem) {
        go(RouteStep::kToStoryMenu);
      } else if (story.routeBackgroundsToLoad != 0 && !picturesPending) {
        // Frames without a pick load the backgrounds still missing, one after the other, each
        // decoded over several frames; a background picked before it is whole is made whole
        // in the frame that shows it.
        LoadRouteBackground(
            menu, static_cast<std::uint32_t>(std::countr_zero(story.routeBackgroundsToLoad)),
            true);
      }
      break;
    }
    case RouteStep::kStartTransition:
      ClearStageForScript();
      go(RouteStep::kTransition);
      PlaySystemVoice(settings.MASCOT_VOICE, kStartVoice);
      StartRuleTransition(kStartRule);
      break;
    case RouteStep::kTransition:
      if (!StartFadeOutDone()) break;
      story.routeClock = GetClock();
      go(RouteStep::kPause);
      break;
    case RouteStep::kPause: {
      // The story's first pictures are read ahead while the screen is black.
      const char* script = RouteScript(menu, story.routeChoice);
      if (script != nullptr) CopyBounded(lookAheadStartScript, kLookAheadScriptSize, script);
      if (GetClock() - story.routeClock >= kPauseMs) go(RouteStep::kStartScript);
      break;
    }
    case RouteStep::kStartScript: {
      mode = MODE_SCRIPT;
      subState = 0;
      const char* script = RouteScript(menu, story.routeChoice);
      LookAheadPicture held[kLookAheadPictures];
      HoldLookAhead(script != nullptr ? script : "", held);
      ResetForReplay();
      const bool loaded = script != nullptr && LoadScript(script) == 1;
      RestoreLookAhead(held);
      if (loaded) break;
      // A story whose script is missing or damaged must not leave a dead screen: the menu comes
      // back as it was, the story still picked, and the game that was never started cannot be
      // saved.
      FreeMessageWindow();
      EnableSaveLoad(0);
      mode = m.mode;
      BuildRouteMenu(menu);
      go(RouteStep::kInput);
      break;
    }
    case RouteStep::kToStoryMenu:
      mode = MODE_STORY_MENU;
      subState = static_cast<std::uint32_t>(StoryStep::kBuild);
      break;
    default:
      break;
  }
}
