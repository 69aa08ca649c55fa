// The save slots on the popup menu. (Stand-in until save files exist: every slot reads as empty,
// so its load item is greyed and its save item shows the empty-slot caption.)
#include "player/system/menu_tree.h"
#include "player/system/popup_menu.h"

namespace {
// "---- 未定義 ----"
constexpr char kEmptySlot[] = "---- \x96\xA2\x92\xE8\x8B\x60 ----";
}  // namespace

void CPopupMenu::SetSaveSlotCaptions(std::uint32_t firstLoadId, std::uint32_t firstSaveId,
                                     const char*, std::uint32_t menusUsable,
                                     std::uint32_t* used, std::int32_t* newest) {
  *newest = -1;
  if (menusUsable == 0) {
    SetEnabled(nullptr, 0, kMenuByIndex);
    SetEnabled(nullptr, 1, kMenuByIndex);
    return;
  }
  for (std::uint32_t k = 0; k < kMenuSaveSlots; ++k) {
    used[k] = 0;
    for (const std::uint32_t id : {firstLoadId + k, firstSaveId + k}) {
      SetItemText(nullptr, id, kEmptySlot);
      SetItemIcon(nullptr, id, nullptr, 0);
      SetChecked(nullptr, id, 0);
    }
    SetEnabled(nullptr, firstLoadId + k, 0);
    SetEnabled(nullptr, firstSaveId + k, kMenuEnabled);
  }
}

void CPopupMenu::SetQuickSlotCaptions(std::uint32_t firstId, const char*, std::uint32_t* used,
                                      std::int32_t* newest) {
  *newest = -1;
  for (std::uint32_t k = 0; k < kMenuQuickSlots; ++k) {
    used[k] = 0;
    SetItemText(nullptr, firstId + k, kEmptySlot);
    SetItemIcon(nullptr, firstId + k, nullptr, 0);
    SetChecked(nullptr, firstId + k, 0);
    SetEnabled(nullptr, firstId + k, 0);
  }
}
