#include "player/system/popup_menu.h"

// Stand-in: nothing to show yet, so the menu refuses to open and the game keeps the button.
std::uint32_t CPopupMenu::Open(HWND) { return 0; }

void CPopupMenu::HandleInput(HWND, InputState*) {}
