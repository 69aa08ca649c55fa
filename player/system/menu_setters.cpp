// The option setters: the one way a setting changes, from the menu's commands, from start-up and
// from the game's configuration screens. Each stores the value into its settings word and sets
// the check marks and enable flags of the items that show it. A check item is marked exactly when
// the value is non-zero; a radio group marks the one item that matches the value, and a value
// that matches none (a volume of 55 read from the file) leaves the whole group unmarked.
#include "player/system/menu_tree.h"
#include "player/system/popup_menu.h"
#include "player/system/settings.h"

// Every item of the group is rewritten, so the old mark goes without the caller having to know the
// earlier value. With 3 items from id 200 and a match of 1, id 201 gets the mark while 200 and 202
// lose theirs.
void CPopupMenu::MarkGroup(std::uint32_t firstId, std::uint32_t count, std::uint32_t match) {
  for (std::uint32_t k = 0; k < count; ++k) {
    SetChecked(nullptr, firstId + k, k == match ? kMenuChecked : 0);
  }
}

// With enable set, a greyed item becomes selectable again as well; without it the enable flag is
// left as it stands and only the mark changes.
void CPopupMenu::MarkCheck(std::uint32_t id, std::uint32_t value, bool enable) {
  if (enable) EnableItem(id);
  SetChecked(nullptr, id, value != 0 ? kMenuChecked : 0);
}

namespace {
// Item k of a volume group stands for 100 - 10 k percent; other values match no item.
std::uint32_t VolumeItem(std::uint32_t value) {
  // 70 gives item 3 and 100 gives item 0. A value of 0 gives 10, one past the ten items, so it
  // marks nothing. The range test comes first because 100 - value would wrap for anything above
  // 100.
  return value <= 100 && value % 10 == 0 ? (100 - value) / 10 : 0xFFFFFFFFu;
}
}  // namespace

void CPopupMenu::SetLinerMode(std::uint32_t firstId, SystemSettings* s, std::uint32_t value) {
  // The word keeps the value exactly as passed, while the mark only asks whether it is non-zero.
  // The on/off setters below work the same way.
  s->LINER_MODE = value;
  MarkCheck(firstId, value, true);
}

void CPopupMenu::SetManaFullCut(std::uint32_t firstId, SystemSettings* s, std::uint32_t value) {
  s->MANA_FULL_CUT = value;
  MarkCheck(firstId, value, true);
}

void CPopupMenu::SetCharVoiceUse(std::uint32_t firstId, SystemSettings* s,
                                 std::uint32_t character, std::uint32_t value) {
  // The bound is the 16 switches of the settings array, not the number of menu items, and it must
  // precede the store. A higher index drops the call without changing anything.
  if (character >= 16) return;
  s->CHAR_VOICE_USE[character] = value;
  // The 16th switch has no item.
  if (character < kMenuCharacters) MarkCheck(firstId + character, value, false);
}

void CPopupMenu::SetSaveMascotIcon(std::uint32_t firstId, SystemSettings* s,
                                   std::uint32_t value) {
  s->SAVE_MASCOT_ICON = value;
  // The value is the item's place in the list. One past the last item is still stored but leaves
  // the group unmarked.
  MarkGroup(firstId, kMenuCharacters, value);
}

void CPopupMenu::SetMascotVoice(std::uint32_t firstId, SystemSettings* s, std::uint32_t value) {
  s->MASCOT_VOICE = value;
  MarkGroup(firstId, kMenuCharacters, value);
}

void CPopupMenu::SetWindowOpacity(std::uint32_t firstId, SystemSettings* s,
                                  std::uint32_t value) {
  // Stored unreduced: a value above 10 stays in the word, and only the marking guards against it.
  s->WINDOW_TRANS = value;
  // Item "0%" stands for the opaque window (value 10).
  MarkGroup(firstId, 11, value <= 10 ? 10 - value : 0xFFFFFFFFu);
}

void CPopupMenu::SetTransparencyOn(std::uint32_t firstId, SystemSettings* s,
                                   std::uint32_t value) {
  // This is only the switch; the degree is kept apart in WINDOW_TRANS, so switching off and on
  // again does not lose it. The window itself changes when the caller runs ApplyWindowOpacity.
  s->transparencyOn = value;
  MarkCheck(firstId, value, true);
}

void CPopupMenu::SetTextCutMode(std::uint32_t firstId, SystemSettings* s, std::uint32_t value) {
  s->TEXT_CUT_MODE = value;
  MarkCheck(firstId, value, true);
}

void CPopupMenu::SetSacraMode(std::uint32_t firstId, SystemSettings* s, std::uint32_t value) {
  s->SACRA_MODE = value;
  MarkCheck(firstId, value, true);
}

void CPopupMenu::SetSoundQuality(std::uint32_t firstId, SystemSettings* s, std::uint32_t value) {
  // Reduced before the store so that word and mark agree: a 2 is kept as 0 and marks the first
  // item.
  if (value >= 2) value = 0;
  s->SAOUND_QUALITY = value;
  MarkGroup(firstId, 2, value);
}

void CPopupMenu::SetOggUseLevel(std::uint32_t firstId, SystemSettings* s, std::uint32_t value) {
  // Falls back to 0, the MP3-first item. The mixer is not told here; OnCommand passes the order on
  // itself.
  if (value >= 2) value = 0;
  s->OGG_USE_LEVEL = value;
  MarkGroup(firstId, 2, value);
}

void CPopupMenu::SetMessageFont(std::uint32_t firstId, SystemSettings* s,
                                std::uint32_t fontCount, std::uint32_t index) {
  // The index is kept even when no item stands for it, for instance while there is no font list.
  s->messageFontIndex = index;
  // The chosen font is greyed as well as marked: choosing it again would change nothing.
  for (std::uint32_t k = 0; k < fontCount && k < 15; ++k) {
    // Enabling the others on every pass is what makes the previously chosen font selectable again.
    SetEnabled(nullptr, firstId + k, k == index ? 0 : kMenuEnabled);
    SetChecked(nullptr, firstId + k, k == index ? kMenuChecked : 0);
  }
}

void CPopupMenu::SetVoiceCutMode(std::uint32_t firstId, SystemSettings* s, std::uint32_t value) {
  // Three modes exist, 0 to 2; a larger value becomes 0 before it is stored or marked.
  if (value > 2) value = 0;
  s->VOICE_CUT_MODE = value;
  MarkGroup(firstId, 3, value);
}

void CPopupMenu::SetVgaQuality(std::uint32_t firstId, SystemSettings* s, std::uint32_t value) {
  s->VGA_QUALITY = value;
  MarkCheck(firstId, value, true);
}

void CPopupMenu::SetEffectUse(std::uint32_t firstId, SystemSettings* s, std::uint32_t value) {
  s->EFFECT_USE = value;
  // The item's enable flag is left alone here, unlike for most of the switches.
  MarkCheck(firstId, value, false);
}

void CPopupMenu::SetMusicPlay(std::uint32_t firstId, SystemSettings* s, std::uint32_t value) {
  s->PCM = value;
  MarkCheck(firstId, value, true);
}

void CPopupMenu::SetVoicePlay(std::uint32_t firstId, SystemSettings* s, std::uint32_t value) {
  s->VOICE_PLAY = value;
  MarkCheck(firstId, value, true);
}

void CPopupMenu::SetSePlay(std::uint32_t firstId, SystemSettings* s, std::uint32_t value) {
  s->SE_PLAY = value;
  MarkCheck(firstId, value, true);
}

void CPopupMenu::SetMessageShadow(std::uint32_t firstId, SystemSettings* s,
                                  std::uint32_t value) {
  s->MESSAGE_SADOW = value;
  MarkCheck(firstId, value, true);
}

void CPopupMenu::SetMasterVol(std::uint32_t firstId, SystemSettings* s, std::uint32_t value) {
  // The word holds the percentage itself and VolumeItem derives the item from it, so 85 is kept as
  // 85 although no item shows it.
  s->MASTER_VOL = value;
  MarkGroup(firstId, 10, VolumeItem(value));
}

void CPopupMenu::SetMusicVol(std::uint32_t firstId, SystemSettings* s, std::uint32_t value) {
  s->MUSIC_VOL = value;
  MarkGroup(firstId, 10, VolumeItem(value));
}

void CPopupMenu::SetVoiceVol(std::uint32_t firstId, SystemSettings* s, std::uint32_t value) {
  s->VOICE_VOL = value;
  MarkGroup(firstId, 10, VolumeItem(value));
}

void CPopupMenu::SetSeVol(std::uint32_t firstId, SystemSettings* s, std::uint32_t value) {
  s->SE_VOL = value;
  MarkGroup(firstId, 10, VolumeItem(value));
}

void CPopupMenu::SetMovVol(std::uint32_t firstId, SystemSettings* s, std::uint32_t value) {
  // Applied to the output by the caller through ApplyVolume; a call to the setter alone changes
  // just the word and the marks.
  s->MOV_VOL = value;
  MarkGroup(firstId, 10, VolumeItem(value));
}

void CPopupMenu::SetDispFreeMode(std::uint32_t firstId, SystemSettings* s, std::uint32_t value) {
  s->DISP_FREE_MODE = value;
  // The value doubles as the item's offset, so the order of the three captions in the tree fixes
  // what each stored number means.
  MarkGroup(firstId, 3, value);
}

void CPopupMenu::SetManaVoiceCut(std::uint32_t firstId, SystemSettings* s, std::uint32_t value) {
  s->MANA_VOICE_CUT = value;
  MarkCheck(firstId, value, true);
}

void CPopupMenu::SetVoiceAutolock(std::uint32_t firstId, SystemSettings* s,
                                  std::uint32_t value) {
  s->VOICE_AUTOLOCK = value;
  MarkCheck(firstId, value, true);
}

void CPopupMenu::SetAntialias(std::uint32_t firstId, SystemSettings* s, std::uint32_t value) {
  s->textSmoothing = value;
  // The four levels run from 0, off, to 3, strong, in the order in which the tree adds them.
  MarkGroup(firstId, 4, value);
}

void CPopupMenu::SetMessageSpeed(std::uint32_t firstId, SystemSettings* s, std::uint32_t value) {
  // A level, not a time: 0 is the item captioned fastest and 9 the slowest.
  s->MESSAGE_SPEED = value;
  MarkGroup(firstId, 10, value);
}

void CPopupMenu::SetMessageAuto(std::uint32_t firstId, SystemSettings* s, std::uint32_t value) {
  s->MESSAGE_AUTO = value;
  MarkCheck(firstId, value, false);
}

void CPopupMenu::SetMessageAutoBase(std::uint32_t firstId, SystemSettings* s,
                                    std::uint32_t value) {
  // The word holds the step, not the milliseconds. Step k is captioned 200 (k + 1) ms, so 4 stands
  // for 1000 ms.
  s->MESSAGE_AUTO_BASE = value;
  MarkGroup(firstId, 10, value);
}

void CPopupMenu::SetMessageAutoOne(std::uint32_t firstId, SystemSettings* s,
                                   std::uint32_t value) {
  // Also a step, but this scale starts at nothing: step k is captioned 10 k ms, from 0 to 90.
  s->MESSAGE_AUTO_ONE = value;
  MarkGroup(firstId, 10, value);
}

void CPopupMenu::SetLockSkip(std::uint32_t firstId, SystemSettings* s, std::uint32_t value) {
  s->LOCK_SKIP = value;
  MarkCheck(firstId, value, true);
}

void CPopupMenu::SetDoubleClick(std::uint32_t firstId, SystemSettings* s, std::uint32_t value) {
  s->KET_DOUBLE_CLICK = value;
  MarkCheck(firstId, value, true);
}

void CPopupMenu::SetCenterKey(std::uint32_t firstId, SystemSettings* s, std::uint32_t value) {
  // 0 is the off item; 1 to 5 follow the order of the action captions in the tree.
  s->KEY_CEN_CTRL = value;
  MarkGroup(firstId, 6, value);
}

void CPopupMenu::SetCursorMode(std::uint32_t firstId, SystemSettings* s, std::uint32_t value) {
  s->KET_CUR_MODE = value;
  MarkGroup(firstId, 5, value);
}

void CPopupMenu::SetMesLogStart(std::uint32_t firstId, SystemSettings* s, std::uint32_t value) {
  // Only 0 and 1 have an item, so anything larger becomes 0, the start by cursor.
  if (value > 1) value = 0;
  s->MES_LOG_START = value;
  MarkGroup(firstId, 2, value);
}

void CPopupMenu::SetReadSkip(std::uint32_t firstId, SystemSettings* s, std::uint32_t value) {
  s->READ_SKIP = value;
  MarkCheck(firstId, value, true);
}

void CPopupMenu::EnableSaveLoad(SystemSettings*, std::uint32_t* saveAllowedOut,
                                std::uint32_t menusUsable, std::uint32_t saveAllowed) {
  // Items 0 and 1 of the top level: "ﾛｰﾄﾞ" and "ｾｰﾌﾞ".
  if (menusUsable == 0) {
    SetEnabled(nullptr, 0, kMenuByIndex);
    SetEnabled(nullptr, 1, kMenuByIndex);
    return;
  }
  // kMenuByIndex makes the second argument a position instead of a command id, since a submenu has
  // no id of its own. This relies on BuildMenuTree adding load and save first.
  SetEnabled(nullptr, 0, kMenuByIndex | kMenuEnabled);
  // Loading is open whenever the menus are usable, while saving also needs the game's permission.
  SetEnabled(nullptr, 1, kMenuByIndex | (saveAllowed != 0 ? kMenuEnabled : 0));
  if (saveAllowedOut != nullptr) *saveAllowedOut = saveAllowed;
}

void CPopupMenu::SetSaveSlotItems(std::uint32_t firstLoadId, std::uint32_t firstSaveId,
                                  const std::uint32_t* used, std::int32_t newest) {
  // The used array must hold kMenuSaveSlotItems entries, one for each slot.
  for (std::uint32_t k = 0; k < kMenuSaveSlotItems; ++k) {
    // A negative number means that no slot is the newest, so no item is marked.
    const bool isNewest = newest >= 0 && static_cast<std::uint32_t>(newest) == k;
    SetEnabled(nullptr, firstLoadId + k, used[k] != 0 ? kMenuEnabled : 0);
    SetChecked(nullptr, firstLoadId + k, isNewest ? kMenuChecked : 0);
    // The save item stays enabled for an empty slot as well, because a save may go there; only
    // loading needs a used slot.
    SetEnabled(nullptr, firstSaveId + k, kMenuEnabled);
    SetChecked(nullptr, firstSaveId + k, isNewest ? kMenuChecked : 0);
  }
}

void CPopupMenu::SetQuickSlotItems(std::uint32_t firstId, const std::uint32_t* used,
                                   std::int32_t latest) {
  for (std::uint32_t k = 0; k < kMenuQuickSlotItems; ++k) {
    const bool isLatest = latest >= 0 && static_cast<std::uint32_t>(latest) == k;
    // Quick slots have load items only, so an unused slot is simply greyed and there is no save
    // side to keep in step.
    SetEnabled(nullptr, firstId + k, used[k] != 0 ? kMenuEnabled : 0);
    SetChecked(nullptr, firstId + k, isLatest ? kMenuChecked : 0);
  }
}
