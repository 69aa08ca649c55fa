// The yes/no question over the game or the title, and what its yes does: return to the title,
// quit, save into or load the slot chosen on the save and load pages.
#include <cstring>

#include "platform/ce/coredll.h"
#include "player/game/game.h"
#include "player/game/save_snapshot.h"
#include "player/graphics/back_buffer.h"
#include "player/graphics/image.h"
#include "player/graphics/message_text.h"
#include "player/sound/sound_mixer.h"

namespace {

constexpr int kImageSheet = 210;
constexpr int kImageQuestion = 211;
constexpr int kSpriteYes = 310;
constexpr int kSpriteNo = 311;
constexpr int kSpriteQuestion = 312;
constexpr int kSpriteFrame = 319;
constexpr int kPriority = 1;
constexpr int kQuestionSize = 28;

constexpr SheetRect kYesLook[2] = {{0, 0, 104, 32}, {0, 33, 104, 31}};
constexpr SheetRect kNoLook[2] = {{104, 0, 104, 32}, {104, 33, 104, 31}};
constexpr ScreenBox kButtons[] = {{296, 315, 104, 32, 0}, {400, 315, 104, 32, 1}};

const char* QuestionText(std::uint32_t code) {
  switch (static_cast<QuestionCode>(code)) {
    case QuestionCode::kBackToTitle:
      return "\x96\xDF\x82\xE8\x82\xDC\x82\xB7\x82\xA9\x81\x48";  // "戻りますか？"
    case QuestionCode::kQuit:
      return "\x8F\x49\x97\xB9\x82\xB5\x82\xDC\x82\xB7\x82\xA9\x81\x48";  // "終了しますか？"
    case QuestionCode::kSave:
      return "\x83\x5A\x81\x5B\x83\x75\x82\xB5\x82\xDC\x82\xB7\x82\xA9\x81\x48";  // "セーブしますか？"
    case QuestionCode::kLoad:
      return "\x83\x8D\x81\x5B\x83\x68\x82\xB5\x82\xDC\x82\xB7\x82\xA9\x81\x48";  // "ロードしますか？"
    case QuestionCode::kSaveFailed:
      // "セーブできませんでした。"
      return "\x83\x5A\x81\x5B\x83\x75\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5"
             "\x82\xBD\x81\x42";
  }
  return nullptr;
}

// A note tells and asks nothing: no buttons, and any answer closes it.
bool IsNote(std::uint32_t code) {
  return code == static_cast<std::uint32_t>(QuestionCode::kSaveFailed);
}

// The widest text the frame holds (its inner width), and where a note's line sits: in the middle
// of the frame, where the question and its buttons would be.
constexpr std::int32_t kFrameInnerWidth = 240;
constexpr std::int32_t kNoteMiddleY = 300;

}  // namespace

void CGame::EnterYesNo(std::uint32_t code) {
  OpenOverlay(&confirm.scope, MODE_CONFIRM);
  confirm.questionCode = code;
  confirm.cursor = kNoHighlight;
  BuildYesNoDialog();
}

void CGame::BuildYesNoDialog() {
  LoadSystemPicture(kImageSheet, "yn_chip00");
  CreateBlankImage(kImageQuestion, 640, 64);
  CreateSprite(kSpriteFrame, kImageSheet, 208, 0, 248, 128, 276, 236, 0, 0, kPriority);
  DeleteSprite(kSpriteQuestion, 1);
  const bool note = IsNote(confirm.questionCode);
  if (const char* text = QuestionText(confirm.questionCode)) {
    const auto characters = static_cast<std::int32_t>(std::strlen(text) / 2);
    // A note longer than a question is drawn smaller, so that it stays inside the frame.
    std::int32_t size = kQuestionSize;
    if (note && characters * size > kFrameInnerWidth) size = kFrameInnerWidth / characters;
    if (messageText != nullptr && images[kImageQuestion] != nullptr) {
      messageText->DrawTextToImage(backBuffer, images[kImageQuestion], text, size, 0, 0, 0xFFFFFF,
                                   0, 0, 1, 0);
    }
    const std::int32_t width = size * characters;
    CreateSprite(kSpriteQuestion, kImageQuestion, 0, 0, width, size,
                 400 - static_cast<std::int32_t>(static_cast<std::uint32_t>(width) / 2),
                 note ? kNoteMiddleY - size / 2 : 266, 0, 0, kPriority);
  }
  if (note) return;
  CreateSprite(kSpriteYes, kImageSheet, kYesLook[0].x, kYesLook[0].y, kYesLook[0].w, kYesLook[0].h,
               296, 315, 0, 0, kPriority);
  CreateSprite(kSpriteNo, kImageSheet, kNoLook[0].x, kNoLook[0].y, kNoLook[0].w, kNoLook[0].h, 400,
               315, 0, 0, kPriority);
}

std::uint32_t CGame::RunConfirm() {
  auto closeDialog = [&] {
    for (int slot : {kSpriteFrame, kSpriteYes, kSpriteNo, kSpriteQuestion}) DeleteSprite(slot, 1);
    FreeImage(kImageSheet);
    FreeImage(kImageQuestion);
    CloseOverlay(confirm.scope);
  };
  if (input.counters[kButtonA] == 1) {
    input.counters[kButtonA] = 0;
    input.counters[kButtonRight] = 0;
    closeDialog();
    return 1;
  }
  if (IsNote(confirm.questionCode)) {
    // Read and closed: a tap anywhere, or the buttons that answer a question.
    if (TakeActivation()) {
      closeDialog();
      return 1;
    }
    if (weatherType != 0 && settings.SACRA_MODE != 0) UpdateWeather();
    return 1;
  }
  const std::uint32_t old = confirm.cursor;
  std::uint32_t c = old;
  const CursorRing ring(2);
  if (TakePress(kButtonUp)) c = ring.Up(c);
  if (TakePress(kButtonDown)) c = ring.Down(c);
  if (input.tapLatched != 0) c = HitList(kButtons, std::size(kButtons), kNoHighlight);
  if (c != confirm.cursor) {
    if (confirm.cursor == 0) SetSpriteImage(kSpriteYes, kYesLook[0]);
    if (confirm.cursor == 1) SetSpriteImage(kSpriteNo, kNoLook[0]);
    if (c == 0) SetSpriteImage(kSpriteYes, kYesLook[1]);
    if (c == 1) SetSpriteImage(kSpriteNo, kNoLook[1]);
    confirm.cursor = c;
  }
  if (TakeActivation() && old == confirm.cursor) {
    if (confirm.cursor == 1) {
      closeDialog();
      return 1;
    }
    if (confirm.cursor == 0) {
      auto leaveGameFor = [&](std::uint32_t ruleMode, std::uint32_t newMode) {
        if (mixer != nullptr) mixer->StopAll();
        ReleaseAllSprites();
        FreeAllImages();
        FreeMessageWindow();
        StartRuleTransition(ruleMode);
        mode = newMode;
      };
      switch (static_cast<QuestionCode>(confirm.questionCode)) {
        case QuestionCode::kQuit:
          closeDialog();
          if (backBuffer != nullptr && backBuffer->IsMoviePlaying() != 0) backBuffer->StopMovie();
          if (mixer != nullptr) mixer->StopAll();
          PostMessageW(GetWindow(), WM_CLOSE, 0, 0);
          mode = MODE_QUIT;
          subState = MODE_QUIT;
          return 1;
        case QuestionCode::kBackToTitle:
          leaveGameFor(1, MODE_BACK_TO_TITLE);
          return 1;
        case QuestionCode::kLoad: {
          // The save is checked again, with the loader's own check, before anything is torn
          // down: one that went bad since the page was built answers like "no" and the page
          // stays as it was.
          auto* checked = new CSaveSnapshot();
          const bool loadable = saveLoad.pendingSlot >= 0 &&
                                CheckSaveForLoad(saveLoad.pendingSlot, checked) ==
                                    SaveReadFailure::kNone;
          delete checked;
          if (!loadable) {
            closeDialog();
            return 1;
          }
          // Asked from the game through the quick option: keep the game to come back to should
          // the load still fail once the game is gone.
          loadReturnsToGame =
              saveLoad.scope.returnMode == MODE_QUICK_OPTION &&
                      quick.scope.returnMode == MODE_SCRIPT &&
                      std::memcmp(snapshot.magic, kSnapshotMagic, sizeof kSnapshotMagic) == 0
                  ? 1
                  : 0;
          if (loadReturnsToGame != 0) loadReturn = snapshot;
          leaveGameFor(2, MODE_LOAD);
          return 1;
        }
        case QuestionCode::kSave: {
          const std::uint32_t saved =
              SaveToSlot(saveLoad.pendingPage * kSaveLoadRows + saveLoad.pendingRow - 2);
          // The page shows what is on disk: the new save, or the old one a failed save left.
          BuildSaveLoadScreen(saveLoad.pendingPage);
          closeDialog();
          if (saved == 0 && lastSaveFailure == SaveReadFailure::kWriteFailed) {
            EnterYesNo(static_cast<std::uint32_t>(QuestionCode::kSaveFailed));
          }
          return 1;
        }
        case QuestionCode::kSaveFailed:
          return 1;
      }
    }
  }
  if (weatherType != 0 && settings.SACRA_MODE != 0) UpdateWeather();
  return 1;
}
