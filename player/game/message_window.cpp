// The message window: frame, panel, side buttons, hide box and wait indicator from Messwin, the
// speaker's name and the message typed by the message text engine, the reader's wait with auto
// mode, skipping, hiding and the backlog, timed waits, and the choices.
#include <cstring>

#include "common/sjis_string.h"
#include "player/game/game.h"
#include "player/game/game_text.h"
#include "player/graphics/image.h"
#include "player/graphics/message_text.h"
#include "player/graphics/region_list.h"
#include "player/sound/sound_mixer.h"
#include "player/system/game_clock.h"
#include "player/system/menu_tree.h"
#include "player/system/popup_menu.h"

namespace {

// A cell of the window sheet (sx, sy, sw, sh) and the place on the stage where its sprite goes (x,
// y).
struct WindowSpriteDef {
  int slot;
  int sx, sy, sw, sh;
  int x, y;
  int priority;
};

// The row order matters: SetWindowButtonState finds side button n at index n + 1, so button 1 is
// the third row, slot 502.
const WindowSpriteDef kWindowSprites[] = {
    {500, 0, 0, 736, 208, 6, 380, 4},      // frame
    {501, 0, 208, 736, 170, 6, 418, 5},    // panel behind the text
    {502, 742, 4, 58, 32, 742, 424, 3},    // button 1: quick option
    {503, 742, 36, 58, 32, 742, 460, 3},   // button 2: auto mode
    {504, 742, 68, 58, 32, 742, 496, 3},   // button 3: skip
    {505, 742, 100, 58, 32, 742, 532, 3},  // button 4: quick save
    {506, 744, 283, 24, 24, 716, 448, 3},  // small mark
    {507, 744, 307, 24, 24, 716, 482, 3},  // small mark
    {508, 747, 261, 18, 18, 720, 422, 3},  // hide box (button 0)
};
constexpr int kHighlightOffsetY = 128;  // a side button's highlighted look lies 128 lower
constexpr int kHideBoxHighlightX = 772;

struct HitBox {
  int x, y, w, h;
};
// Indexed by button number, with the hide box first. The boxes repeat the positions and sizes of
// sprites 508 and 502-505, so moving a sprite means changing its box too.
const HitBox kButtonHitBoxes[] = {
    {720, 422, 18, 18}, {742, 424, 58, 32}, {742, 460, 58, 32},
    {742, 496, 58, 32}, {742, 532, 58, 32},
};

constexpr int kTextBoxX = 6, kTextBoxY = 380, kTextBoxW = 736, kTextBoxH = 208;
constexpr int kBacklogAreaX = 6, kBacklogAreaY = 418, kBacklogAreaW = 736, kBacklogAreaH = 170;
constexpr int kMessageFontSize = 28;
constexpr std::uint32_t kNameColour = 0x00F0FFD0;
constexpr std::uint32_t kTextColour = 0x00FFFFFF;
constexpr std::uint32_t kIndicatorCelMs = 200;
constexpr std::uint32_t kVoiceFadeMs = 1500;
// Cursor value for "no entry highlighted". RunChoice tests for it before doing arithmetic on the
// cursor.
constexpr std::uint32_t kNoEntry = 100;

// Decoded message of the current instruction; the message text keeps a pointer to it.
char g_messageBuffer[1024];
char g_nameBuffer[64];
char g_captionFirst[64];
char g_captionSecond[256];

}  // namespace

// Sets the alpha of the text panel alone; the frame and the buttons keep theirs. With transparency
// on, 5 tenths give 5 * 256 / 10 = 128; with it off the panel gets 256.
void CGame::ApplyWindowOpacity() {
  CSprite* panel = SpriteAt(501);
  if (panel == nullptr) return;
  std::uint32_t alpha = 256;
  if (settings.transparencyOn != 0) {
    alpha = WindowOpacityTenths(settings) * 256 / 10;
  }
  panel->SetAlpha(alpha);
}

// Leaves the window built but hidden. The methods that need the text engine call this when
// messageText is null, so the first message or name line can come before any explicit show.
void CGame::BuildMessageWindow() {
  LoadImage(kSlotWindowImage, kWindowSheetFile, kWindowSheetKeep, nullptr, nullptr);
  for (const WindowSpriteDef& def : kWindowSprites) {
    CreateSprite(def.slot, kSlotWindowImage, def.sx, def.sy, def.sw, def.sh, def.x, def.y, 0, 0,
                 def.priority);
  }
  ApplyWindowOpacity();
  for (const WindowSpriteDef& def : kWindowSprites) sprites[def.slot]->SetVisible(0);

  // A window built again starts its text engine over as new, keeping only its glyph bitmap.
  if (messageText != nullptr) {
    messageText->Restart();
  } else {
    messageText = new CMessageText();
  }
  windowShown = 0;
  messageText->SetLayout(kTextBoxX, kTextBoxY, kTextBoxW, kTextBoxH);
  messageText->SetFontSize(kMessageFontSize);
  messageText->SetOrigin(38, 76);
  messageText->SetSpacing(0, 14);
  messageText->SetLimits(24, 3);
  messageText->Show(0);
  windowButton = -1;
  // windowButton is already -1 here, so without this flag the next SetWindowButtonState(-1) would
  // return before setting the button images.
  buttonRefresh = 1;
  indicatorShown = 0;
}

// Frees the text engine but leaves the sprites in their slots. The null pointer is what makes the
// next show, message or wait build the window again.
void CGame::FreeMessageWindow() {
  delete messageText;
  messageText = nullptr;
  windowShown = 0;
  indicatorShown = 0;
}

// Acts only when both the engine's shown flag and windowShown differ from the wanted state;
// otherwise it just invalidates the area and clears the reader's hiding.
std::uint32_t CGame::ShowMessageWindow(std::uint32_t show) {
  if (messageText == nullptr) BuildMessageWindow();
  InvalidateVirtualRect(kTextBoxX, kTextBoxY, kTextBoxW, kTextBoxH);
  const std::uint32_t wanted = show != 0 ? 1 : 0;
  if (messageText->shown != wanted) {
    if (wanted != 0 && windowShown == 0) {
      messageText->Show(1);
      // The range runs two slots past the table's nine sprites, and slots in it may be empty,
      // hence the null test.
      for (int slot = 500; slot <= 510; ++slot) {
        if (sprites[slot] != nullptr) sprites[slot]->SetVisible(1);
      }
      windowShown = 1;
    } else if (wanted == 0 && windowShown != 0) {
      messageText->Show(0);
      for (int slot = 500; slot <= 510; ++slot) {
        if (sprites[slot] != nullptr) sprites[slot]->SetVisible(0);
      }
      windowShown = 0;
    }
  }
  // Cleared on hiding too, so code that hides the window for the reader must set the flag after
  // this call, not before.
  messageText->hiddenByReader = 0;
  return 1;
}

// Puts the pen and column back to the line start as well as clearing, so that the next text does
// not begin where the old one ended.
void CGame::EmptyMessageText() {
  if (messageText != nullptr) {
    messageText->penX = messageText->lineStartX;
    messageText->penY = messageText->lineStartY;
    messageText->column = 0;
    messageText->Clear();
  }
  InvalidateVirtualRect(kTextBoxX, kTextBoxY, kTextBoxW, kTextBoxH);
}

// Centres the name around x 128, counting two bytes as one character 28 wide: a 4-byte name starts
// at 128 - 2 * 14 = 100. The engine must exist, and instant stays set on return, so the callers
// reset it.
void CGame::LayOutNameLine(const char* text) {
  const int length = static_cast<int>(std::strlen(text));
  messageText->SetFontSize(kMessageFontSize);
  messageText->SetOrigin(128 - (length / 2) * 14, CMessageText::kNameLineOffsetY);
  messageText->instant = 1;
  messageText->textColour = kNameColour;
  messageText->SetText(text);
  messageText->startClock = GetClock();
  messageText->Layout(&settings, &input, regions, 100, 0);
}

std::uint32_t CGame::ShowNameLine(const char* name) {
  if (messageText == nullptr) BuildMessageWindow();
  CopyBounded(g_nameBuffer, sizeof g_nameBuffer, name);
  LayOutNameLine(g_nameBuffer);
  messageText->instant = 0;
  // Kept for ShowMessage, which copies it into choice.lastName; WaitText empties it when the page
  // is left.
  CopyBounded(nameLine, sizeof nameLine, name);
  return 1;
}

// Called again on later frames of the same instruction: the first frame prepares the text, and
// each call advances the layout. The result is 1 once Layout reports a nonzero value.
std::uint32_t CGame::ShowMessage(const char* storedText) {
  if (messageText == nullptr) BuildMessageWindow();
  voicePlaying = mixer != nullptr && mixer->GetPositionMs(kChannelVoice) >= 0 ? 1 : 0;
  // When only read messages may be skipped, an unread one switches the skip lock off before its
  // layout starts.
  if (settings.READ_SKIP != 0 && IsMessageRead(scriptName, messageNo) == 0) {
    settings.skipLockActive = 0;
  }
  if (framesOnOp == 0) {
    // The snapshot comes before lastMessage and lastName are replaced; moved further down, it
    // would be built with the new texts already in place.
    BuildSaveSnapshot();
    DecodeScriptText(g_messageBuffer, sizeof g_messageBuffer, storedText, true);
    // Remembered so that RunChoice can show the message again beside the choices, after WaitText
    // has emptied the window.
    CopyBounded(choice.lastMessage, sizeof choice.lastMessage, g_messageBuffer);
    CopyBounded(choice.lastName, sizeof choice.lastName, nameLine);
    messageText->SetOrigin(38, 76);
    messageText->SetFontSize(kMessageFontSize);
    messageText->textColour = kTextColour;
    messageText->SetText(g_messageBuffer);
    messageText->startClock = GetClock();
    // Auto mode measures its delay from here; WaitText moves the clock forward while a voice
    // plays.
    autoClock = GetClock();
    voiceHeard = 0;
  }
  return messageText->Layout(&settings, &input, regions, 100, 0) != 0 ? 1 : 0;
}

// Shows first as a name line and second as the message, both at once: instant is still set from
// LayOutNameLine during the second layout and is reset afterwards. A zero flag empties the text
// instead.
std::uint32_t CGame::ShowTwoLineCaption(std::uint32_t flag, const char* first, const char* second) {
  if (messageText == nullptr) BuildMessageWindow();
  if (flag == 0) {
    EmptyMessageText();
    return 1;
  }
  CopyBounded(g_captionFirst, sizeof g_captionFirst, first);
  CopyBounded(g_captionSecond, sizeof g_captionSecond, second);
  LayOutNameLine(g_captionFirst);
  messageText->SetOrigin(38, 76);
  messageText->SetFontSize(kMessageFontSize);
  messageText->textColour = kTextColour;
  messageText->SetText(g_captionSecond);
  messageText->startClock = GetClock();
  const int result = messageText->Layout(&settings, &input, regions, 100, 0);
  messageText->instant = 0;
  return result != 0 ? 1 : 0;
}

// n is -1 for no highlight, 0 for the hide box and 1-4 for the side buttons. The images of the
// other buttons are set back to their plain look in the same pass.
void CGame::SetWindowButtonState(std::int32_t n) {
  if (n == windowButton && buttonRefresh == 0) return;
  if (CSprite* hideBox = SpriteAt(508)) {
    hideBox->SetImage(kSlotWindowImage, n == 0 ? kHideBoxHighlightX : 747, 261, 18, 18);
  }
  for (int button = 1; button <= 4; ++button) {
    const WindowSpriteDef& def = kWindowSprites[button + 1];
    if (CSprite* sprite = SpriteAt(def.slot)) {
      // For example, button 2 is cut from y 36 normally and from 36 + 128 = 164 when highlighted.
      sprite->SetImage(kSlotWindowImage, def.sx, def.sy + (n == button ? kHighlightOffsetY : 0),
                       def.sw, def.sh);
    }
  }
  DeleteSprite(kSlotButtonLabel, 1);
  if (n >= 1 && n <= 4) {
    // The labels are stacked 24 apart in the sheet, so button 3 takes its label from y 415 + 48 =
    // 463.
    CreateSprite(kSlotButtonLabel, kSlotWindowImage, 481, 415 + 24 * (n - 1), 152, 24, 648, 386, 0,
                 0, 3);
    if (windowShown == 0) sprites[kSlotButtonLabel]->SetVisible(0);
  }
  windowButton = n;
  buttonRefresh = 0;
}

// indicatorShown says that the sprite exists, not that it is visible: a hidden window or the
// backlog view can hide it while the flag stays 1. The flag also keeps repeated calls from
// creating it twice.
void CGame::SetWaitIndicator(std::uint32_t on) {
  if (on != 0) {
    if (indicatorShown != 0) return;
    CreateSprite(kSlotWaitIndicator, kSlotWindowImage, 482, 378, 36, 36, 670, 540, 0, 0, 2);
    CSprite* sprite = sprites[kSlotWaitIndicator];
    // Seven cels lie side by side, 36 apart, from x 482 to 698. Each leads to the next and the
    // last back to cel 0, so the animation loops.
    for (int k = 0; k < 7; ++k) {
      sprite->SetCel(k, k == 6 ? 0 : k + 1, kIndicatorCelMs, kSlotWindowImage, 482 + 36 * k, 378,
                     36, 36, 0, 0, k == 0 ? 1 : -1);
    }
    sprite->StartAnimation(1);
    if (windowShown == 0) sprite->SetVisible(0);
    indicatorShown = 1;
    return;
  }
  if (indicatorShown == 0) return;
  if (CSprite* sprite = SpriteAt(kSlotWaitIndicator)) sprite->StopAnimation();
  DeleteSprite(kSlotWaitIndicator, 1);
  indicatorShown = 0;
}

// Returns the button acted on, or -1 when none was and WaitText may go on with the input. It does
// nothing while the reader has hidden the window or is in the backlog.
std::int32_t CGame::HandleWindowButtons() {
  if (messageText == nullptr || messageText->hiddenByReader != 0 || messageText->backlogView != 0) {
    return -1;
  }
  std::int32_t candidate = windowButton;
  if (input.counters[kButtonDown] == 1) {
    input.counters[kButtonDown] = 0;
    // Down walks through the buttons and then to no highlight: -1, 0, 1, 2, 3, 4, -1.
    candidate = candidate >= 4 ? -1 : candidate + 1;
  }
  bool tapOnHighlighted = false;
  const bool tap = input.tapLatched != 0;
  if (tap) {
    // A tap overrides the key's choice. Outside the boxes it removes the highlight but stays
    // latched, so the text wait can use it to advance.
    candidate = -1;
    for (int button = 0; button <= 4; ++button) {
      const HitBox& box = kButtonHitBoxes[button];
      if (HitTestTap(box.x, box.y, box.w, box.h) != 0) {
        candidate = button;
        break;
      }
    }
    if (candidate != -1 && candidate != windowButton) {
      input.tapLatched = 0;  // the first tap only highlights
    } else if (candidate != -1) {
      tapOnHighlighted = true;
    }
  }
  if (candidate != windowButton && !tapOnHighlighted) SetWindowButtonState(candidate);
  // A tap that has just moved the highlight was consumed above, so it ends here; a second tap on
  // the same button gets through and activates it.
  if (input.tapLatched == 0 && input.counters[kButtonC] != 1 && input.counters[kButtonRight] != 1) {
    return -1;
  }
  if (windowButton == -1) return -1;  // the input stays for the text wait
  input.tapLatched = 0;
  input.counters[kButtonC] = 0;
  input.counters[kButtonRight] = 0;
  const std::int32_t button = windowButton;
  switch (button) {
    case 0:
      ShowMessageWindow(0);
      // Set after ShowMessageWindow, which clears this flag.
      messageText->hiddenByReader = 1;
      break;
    case 1:
      EnterQuickOption();
      break;
    case 2:
      popupMenu->SetMessageAuto(menu_id::kMessageAuto, &settings,
                                settings.MESSAGE_AUTO != 0 ? 0 : 1);
      break;
    case 3:
      settings.skipLockActive = settings.skipLockActive != 0 ? 0 : 1;
      break;
    case 4:
      if (QuickSave() == 0) ShowSaveFailure();
      break;
    default:
      break;
  }
  SetWindowButtonState(-1);
  return button;
}

// Runs once a frame and returns 1 only when the reader leaves the page. Until then one of three
// states handles the input: the page on view, the window hidden by the reader, or the backlog
// view.
std::uint32_t CGame::WaitText() {
  if (messageText == nullptr) BuildMessageWindow();
  CMessageText& text = *messageText;
  // The page's indicator exists before a side button can act on this first frame: the frame
  // that acts returns early, and leaving the backlog later only shows the indicator again.
  if (framesOnOp == 0) SetWaitIndicator(1);
  if (text.hiddenByReader == 0 && text.backlogView == 0) {
    voicePlaying = mixer != nullptr && mixer->GetPositionMs(kChannelVoice) >= 0 ? 1 : 0;
    // A frame in which a button acted ends here, so the same press cannot also advance the page.
    if (HandleWindowButtons() != -1) return 0;
  }
  const std::uint32_t now = GetClock();
  if (voicePlaying != 0) {
    // Restarting the clock on each frame with a voice makes the auto delay count from the end of
    // the voice, not from the start of the message.
    autoClock = now;
    voiceHeard = 1;
  }

  // Without READ_SKIP a message counts as read, so skipping is open for it.
  std::uint32_t read = 1;
  if (settings.READ_SKIP != 0) {
    read = IsMessageRead(scriptName, messageNo);
    if (read == 0) settings.skipLockActive = 0;
  }
  const bool hasPage = text.backlog.GetData(0, nullptr) != nullptr;
  auto openBacklog = [&]() {
    SetWindowButtonState(-1);
    // Index 0 is the page the view opens on; Up raises the index and Down lowers it.
    text.backlogIndex = 0;
    text.backlogView = 1;
    InvalidateVirtualRect(kTextBoxX, kTextBoxY, kTextBoxW, kTextBoxH);
    if (CSprite* indicator = SpriteAt(kSlotWaitIndicator)) indicator->SetVisible(0);
  };
  auto leaveBacklog = [&]() {
    text.backlogIndex = -1;
    text.backlogView = 0;
    InvalidateVirtualRect(kTextBoxX, kTextBoxY, kTextBoxW, kTextBoxH);
    if (CSprite* indicator = SpriteAt(kSlotWaitIndicator)) indicator->SetVisible(1);
  };
  auto hideWindow = [&]() {
    SetWindowButtonState(-1);
    ShowMessageWindow(0);
    text.hiddenByReader = 1;
  };

  // This shortcut waits until framesOnOp reaches 3, and needs at least one stored page.
  if (text.hiddenByReader == 0 && text.backlogView == 0 && settings.MES_LOG_START == 0 &&
      framesOnOp >= 3 && input.counters[kButtonUp] == 1 && hasPage) {
    openBacklog();
    input.counters[kButtonUp] = 0;
    return 0;
  }

  if (text.hiddenByReader == 0 && text.backlogView == 0) {
    if (read != 0 && (settings.skipLockActive != 0 || input.counters[kButtonLeft] != 0)) {
      // Skipping is turned into a fresh press of C, so it takes the same path as a real one and is
      // cleared with it below.
      input.counters[kButtonC] = 1;
    }
    const bool advanceInput =
        input.tapLatched != 0 || input.counters[kButtonC] == 1 || input.counters[kButtonRight] == 1;
    bool advance = false;
    if (!advanceInput) {
      if (settings.MESSAGE_AUTO != 0 && voicePlaying == 0) {
        // With VOICE_AUTOLOCK and a voice heard, the delay is 100 after the voice. Otherwise it
        // grows with the text: MESSAGE_AUTO_ONE 2, 30 cells and MESSAGE_AUTO_BASE 4 give (60 + 20
        // * 5) * 10 = 1600.
        const std::uint32_t delay = settings.VOICE_AUTOLOCK != 0 && voiceHeard != 0
                                        ? 100
                                        : (settings.MESSAGE_AUTO_ONE * text.cellCount +
                                           20 * (settings.MESSAGE_AUTO_BASE + 1)) *
                                              10;
        if (now - autoClock >= delay) advance = true;
      }
      if (!advance) {
        // Value 2 makes the start button hide the window and 3 makes it open the backlog. The
        // press is consumed even when there is no page to show.
        if ((settings.KEY_CEN_CTRL == 2 || settings.KEY_CEN_CTRL == 3) &&
            input.counters[kButtonStart] == 1) {
          input.counters[kButtonStart] = 0;
          if (settings.KEY_CEN_CTRL == 2) {
            hideWindow();
          } else if (hasPage) {
            openBacklog();
          }
        } else if (input.counters[kButtonA] == 1) {
          input.counters[kButtonA] = 0;
          hideWindow();
        }
        return 0;
      }
    } else {
      // Consumed so that the press which ends this page does not end the next one too.
      input.tapLatched = 0;
      input.counters[kButtonC] = 0;
      input.counters[kButtonRight] = 0;
    }
    // Advance: the page goes into the backlog and the window is emptied.
    text.backlog.Append(voiceName, text.cells, CMessageText::kPageBytes, text.cellCount);
    if (mixer != nullptr) {
      // Mode 0 stops the voice at once and mode 2 fades it out; with other values it plays on into
      // the next message.
      if (settings.VOICE_CUT_MODE == 0) {
        mixer->Stop(kChannelVoice);
      } else if (settings.VOICE_CUT_MODE == 2) {
        mixer->FadeOut(kChannelVoice, kVoiceFadeMs);
      }
    }
    // These must be cleared after the page is stored, since voiceName goes into the backlog with
    // it. Otherwise the next page could carry this page's name and voice.
    nameLine[0] = '\0';
    voiceName[0] = '\0';
    MarkMessageRead(scriptName, messageNo);
    SetWindowButtonState(-1);
    SetWaitIndicator(0);
    EmptyMessageText();
    return 1;
  }

  if (text.hiddenByReader != 0) {
    // Clears the inputs that can bring the window back, so that press does not also advance the
    // page or hide the window again.
    auto showAgain = [&]() {
      input.counters[kButtonRight] = 0;
      input.counters[kButtonC] = 0;
      input.counters[kButtonA] = 0;
      input.tapLatched = 0;
      text.hiddenByReader = 0;
      text.SetAllDirty(1);
      ShowMessageWindow(1);
    };
    const bool rightCOrTap =
        input.counters[kButtonRight] == 1 || input.counters[kButtonC] == 1 || input.tapLatched != 0;
    // With MES_LOG_START nonzero, A steps through the views: it hides the window, then shows it
    // with the backlog open, then closes the backlog. With zero it only hides and shows.
    if (settings.MES_LOG_START == 0) {
      if (rightCOrTap || input.counters[kButtonA] == 1) showAgain();
    } else if (rightCOrTap) {
      showAgain();
    } else if (input.counters[kButtonA] == 1) {
      showAgain();
      if (hasPage) openBacklog();
    }
    return 0;
  }

  // Backlog view.
  if (input.counters[kButtonUp] == 1) {
    // A null result marks the end of the stored pages, so the index stays on the last one found.
    if (text.backlog.GetData(text.backlogIndex + 1, nullptr) != nullptr) ++text.backlogIndex;
    InvalidateVirtualRect(kTextBoxX, kTextBoxY, kTextBoxW, kTextBoxH);
  } else if (input.counters[kButtonDown] == 1) {
    // Down on page 0 goes back to the current message.
    if (text.backlogIndex <= 0) {
      leaveBacklog();
    } else {
      --text.backlogIndex;
      InvalidateVirtualRect(kTextBoxX, kTextBoxY, kTextBoxW, kTextBoxH);
    }
  }
  input.counters[kButtonUp] = 0;
  input.counters[kButtonDown] = 0;
  // Down may have closed the view just above; the remaining inputs belong to the view.
  if (text.backlogView == 0) return 0;
  const bool cOrRight = input.counters[kButtonC] == 1 || input.counters[kButtonRight] == 1;
  // A tap outside the text area closes the view, unless C or Right was pressed in the same frame;
  // those replay the page's voice, as a tap inside does.
  if (input.tapLatched != 0 && !cOrRight &&
      HitTestTap(kBacklogAreaX, kBacklogAreaY, kBacklogAreaW, kBacklogAreaH) == 0) {
    input.tapLatched = 0;
    leaveBacklog();
    return 0;
  }
  if (input.tapLatched != 0 || cOrRight) {
    input.tapLatched = 0;
    input.counters[kButtonC] = 0;
    input.counters[kButtonRight] = 0;
    const char* pageVoice = text.backlog.GetName(text.backlogIndex, nullptr);
    if (pageVoice != nullptr) PlayVoice(pageVoice, 1);
    return 0;
  }
  if (input.counters[kButtonA] == 1 || input.counters[kButtonLeft] == 1) {
    // Consumed so that A does not hide the window, nor Left skip the message, through this same
    // press.
    input.counters[kButtonA] = 0;
    input.counters[kButtonLeft] = 0;
    leaveBacklog();
  }
  return 0;
}

// Waits n * 100 on the clock, so 5 means 500. The first frame only stores the start time, which
// makes even n = 0 take a second call.
std::uint32_t CGame::Wait(std::uint32_t n, std::uint32_t interruptible) {
  const std::uint32_t now = GetClock();
  if (framesOnOp == 0) {
    effectClock() = now;
    return 0;
  }
  // Waits of 256 and more, 25600 on the clock, can be interrupted whatever the script asks for.
  if (n >= 256) interruptible = 1;
  if (interruptible != 0 && (input.tapLatched != 0 || input.counters[kButtonC] == 1 ||
                             input.counters[kButtonRight] == 1 || settings.skipLockActive != 0 ||
                             input.counters[kButtonLeft] != 0)) {
    // The press is used up here, but the skip lock and a held Left remain and cut the following
    // interruptible waits short too.
    input.tapLatched = 0;
    input.counters[kButtonC] = 0;
    input.counters[kButtonRight] = 0;
    return 1;
  }
  return now - effectClock() >= n * 100 ? 1 : 0;
}

// The first frame builds the boxes and returns 0; later frames move the cursor until an entry is
// confirmed. The result 1 comes with choice.chosen set to the entry's index from 0 and
// choice.active cleared.
std::uint32_t CGame::RunChoice() {
  if (framesOnOp == 0) {
    // Box geometry for every count: 2 and 3 entries as the window was designed, 1 and 4 centred
    // the same way around the middle of the stage.
    choice.boxX = 160;
    choice.boxStep = 56;
    choice.reserved = 0;
    switch (choice.count) {
      case 1:
        choice.boxY = 252;
        break;
      case 2:
        choice.boxY = 224;
        break;
      case 3:
        choice.boxY = 180;
        break;
      default:
        choice.boxY = 140;
        break;
    }
    CreateBlankImage(kSlotChoiceTextImage, 800, 240);
    // Limits the loop to the entries that have storage, in case the count is larger.
    const std::uint32_t count = choice.count < kChoiceEntries ? choice.count : kChoiceEntries;
    for (std::uint32_t i = 0; i < count; ++i) {
      // With three entries the boxes start at y 180, 236 and 292.
      const int y = choice.boxY + choice.boxStep * static_cast<int>(i);
      // Entry i uses two slots, the box at base + 2i and its text at base + 2i + 1: entry 2 has
      // base + 4 and base + 5. The removal at the end relies on this numbering.
      CreateSprite(kSlotChoiceSpriteBase + 2 * i, kSlotWindowImage, 0, 378, 480, 40, choice.boxX, y,
                   0, 0, 12);
      sprites[kSlotChoiceSpriteBase + 2 * i]->SetAlpha(128);
      if (messageText != nullptr && images[kSlotChoiceTextImage] != nullptr) {
        messageText->DrawTextToImage(backBuffer, images[kSlotChoiceTextImage], choice.entryText[i],
                                     kMessageFontSize, 0, 0, kTextColour, 0,
                                     32 * static_cast<int>(i),
                                     static_cast<int>(TextSmoothingLevel(settings)) + 1,
                                     static_cast<int>(settings.MESSAGE_SADOW));
      }
      const int length = static_cast<int>(std::strlen(choice.entryText[i]));
      // The texts share one image, a strip 32 high for each entry. The width counts two bytes as
      // one character 28 wide, so 10 bytes give 140.
      CreateSprite(kSlotChoiceSpriteBase + 2 * i + 1, kSlotChoiceTextImage, 0,
                   32 * static_cast<int>(i), length / 2 * 28, 28, choice.boxX + 48, y + 6, 0, 0,
                   11);
    }
    ShowTwoLineCaption(1, choice.lastName, choice.lastMessage);
    choiceCursor = kNoEntry;
    choiceCursorShown = kNoEntry;
    return 0;
  }
  // A choice without entries can never be taken: it is refused, and the script goes on.
  if (choice.count == 0) {
    // With no entries the first frame made no box sprites, so the text image is what is left to
    // free.
    FreeImage(kSlotChoiceTextImage);
    choice.active = 0;
    choice.chosen = 0;
    return 1;
  }
  if (input.counters[kButtonA] == 1) {
    input.counters[kButtonA] = 0;
    EnterQuickOption();
    return 0;
  }
  const std::uint32_t count = choice.count < kChoiceEntries ? choice.count : kChoiceEntries;
  if (input.counters[kButtonUp] == 1) {
    input.counters[kButtonUp] = 0;
    // Wraps to the last entry. The cursor is unsigned, so 0 has to be caught before the
    // subtraction; with three entries Up goes from 0 to 2.
    choiceCursor = choiceCursor == kNoEntry || choiceCursor == 0 ? count - 1 : choiceCursor - 1;
  }
  if (input.counters[kButtonDown] == 1) {
    input.counters[kButtonDown] = 0;
    choiceCursor = choiceCursor == kNoEntry || choiceCursor + 1 >= count ? 0 : choiceCursor + 1;
  }
  if (input.tapLatched != 0) {
    // A tap replaces the cursor set by the keys, and one outside the boxes removes the highlight.
    choiceCursor = kNoEntry;
    for (std::uint32_t i = 0; i < count; ++i) {
      if (HitTestTap(choice.boxX, choice.boxY + choice.boxStep * static_cast<int>(i), 480, 40) !=
          0) {
        choiceCursor = i;
        break;
      }
    }
  }
  const bool changed = choiceCursor != choiceCursorShown;
  if (changed) {
    DeleteSprite(kSlotChoiceHighlight, 1);
    if (choiceCursor != kNoEntry) {
      CreateSprite(kSlotChoiceHighlight, kSlotWindowImage, 0, 458, 480, 40, choice.boxX,
                   choice.boxY + choice.boxStep * static_cast<int>(choiceCursor), 0, 0, 10);
    }
    choiceCursorShown = choiceCursor;
  }
  if (input.tapLatched == 0 && input.counters[kButtonC] != 1 && input.counters[kButtonRight] != 1) {
    return 0;
  }
  input.tapLatched = 0;
  input.counters[kButtonC] = 0;
  input.counters[kButtonRight] = 0;
  // A frame that moved the cursor cannot confirm it: the first tap on an entry highlights it and
  // the next one takes it. The input was already consumed, so it does not confirm on the following
  // frame either.
  if (changed || choiceCursor == kNoEntry) return 0;
  // Eight slots cover the box and text sprites of four entries.
  for (int slot = kSlotChoiceSpriteBase; slot <= kSlotChoiceSpriteBase + 7; ++slot) {
    DeleteSprite(slot, 1);
  }
  DeleteSprite(kSlotChoiceHighlight, 1);
  FreeImage(kSlotChoiceTextImage);
  choice.active = 0;
  choice.chosen = choiceCursor;
  EmptyMessageText();
  return 1;
}
