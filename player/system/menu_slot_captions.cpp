// The save slots on the popup menu: the captions, thumbnails, enables and the newest slot's mark
// from the table the save side keeps (read from the save files at start-up, refreshed after
// every save).
#include "player/game/save_slot_captions.h"
#include "player/system/menu_tree.h"
#include "player/system/popup_menu.h"

void CPopupMenu::ShowSlotCaptions(const SaveSlotCaptions& table, const std::uint32_t* saveUsed,
                                  std::int32_t newestSave, const std::uint32_t* quickUsed,
                                  std::int32_t newestQuick) {
  if (table.menusUsable == 0) {
    SetEnabled(nullptr, 0, kMenuByIndex);
    SetEnabled(nullptr, 1, kMenuByIndex);
    return;
  }
  for (std::uint32_t k = 0; k < kMenuSaveSlotItems && k < kMenuSaveSlots; ++k) {
    const SaveSlotCaption& slot = table.save[k];
    for (const std::uint32_t id : {kFirstLoadCommand + k, kFirstSaveCommand + k}) {
      SetItemText(nullptr, id, slot.text);
      SetItemThumbnail(nullptr, id, slot.thumbnail, slot.thumbnailWidth, slot.thumbnailHeight);
    }
  }
  SetSaveSlotItems(kFirstLoadCommand, kFirstSaveCommand, saveUsed, newestSave);
  for (std::uint32_t k = 0; k < kMenuQuickSlotItems && k < kQuickSlots; ++k) {
    const SaveSlotCaption& slot = table.quick[k];
    SetItemText(nullptr, kFirstQuickLoadCommand + k, slot.text);
    SetItemThumbnail(nullptr, kFirstQuickLoadCommand + k, slot.thumbnail, slot.thumbnailWidth,
                     slot.thumbnailHeight);
  }
  SetQuickSlotItems(kFirstQuickLoadCommand, quickUsed, newestQuick);
}
