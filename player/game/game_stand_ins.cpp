// Temporary stand-ins for the parts of the game that are not built yet: the gallery and the
// music mode go back to the title's extras page.
#include "player/game/game.h"

void CGame::RunScreenStandIn() {
  mode = MODE_TITLE;
  subState = static_cast<std::uint32_t>(TitleStep::kRebuild);
}
