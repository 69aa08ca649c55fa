// The popup menu's commands, carried out when the loop dispatches the WM_COMMAND the menu posted
// after it closed. Settings change only through the menu's setters, so the marks follow.
#include "player/graphics/back_buffer.h"
#include "player/graphics/message_text.h"
#include "player/graphics/region_list.h"
#include "player/sound/sound_mixer.h"
#include "player/system/font_list.h"
#include "player/system/main_app.h"
#include "player/system/menu_tree.h"
#include "player/system/popup_menu.h"

namespace {

// k when id lies in the group of `count` items from `first`.
bool InGroup(std::uint32_t id, std::uint32_t first, std::uint32_t count, std::uint32_t* k) {
  // The range is half-open: with a first id of 200 and a count of 10, ids 200 to 209 pass as
  // offsets 0 to 9 and 210 fails. On failure the offset is left as it was, so a caller may read it
  // only after true.
  if (id < first || id >= first + count) return false;
  *k = id - first;
  return true;
}

// Any non-zero word counts as on, so a stored 2 becomes 0, and the next toggle gives 1.
std::uint32_t Toggled(std::uint32_t word) { return word == 0 ? 1 : 0; }

}  // namespace

void CMainApp::RedrawWholeScreen() {
  // Right and bottom of a RECT lie just outside the area, so the plain width and height cover the
  // last column and row too.
  RECT whole{0, 0, static_cast<LONG>(backBuffer->GetWidth()),
             static_cast<LONG>(backBuffer->GetHeight())};
  regions->AddRect(&whole, 1);
}

// The setting is flipped first, whether or not there is weather to act on. With type 0 the work
// ends there; otherwise the new value decides between stopping the particles and starting them
// again.
void CMainApp::SwitchWeather() {
  CPopupMenu* menu = popupMenu;
  menu->SetSacraMode(menu_id::kSacraMode, &settings, Toggled(settings.SACRA_MODE));
  // Taken before StopWeather or the zeroing below, because both paths need the type after
  // weatherType may have changed.
  const std::uint32_t type = weatherType;
  if (type == 0) return;
  // The setter has already stored the new value, so 0 here means the user has just switched the
  // weather off.
  if (settings.SACRA_MODE == 0) {
    // Off: the particles go, the type stays so that switching on knows what to restart.
    StopWeather();
    weatherType = type;
    return;
  }
  // On: the weather starts again with the density the game runs now. A type that cannot be
  // restarted stays as it is.
  const std::int32_t density = weatherDensity;
  // Types 1, 4, 5 and 6 restart with 180 as the third argument, type 3 with 150. Another type,
  // such as 2, reaches the default and keeps its weatherType.
  switch (type) {
    case 1:
    case 4:
    case 5:
    case 6:
      // The member is zeroed before StartWeather runs, so the call does not find the old type in
      // place; the type to start travels in the local copy.
      weatherType = 0;
      StartWeather(type, 32, 180, 256, density);
      break;
    case 3:
      weatherType = 0;
      StartWeather(3, 32, 150, 256, density);
      break;
    default:
      break;
  }
}

// The first branch that matches ends the chain, so the id groups must not overlap. A single id
// flips its word, while a group turns the offset k into the new value. The setters store and mark
// only; whatever makes a change take effect at once, such as ApplyVolume or a redraw, is called
// here.
void CMainApp::OnCommand(std::uint32_t id, LPARAM, std::uint32_t) {
  using namespace menu_id;  // NOLINT: the ids read as a table
  CPopupMenu* menu = popupMenu;
  SystemSettings* s = &settings;
  std::uint32_t k = 0;

  // An id that names no item of the tree changes nothing.
  if (menu->Item(id) == nullptr) return;

  if (id == kQuit) {
    // Movie and sound are stopped before the close is requested. PostMessageW only queues
    // WM_CLOSE, so this handler returns first and the loop delivers the message later.
    if (backBuffer->IsMoviePlaying() != 0) backBuffer->StopMovie();
    mixer->StopAll();
    PostMessageW(GetWindow(), WM_CLOSE, 0, 0);
  } else if (id == kTitle) {
    ResetToTitle();
  } else if (InGroup(id, kLoadSlot, kMenuSaveSlotItems, &k)) {
    // Slots count from 0 while the placeholder captions count from 1, so the item numbered 1 loads
    // slot 0.
    LoadFromSlot(k);
  } else if (InGroup(id, kSaveSlot, kMenuSaveSlotItems, &k)) {
    if (SaveToSlot(k) == 0) ShowSaveFailure();
  } else if (id == kEffectUse) {
    menu->SetEffectUse(id, s, Toggled(s->EFFECT_USE));
  } else if (InGroup(id, kAntialias, 4, &k)) {
    // Even the level already chosen redraws the screen.
    if (k != s->textSmoothing) menu->SetAntialias(kAntialias, s, k);
    RedrawWholeScreen();
  } else if (id == kReadSkip) {
    menu->SetReadSkip(id, s, Toggled(s->READ_SKIP));
  } else if (id == kVoicePlay) {
    menu->SetVoicePlay(id, s, Toggled(s->VOICE_PLAY));
  } else if (id == kMusicPlay) {
    menu->SetMusicPlay(id, s, Toggled(s->PCM));
  } else if (InGroup(id, kMusicVol, 10, &k)) {
    // Item k stands for 100 - 10 k percent: k 3 gives 70. With k at most 9 the lowest choice is
    // 10, so the unsigned subtraction cannot wrap.
    menu->SetMusicVol(kMusicVol, s, 100 - 10 * k);
    // The first argument picks the channel: 1 is music, 2 voice, 3 sound effects, 4 movies and 0
    // the master volume.
    ApplyVolume(1, 100 - 10 * k);
  } else if (InGroup(id, kVoiceVol, 10, &k)) {
    menu->SetVoiceVol(kVoiceVol, s, 100 - 10 * k);
    ApplyVolume(2, 100 - 10 * k);
  } else if (id == kVoiceAutolock) {
    menu->SetVoiceAutolock(id, s, Toggled(s->VOICE_AUTOLOCK));
  } else if (id == kSePlay) {
    menu->SetSePlay(id, s, Toggled(s->SE_PLAY));
  } else if (InGroup(id, kSeVol, 10, &k)) {
    menu->SetSeVol(kSeVol, s, 100 - 10 * k);
    ApplyVolume(3, 100 - 10 * k);
  } else if (InGroup(id, kCursorMode, 5, &k)) {
    if (k != s->KET_CUR_MODE) menu->SetCursorMode(kCursorMode, s, k);
    // The four direction latches are cleared even when the mode stays the same, so nothing latched
    // before the command carries over.
    input.latches[kLatchUp] = 0;
    input.latches[kLatchDown] = 0;
    input.latches[kLatchLeft] = 0;
    input.latches[kLatchRight] = 0;
  } else if (id == kMessageShadow) {
    menu->SetMessageShadow(id, s, Toggled(s->MESSAGE_SADOW));
    RedrawWholeScreen();
  } else if (InGroup(id, kMasterVol, 10, &k)) {
    menu->SetMasterVol(kMasterVol, s, 100 - 10 * k);
    ApplyVolume(0, 100 - 10 * k);
  } else if (InGroup(id, kMovVol, 10, &k)) {
    menu->SetMovVol(kMovVol, s, 100 - 10 * k);
    ApplyVolume(4, 100 - 10 * k);
  } else if (id == kLockSkip) {
    menu->SetLockSkip(id, s, Toggled(s->LOCK_SKIP));
  } else if (id == kDoubleClick) {
    menu->SetDoubleClick(id, s, Toggled(s->KET_DOUBLE_CLICK));
  } else if (InGroup(id, kDispFreeMode, 3, &k)) {
    if (k != s->DISP_FREE_MODE) menu->SetDispFreeMode(kDispFreeMode, s, k);
  } else if (InGroup(id, kCenterKey, 6, &k)) {
    if (k != s->KEY_CEN_CTRL) menu->SetCenterKey(kCenterKey, s, k);
  } else if (id == kManaVoiceCut) {
    menu->SetManaVoiceCut(id, s, Toggled(s->MANA_VOICE_CUT));
  } else if (InGroup(id, kMessageFont, 15, &k)) {
    // Without a font list the count is 0: the setter then stores the index but touches no item.
    const std::uint32_t count = fontList != nullptr ? fontList->GetCount() : 0;
    menu->SetMessageFont(kMessageFont, s, count, k);
    // Zero-filled so that the name stays empty when there is no font list, and the message font is
    // then left alone.
    char name[CFontList::kNameBytes] = {};
    if (fontList != nullptr) fontList->GetName(static_cast<int>(k), name);
    if (name[0] != '\0') MsgFontSetName(name);
  } else if (InGroup(id, kVoiceCutMode, 3, &k)) {
    menu->SetVoiceCutMode(kVoiceCutMode, s, k);
  } else if (id == kVgaQuality) {
    menu->SetVgaQuality(id, s, Toggled(s->VGA_QUALITY));
  } else if (id == kMessageAuto) {
    menu->SetMessageAuto(id, s, Toggled(s->MESSAGE_AUTO));
  } else if (InGroup(id, kMesLogStart, 2, &k)) {
    menu->SetMesLogStart(kMesLogStart, s, k);
  } else if (InGroup(id, kQuickLoad, kMenuQuickSlotItems, &k)) {
    // Quick slots share the numbering of LoadFromSlot from 500 on, so the third item loads slot
    // 502.
    LoadFromSlot(500 + k);
  } else if (InGroup(id, kMessageSpeed, 10, &k)) {
    menu->SetMessageSpeed(kMessageSpeed, s, k);
  } else if (InGroup(id, kMessageAutoBase, 10, &k)) {
    menu->SetMessageAutoBase(kMessageAutoBase, s, k);
  } else if (InGroup(id, kMessageAutoOne, 10, &k)) {
    menu->SetMessageAutoOne(kMessageAutoOne, s, k);
  } else if (InGroup(id, kSoundQuality, 2, &k)) {
    // Only the mark and the word: the output keeps its rate until the next start.
    menu->SetSoundQuality(kSoundQuality, s, k);
  } else if (InGroup(id, kOggUseLevel, 2, &k)) {
    mixer->SetDecoderOrder(k);
    menu->SetOggUseLevel(kOggUseLevel, s, k);
  } else if (id == kSacraMode) {
    SwitchWeather();
  } else if (id == kTextCutMode) {
    menu->SetTextCutMode(id, s, Toggled(s->TEXT_CUT_MODE));
  } else if (id == kTransparencyOn) {
    menu->SetTransparencyOn(id, s, Toggled(s->transparencyOn));
    ApplyWindowOpacity();
  } else if (InGroup(id, kWindowOpacity, 11, &k)) {
    // The captions give transparency and the word gives opacity: item 3, shown as 30%, stores 7,
    // and the setter turns 7 back into item 3.
    menu->SetWindowOpacity(kWindowOpacity, s, 10 - k);
    ApplyWindowOpacity();
  } else if (InGroup(id, kMascotVoice, kMenuCharacters, &k)) {
    menu->SetMascotVoice(kMascotVoice, s, k);
  } else if (InGroup(id, kSaveMascotIcon, kMenuCharacters, &k)) {
    menu->SetSaveMascotIcon(kSaveMascotIcon, s, k);
  } else if (id == kPause) {
    Suspend();
  } else if (InGroup(id, kCharVoiceUse, kMenuCharacters, &k)) {
    menu->SetCharVoiceUse(kCharVoiceUse, s, k, Toggled(s->CHAR_VOICE_USE[k]));
  } else if (id == kManaFullCut) {
    menu->SetManaFullCut(id, s, Toggled(s->MANA_FULL_CUT));
  } else if (id == kLinerMode) {
    menu->SetLinerMode(id, s, Toggled(s->LINER_MODE));
    // This area is given in virtual coordinates, 800 by 600, whereas RedrawWholeScreen takes the
    // size of the back buffer.
    InvalidateVirtualRect(0, 0, 800, 600);
  }
}
