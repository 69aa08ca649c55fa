// Temporary stand-ins for the parts of the game that are not built yet: the story menus and the
// extras screens. A new game starts the first scene, and the extras go back to the title.
#include "player/game/game.h"
#include "player/game/game_content.h"

void CGame::RunScreenStandIn() {
  // A new game starts the first scene; the extras go back to the title's menu.
  if (mode == MODE_STORY_MENU && graphicsArchive != nullptr) {
    ReleaseAllSprites();
    FreeAllImages();
    ResetForReplay();
    if (LoadScript(FirstSceneScript()) == 1) return;
  }
  mode = MODE_TITLE;
  subState = static_cast<std::uint32_t>(TitleStep::kRebuild);
}
