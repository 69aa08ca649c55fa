// Popup-menu commands. (Stand-in: the menu does not exist yet; commands are only noted.)
#include "player/system/main_app.h"

void CMainApp::OnCommand(std::uint32_t id, LPARAM, std::uint32_t) {
  ++commandCount;
  lastCommand = id;
}
