// The game's way into the popup menu's setters and its Save submenu: the screens change a
// setting only through here, so the menu's marks always follow.
#include "player/game/game.h"
#include "player/system/menu_tree.h"
#include "player/system/popup_menu.h"

// The menu receives the address of saveAllowed while it still holds the previous value, together
// with the new one. The member is updated afterwards, and also when there is no popup menu.
void CGame::EnableSaveLoad(std::uint32_t saveAllowedNow) {
  const std::uint32_t allowed = saveAllowedNow != 0 ? 1 : 0;
  if (popupMenu != nullptr) popupMenu->EnableSaveLoad(&settings, &saveAllowed, menusUsable, allowed);
  saveAllowed = allowed;
}

// Without a popup menu the call does nothing, so the setting is not passed on either. Commands
// outside the switch are ignored, and index matters for kMenuCharVoiceUse alone.
void CGame::SetMenuOption(std::uint32_t command, std::uint32_t index, std::uint32_t value) {
  CPopupMenu* menu = popupMenu;
  if (menu == nullptr) return;
  switch (command) {
    case kMenuEffectUse:
      menu->SetEffectUse(command, &settings, value);
      break;
    case kMenuMusicVol:
      menu->SetMusicVol(command, &settings, value);
      break;
    case kMenuVoiceVol:
      menu->SetVoiceVol(command, &settings, value);
      break;
    case kMenuSeVol:
      menu->SetSeVol(command, &settings, value);
      break;
    case kMenuTextCutMode:
      menu->SetTextCutMode(command, &settings, value);
      break;
    case kMenuTransparencyOn:
      menu->SetTransparencyOn(command, &settings, value);
      break;
    case kMenuWindowOpacity:
      menu->SetWindowOpacity(command, &settings, value);
      break;
    case kMenuMascotVoice:
      menu->SetMascotVoice(command, &settings, value);
      break;
    case kMenuSaveMascotIcon:
      menu->SetSaveMascotIcon(command, &settings, value);
      break;
    case kMenuCharVoiceUse:
      // Character indexes 0-15 are accepted; 16 and above are dropped before they reach the menu.
      if (index < 16) menu->SetCharVoiceUse(command, &settings, index, value);
      break;
    default:
      break;
  }
}
