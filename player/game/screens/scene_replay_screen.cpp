// The scene replay list: seven groups of scenes, eight a page, each read scene with its preview,
// title and story date. A chosen scene fades the list out over a rule transition and plays on a
// freshly reset game, marked as a replay; its end ("QZ_END") brings the list back.
#include <iterator>

#include "common/format_string.h"
#include "common/sjis_string.h"
#include "player/game/game.h"
#include "player/game/game_content.h"
#include "player/game/game_text.h"
#include "player/game/screens/scene_replay_groups.h"
#include "player/system/game_clock.h"

namespace {

constexpr int kImageText = 9;
constexpr int kImageBackground = 10;
constexpr int kImageButtons = 11;
constexpr int kImageSheet = 13;
constexpr int kImageFrames = 14;

constexpr int kSpriteText = 9;
constexpr int kSpriteBackground = 10;
constexpr int kSpriteBack = 11;
constexpr int kSpriteLeft = 12;
constexpr int kSpriteRight = 13;
constexpr int kSpriteSlash = 14;
constexpr int kSpriteCountTens = 15;
constexpr int kSpriteCountOnes = 16;
constexpr int kSpritePageTens = 17;
constexpr int kSpritePageOnes = 18;
constexpr int kSpriteFirstTab = 20;
// Eight previews use 80 to 87 and eight frames 88 to 95, so more entries on a page would need
// these ranges moved apart.
constexpr int kSpriteFirstPreview = 80;
constexpr int kSpriteFirstFrame = 88;

// Cursor items run 0 to 7 for entries, 8 to 14 for the seven tabs, then left, right and back.
// kItemLeft has to stay kFirstTab + kReplayGroups, or a tab and an arrow would share a number.
constexpr std::uint32_t kFirstTab = 8;
constexpr std::uint32_t kItemLeft = 15;
constexpr std::uint32_t kItemRight = 16;
constexpr std::uint32_t kItemBack = 17;
constexpr std::uint32_t kItems = 18;

constexpr std::uint32_t kTitleBgm = 25;
constexpr std::uint32_t kReplayRule = 3;
constexpr std::uint32_t kPauseMs = 500;
constexpr int kReplayMarkVariable = 9 * 256 + 7;

// Rows of the scene table shown in the second frame style.
constexpr std::uint32_t kSecondStyleRows[] = {7,   16,  56,  63,  109, 115, 164, 165, 175,
                                              176, 206, 213, 218, 280, 281, 282, 284};

// Takes the absolute scene-table row, not the entry on the page: listed row 56 is entry 4 on page
// 0 of group 1, whose base is 52.
bool SecondStyle(std::uint32_t row) {
  for (std::uint32_t listed : kSecondStyleRows) {
    if (listed == row) return true;
  }
  return false;
}

std::int32_t Column(std::uint32_t entry) { return static_cast<std::int32_t>(entry % 2); }
std::int32_t Row(std::uint32_t entry) { return static_cast<std::int32_t>(entry / 2); }

// Entries fill left to right, then down: entry 5 is column 1, row 2, so its box starts at x 508, y
// 275. BuildSceneReplayList places the frames with the same numbers, so both must change together.
ScreenBox EntryBox(std::uint32_t entry) {
  return {250 + 258 * Column(entry), 115 + 80 * Row(entry), 248, 56, entry};
}

// The story date under a scene's title: "MM月DD日", or the prologue's, the epilogue's or an
// unknown date's caption (Shift-JIS).
void ReplayDate(std::int32_t month, std::int32_t day, char* out, std::size_t size) {
  if (month != 0) {
    FormatString(out, size, "%z2\x8C\x8E%z2\x93\xFA", static_cast<std::uint32_t>(month),
                 static_cast<std::uint32_t>(day));
  } else if (day == 1) {
    CopyBounded(out, size, "\x83\x76\x83\x8D\x83\x8D\x81\x5B\x83\x4F");  // "プロローグ"
  } else if (day == 2) {
    CopyBounded(out, size, "\x83\x47\x83\x73\x83\x8D\x81\x5B\x83\x4F");  // "エピローグ"
  } else {
    CopyBounded(out, size, "\x81\x48\x8C\x8E\x81\x48\x93\xFA");  // "？月？日"
  }
}

// Flags past the end of a short page are consulted too; BuildSceneReplayList leaves them at 0 so
// that the ring steps over those entries.
bool Choosable(const void* context, std::uint32_t item) {
  const auto& game = *static_cast<const CGame*>(context);
  if (item < kReplayEntriesPerPage) return game.replay.replayEntryRead[item] != 0;
  // The shown group's tab is no choice: it is already open.
  return item != kFirstTab + game.EV_MODE_CHAR;
}

}  // namespace

// Tears down the whole stage and draws one page anew, then leaves in replay what the input and
// start steps need: read flags, styles, the first scene row and the page count. The cursor is not
// touched here; callers reset it.
void CGame::BuildSceneReplayList(std::uint32_t group, std::uint32_t page) {
  SceneReplayState& r = replay;
  FreeMessageWindow();
  ReleaseAllSprites();
  FreeAllImages();
  BuildMessageWindow();

  // A group or page the list does not have (from an edited kestrel.cfg) opens the first one, and
  // the settings follow so that the arrows step from the page on screen.
  if (group >= kReplayGroups) group = 0;
  if (page >= ReplayGroupPages(group)) page = 0;
  EV_MODE_CHAR = group;
  EV_MODE_PAGE = page;
  const ReplayGroup& layout = kReplayGroupTable[group];
  r.replayPageCount = layout.pages;

  char sheet[32];
  // In group 0 secondSheetPage is 3, so page 2 takes number 3 of the first sheet series and page 3
  // takes number 1 of the second.
  if (page < layout.secondSheetPage) {
    FormatString(sheet, layout.firstSheet, page + 1);
  } else {
    FormatString(sheet, layout.secondSheet, page - layout.secondSheetPage + 1);
  }
  LoadSystemPicture(kImageBackground, "scenereplay_BG00");
  LoadSystemPicture(kImageButtons, "common_kaiso_chip00");
  LoadSystemPicture(kImageSheet, sheet);
  LoadSystemPicture(kImageFrames, "scenereplay_chip");
  CreateBlankImage(kImageText, 800, 600);

  CreateSprite(kSpriteBackground, kImageBackground, 0, 0, 800, 600, 0, 0, 0, 0, 32);
  CreateSprite(kSpriteText, kImageText, 0, 0, 800, 600, 0, 0, 0, 0, 16);
  CreateSprite(kSpriteBack, kImageButtons, 0, 0, 112, 32, 610, 542, 0, 0, 24);
  CreateSprite(kSpriteLeft, kImageButtons, 112, 0, 72, 40, 245, 467, 0, 0, 24);
  CreateSprite(kSpriteRight, kImageButtons, 184, 0, 72, 40, 354, 467, 0, 0, 24);
  // "PP/NN": the page's digits are cut one unit further right on the sheet than the count's.
  auto digit = [&](int sprite, std::uint32_t value, int offset, int x) {
    CreateSprite(sprite, kImageButtons, 16 * static_cast<int>(value % 10) + offset, 120, 16, 24, x,
                 450, 0, 0, 24);
  };
  digit(kSpritePageTens, (page + 1) / 10, 1, 294);
  digit(kSpritePageOnes, page + 1, 1, 310);
  CreateSprite(kSpriteSlash, kImageButtons, 160, 120, 16, 24, 326, 450, 0, 0, 24);
  digit(kSpriteCountTens, layout.pages / 10, 0, 342);
  digit(kSpriteCountOnes, layout.pages, 0, 358);
  for (std::uint32_t g = 0; g < kReplayGroups; ++g) {
    const int gi = static_cast<int>(g);
    CreateSprite(kSpriteFirstTab + gi, kImageFrames, g == group ? 177 : 1, 169 + 33 * gi, 175, 31,
                 54, 106 + 42 * gi, 0, 0, 20);
  }

  // Both arrays are cleared in full because a short page fills only its first entries, and flags
  // of the page before would otherwise stay choosable.
  for (std::uint32_t& read : r.replayEntryRead) read = 0;
  for (std::uint32_t& style : r.replayEntryStyle) style = 0;
  // A page takes eight table rows even when it shows fewer: page 2 of group 0 shows rows 16 to 18,
  // and page 3 starts at row 24.
  r.replayFirstScene = layout.base + kReplayEntriesPerPage * page;
  r.replayEntryCount = layout.entries[page];
  for (std::uint32_t e = 0; e < r.replayEntryCount; ++e) {
    const std::uint32_t scene = r.replayFirstScene + e;
    const std::int32_t c = Column(e);
    const std::int32_t row = Row(e);
    const char* script = SceneScript(scene);
    // An unread scene, or one without a script name, still gets its frame below but no picture,
    // title or date, and its read flag stays 0.
    if (script[0] != '\0' && IsNameInList(1, script) != 0) {
      CreateSprite(kSpriteFirstPreview + static_cast<int>(e), kImageSheet, 64 * c, 48 * row, 64, 48,
                   254 + 258 * c, 119 + 80 * row, 0, 0, 24);
      char title[32];
      std::int32_t month = 0;
      std::int32_t day = 0;
      FindSceneTitle(script, title, &month, &day);
      DrawScreenText(kImageText, title, 16, 330 + 258 * c, 122 + 80 * row);
      char date[32];
      ReplayDate(month, day, date, sizeof date);
      DrawScreenText(kImageText, date, 16, 330 + 258 * c, 150 + 80 * row);
      r.replayEntryRead[e] = 1;
    }
    r.replayEntryStyle[e] = SecondStyle(scene) ? 1 : 0;
    CreateSprite(kSpriteFirstFrame + static_cast<int>(e), kImageFrames,
                 248 * static_cast<int>(r.replayEntryStyle[e]), 0, 248, 56, 250 + 258 * c,
                 115 + 80 * row, 0, 0, 28);
  }
}

// Swaps only the source rectangle of a sprite that is already there. An item outside the known
// ranges, such as kNoHighlight, changes nothing.
void CGame::SetSceneReplayLook(std::uint32_t item, bool highlighted) {
  const SceneReplayState& r = replay;
  if (item < kReplayEntriesPerPage) {
    if (item >= r.replayEntryCount) return;
    SetSpriteImage(kSpriteFirstFrame + static_cast<int>(item),
                   248 * static_cast<std::int32_t>(r.replayEntryStyle[item]), highlighted ? 56 : 0,
                   248, 56);
  } else if (item < kFirstTab + kReplayGroups) {
    const std::uint32_t g = item - kFirstTab;
    const bool lit = highlighted || g == EV_MODE_CHAR;
    SetSpriteImage(kSpriteFirstTab + static_cast<int>(g), lit ? 177 : 1,
                   169 + 33 * static_cast<std::int32_t>(g), 175, 31);
  } else if (item == kItemLeft) {
    SetSpriteImage(kSpriteLeft, 112, highlighted ? 40 : 0, 72, 40);
  } else if (item == kItemRight) {
    SetSpriteImage(kSpriteRight, 184, highlighted ? 40 : 0, 72, 40);
  } else if (item == kItemBack) {
    if (highlighted) {
      SetSpriteImage(kSpriteBack, 0, 33, 112, 31);
    } else {
      SetSpriteImage(kSpriteBack, 0, 0, 112, 32);
    }
  }
}

// Moves the cursor and, on an activation, either rebuilds the page or sets subState for
// RunSceneReplay to follow on its next call.
void CGame::RunSceneReplayInput() {
  SceneReplayState& r = replay;
  const std::uint32_t old = r.replayCursor;
  r.replayCandidate = r.replayCursor;
  const CursorRing ring(kItems, Choosable, this);
  if (TakePress(kButtonUp)) r.replayCandidate = ring.Up(r.replayCandidate);
  if (TakePress(kButtonDown)) r.replayCandidate = ring.Down(r.replayCandidate);
  if (input.tapLatched != 0) {
    // At most 17 boxes are filled: eight entries, six tabs since the open one is skipped, and
    // three buttons.
    ScreenBox boxes[kItems];
    std::size_t count = 0;
    for (std::uint32_t e = 0; e < r.replayEntryCount && e < kReplayEntriesPerPage; ++e) {
      if (r.replayEntryRead[e] != 0) boxes[count++] = EntryBox(e);
    }
    for (std::uint32_t g = 0; g < kReplayGroups; ++g) {
      if (g == EV_MODE_CHAR) continue;
      boxes[count++] = {54, 106 + 42 * static_cast<std::int32_t>(g), 176, 32, kFirstTab + g};
    }
    boxes[count++] = {245, 467, 72, 40, kItemLeft};
    boxes[count++] = {354, 467, 72, 40, kItemRight};
    boxes[count++] = {610, 542, 112, 32, kItemBack};
    r.replayCandidate = HitList(boxes, count, kNoHighlight);
  }
  if (r.replayCandidate != r.replayCursor) {
    SetSceneReplayLook(r.replayCursor, false);
    SetSceneReplayLook(r.replayCandidate, true);
    r.replayCursor = r.replayCandidate;
  }

  // An activation works on an item only if the cursor stood there before this call. The first tap
  // on a scene highlights it, the second starts it; TakeActivation consumes both.
  if (!TakeActivation() || old != r.replayCursor) return;
  auto rebuild = [&](std::uint32_t group, std::uint32_t page) {
    BuildSceneReplayList(group, page);
    // The new page is drawn with no item highlighted, and the old entry may be missing or unread
    // there.
    r.replayCursor = r.replayCandidate = kNoHighlight;
  };
  const std::uint32_t item = r.replayCursor;
  if (item < kReplayEntriesPerPage) {
    r.replayChosenEntry = item;
    subState = static_cast<std::uint32_t>(ReplayStep::kStartTransition);
  } else if (item < kFirstTab + kReplayGroups) {
    rebuild(item - kFirstTab, 0);
  } else if (item == kItemLeft) {
    // Page 0 has no page before it, so it steps to the last one: index 6 when the group has seven.
    rebuild(EV_MODE_CHAR, EV_MODE_PAGE == 0 ? r.replayPageCount - 1 : EV_MODE_PAGE - 1);
  } else if (item == kItemRight) {
    rebuild(EV_MODE_CHAR, (EV_MODE_PAGE + 1) % r.replayPageCount);
  } else if (item == kItemBack) {
    subState = static_cast<std::uint32_t>(ReplayStep::kToTitle);
  }
}

// Runs one step per call. The normal path is build, input, start transition, transition, pause and
// start script; input can lead to the title instead, and a failed load returns to build.
void CGame::RunSceneReplay() {
  SceneReplayState& r = replay;
  auto go = [&](ReplayStep step) { subState = static_cast<std::uint32_t>(step); };
  switch (static_cast<ReplayStep>(subState)) {
    case ReplayStep::kBuild:
      PlayBgm(kTitleBgm);
      r.replayCursor = r.replayCandidate = kNoHighlight;
      // Group and page are the remembered ones, so coming back after a failed load shows the page
      // the scene was chosen from.
      BuildSceneReplayList(EV_MODE_CHAR, EV_MODE_PAGE);
      go(ReplayStep::kInput);
      break;
    case ReplayStep::kInput:
      RunSceneReplayInput();
      break;
    case ReplayStep::kStartTransition:
      ClearStageForScript();
      go(ReplayStep::kTransition);
      StartRuleTransition(kReplayRule);
      break;
    case ReplayStep::kTransition:
      if (!StartFadeOutDone()) break;
      r.replayPhaseStart = GetClock();
      go(ReplayStep::kPause);
      break;
    case ReplayStep::kPause:
      // The scene's first pictures are read ahead while the screen is black.
      CopyBounded(lookAheadStartScript, kLookAheadScriptSize,
                  SceneScript(r.replayFirstScene + r.replayChosenEntry));
      // The copy above runs on every call of the pause, so the name is in place from the first
      // one. The step ends on the first call at least 500 ms after replayPhaseStart.
      if (GetClock() - r.replayPhaseStart < kPauseMs) break;
      r.replayPhaseStart = GetClock();
      go(ReplayStep::kStartScript);
      break;
    case ReplayStep::kStartScript: {
      mode = MODE_SCRIPT;
      subState = 0;
      const char* script = SceneScript(r.replayFirstScene + r.replayChosenEntry);
      LookAheadPicture held[kLookAheadPictures];
      // Look-ahead pictures are carried over the reset: held before it and handed back after the
      // load attempt, also when that fails.
      HoldLookAhead(script, held);
      ResetForReplay();
      // An empty script name counts as a failed load without LoadScript being called.
      const bool loaded = script[0] != '\0' && LoadScript(script) == 1;
      RestoreLookAhead(held);
      if (loaded) {
        // Set after the reset and only once the script has loaded, so a failed start does not set
        // it.
        variables[kReplayMarkVariable] = 1;
        break;
      }
      // A scene that cannot be loaded goes back to its page of the list; nothing was started
      // that could be saved.
      EnableSaveLoad(0);
      mode = MODE_SCENE_REPLAY;
      go(ReplayStep::kBuild);
      break;
    }
    case ReplayStep::kToTitle:
      FreeMessageWindow();
      mode = MODE_TITLE;
      subState = static_cast<std::uint32_t>(TitleStep::kRebuild);
      break;
    default:
      break;
  }
}
