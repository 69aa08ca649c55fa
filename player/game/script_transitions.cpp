// The scenario's screen transitions. All but the shake capture the screen as last drawn into
// image and sprite slot 0, in front of everything, and let a tile transition or the rule
// transition take it away while the new stage shows through.
#include "player/game/game.h"
#include "player/graphics/back_buffer.h"
#include "player/graphics/image.h"
#include "player/graphics/region_list.h"
#include "player/graphics/rule_transition.h"
#include "player/system/game_clock.h"

namespace {

constexpr int kFullWidth = 800;
constexpr int kFullHeight = 600;
constexpr int kFadeOutTileType = 129;
constexpr std::uint32_t kFlashHoldMs = 50;
constexpr std::uint32_t kFlashFadeMs = 350;
constexpr std::uint32_t kTransitionMs = 1000;
constexpr std::uint32_t kRuleMs = 2000;
constexpr std::uint32_t kRuleShatterParameter = 5;
const char kRulePicture[] = "AdvData\\grp\\SYSTEM\\eff";

}  // namespace

// Effects switched off count as a skip too. The left button fires at any non-zero counter, right
// and C at exactly 1.
std::uint32_t CGame::TransitionSkipFires() const {
  return settings.EFFECT_USE == 0 || settings.skipLockActive != 0 ||
                 input.counters[kButtonLeft] != 0 || input.counters[kButtonRight] == 1 ||
                 input.counters[kButtonC] == 1 || input.tapLatched != 0
             ? 1
             : 0;
}

// Takes over the slot's image and sprite; the pixels come from the back buffer, so stage changes
// made earlier in the same call are not in them. With `ruleCarrier` set it also makes a fresh, not
// yet started ruleTransition, or leaves it null without a back buffer.
void CGame::CaptureScreen(std::uint32_t ruleCarrier) {
  // The screen-sized block of the last capture takes this one.
  RetireCapture();
  CImage* capture = spareCapture_ != nullptr ? spareCapture_ : new CImage();
  // The slot owns the block from here on; a pointer left behind would get it deleted twice.
  spareCapture_ = nullptr;
  images[kSlotCapture] = capture;
  if (backBuffer != nullptr) capture->CreateFromBackBuffer(*backBuffer);
  DeleteSprite(kSlotCapture, 0);
  CreateSprite(kSlotCapture, kSlotCapture, 0, 0, kFullWidth, kFullHeight, 0, 0, 0, 0, 0);
  if (ruleCarrier != 0) {
    sprites[kSlotCapture]->record.special = kSpecialRuleCarrier;
    delete ruleTransition;
    ruleTransition = nullptr;
    if (backBuffer != nullptr) {
      ruleTransition = new CRuleTransition(backBuffer->GetWidth(), backBuffer->GetHeight());
    }
  }
}

// Empties the slot and either keeps its image as the spare or deletes it, so at most one spare
// exists.
void CGame::RetireCapture() {
  CImage* image = images[kSlotCapture];
  images[kSlotCapture] = nullptr;
  if (image == nullptr) return;
  // Only a plain copy of the screen is kept, never a picture a script put into the slot.
  if (backBuffer != nullptr && image->HoldsScreenCopy(*backBuffer) != 0) {
    delete spareCapture_;
    spareCapture_ = image;
  } else {
    delete image;
  }
}

// Called again for the same request until it returns 1; framesOnOp == 0 marks the call that sets a
// transition up. The low byte is the type and the high byte its parameter: 0x050E is type 14 with
// parameter 5, the rule transition. An unknown type is done at once.
std::uint32_t CGame::RunTransition(std::uint16_t request, std::uint32_t* restart) {
  if (restart != nullptr) *restart = 0;
  const std::uint32_t type = request & 0xFF;
  const std::uint32_t parameter = request >> 8;
  auto hideWindowFirst = [&]() {
    if (framesOnOp == 0 && windowShown != 0) ShowMessageWindow(0);
  };
  switch (type) {
    case 0:
    case 1:
      hideWindowFirst();
      return TransitionFade(kTransitionMs);
    case 2:
      if (framesOnOp == 0 && windowShown != 0) {
        // One frame more, so that the capture no longer holds the window.
        ShowMessageWindow(0);
        // Nothing has been captured yet at this point: the caller is told to begin the instruction
        // anew, with the window now hidden.
        if (restart != nullptr) *restart = 1;
        return 0;
      }
      return TransitionToBlack(kTransitionMs);
    case 3:
      return TransitionFlash(parameter);
    case 4:
      return StepQuake(0, 2);
    case 6:
      return StepQuake(1, 2);
    case 13:
      hideWindowFirst();
      return TransitionWipe(parameter, kTransitionMs);
    case 14:
      hideWindowFirst();
      // Any other parameter finishes without a transition, though the window is already hidden.
      if (parameter != kRuleShatterParameter) return 1;
      return TransitionRule(2, kRuleMs);
    default:
      return 1;
  }
}

std::uint32_t CGame::TransitionFade(std::uint32_t durationMs) {
  InvalidateVirtualRect(0, 0, kFullWidth, kFullHeight);
  return StepCaptureFade(durationMs);
}

std::uint32_t CGame::TransitionToBlack(std::uint32_t durationMs) {
  // The black picture only fills the stage slots here; the back buffer still holds the old screen,
  // which the capture below then takes.
  if (framesOnOp == 0) ShowEventPicture("bg\\black");
  return StepCaptureFade(durationMs);
}

// The set-up call captures and starts the tile transition, later calls wait for its end or a skip.
// A capture sprite that has vanished counts as finished, so the script cannot hang on it.
std::uint32_t CGame::StepCaptureFade(std::uint32_t durationMs) {
  if (framesOnOp == 0) {
    CaptureScreen(0);
    sprites[kSlotCapture]->StartTransition(kFadeOutTileType, static_cast<int>(durationMs), 0, 0, 0);
    return 0;
  }
  CSprite* capture = sprites[kSlotCapture];
  if (capture != nullptr && capture->IsTransitionRunning() != 0) {
    if (TransitionSkipFires() == 0) return 0;
    ConsumeSkipInput();
  }
  DeleteSprite(kSlotCapture, 1);
  RetireCapture();
  return 1;
}

// Clears the presses that fired the skip so they do not act a second time. The left button's
// counter stays, so holding it goes on skipping.
void CGame::ConsumeSkipInput() {
  input.counters[kButtonRight] = 0;
  input.counters[kButtonC] = 0;
  input.tapLatched = 0;
}

// White for 50 ms, then with parameter 1 a fade over 350 ms; with any other parameter it vanishes
// right after the hold. Skip input is not looked at.
std::uint32_t CGame::TransitionFlash(std::uint32_t parameter) {
  const std::uint32_t duration = parameter == 1 ? kFlashFadeMs : 0;
  const std::uint32_t now = GetClock();
  InvalidateVirtualRect(0, 0, kFullWidth, kFullHeight);
  if (framesOnOp == 0) {
    DeleteSprite(kSlotCapture, 1);
    RetireCapture();
    CreateFillSprite(kSlotCapture, 0, 0, kFullWidth, kFullHeight, 0xFFFFFF, 0);
    sprites[kSlotCapture]->SetAlpha(256);
    flashStart() = now;
    return 0;
  }
  // The unsigned difference stays right when the clock wraps.
  const std::uint32_t elapsed = now - flashStart();
  if (elapsed < kFlashHoldMs) return 0;
  // With a duration of 0 this is true as soon as the hold ends, which keeps the division below
  // from dividing by zero.
  if (elapsed - kFlashHoldMs >= duration) {
    DeleteSprite(kSlotCapture, 1);
    RetireCapture();
    return 1;
  }
  // At 225 ms the fade is 175 ms old: 256 - 175 * 256 / 350 = 128, half faded.
  std::uint32_t alpha = 256 - (elapsed - kFlashHoldMs) * 256 / duration;
  if (alpha > 256) alpha = 256;
  if (CSprite* flash = sprites[kSlotCapture]) flash->SetAlpha(alpha);
  return 0;
}

std::uint32_t CGame::TransitionWipe(std::uint32_t kind, std::uint32_t durationMs) {
  InvalidateVirtualRect(0, 0, kFullWidth, kFullHeight);
  if (framesOnOp == 0) {
    CaptureScreen(1);
    if (ruleTransition != nullptr) {
      ruleTransition->MakeGradient(kind, durationMs, kRuleModeSoft);
      ruleTransition->Start();
    }
    return 0;
  }
  return StepRuleCarrier();
}

std::uint32_t CGame::TransitionRule(std::uint32_t ruleMode, std::uint32_t durationMs) {
  InvalidateVirtualRect(0, 0, kFullWidth, kFullHeight);
  if (framesOnOp == 0) {
    // Clearing the stage does not touch the back buffer, so the capture still shows the old stage.
    ClearStage();
    CaptureScreen(1);
    StartLoadedRule(ruleMode, durationMs);
    return 0;
  }
  return StepRuleCarrier();
}

// A set ruleTransition means still running. Once it is null, whether ended, skipped or never
// usable, the carrier sprite is removed and the capture retired.
std::uint32_t CGame::StepRuleCarrier() {
  if (ruleTransition != nullptr) {
    if (TransitionSkipFires() == 0) return 0;
    ConsumeSkipInput();
    delete ruleTransition;
    ruleTransition = nullptr;
  }
  if (CSprite* carrier = sprites[kSlotCapture]) {
    carrier->EndTransition();
    DeleteSprite(kSlotCapture, 1);
  }
  RetireCapture();
  return 1;
}

void CGame::StartLoadedRule(std::uint32_t ruleMode, std::uint32_t durationMs) {
  // Null when CaptureScreen had no back buffer to size it by.
  if (ruleTransition == nullptr) return;
  if (ruleTransition->LoadRule(ruleMode, kRulePicture, graphicsArchivePath, graphicsArchive,
                               durationMs) == 0 ||
      ruleTransition->Start() == 0) {
    // No usable rule picture: the new stage shows at once.
    delete ruleTransition;
    ruleTransition = nullptr;
  }
}

// Sets the transition up without stepping it. The capture comes first because it creates the
// object that StartLoadedRule loads.
void CGame::StartRuleTransition(std::uint32_t ruleMode) {
  CaptureScreen(1);
  StartLoadedRule(ruleMode, kRuleMs);
  InvalidateVirtualRect(0, 0, kFullWidth, kFullHeight);
}
