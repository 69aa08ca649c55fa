// Temporary stand-ins for the parts of the game that are not built yet: the title screen and the
// other game screens. They keep the scenario playable: the title starts the first scene, and
// every other screen returns at once to the mode it was entered from.
#include "common/sjis_string.h"
#include "player/game/game.h"
#include "player/game/game_content.h"
#include "player/game/game_text.h"
#include "player/system/archive_reader.h"

void CGame::EnterQuickOption() {
  returnMode = mode;
  returnSubState = subState;
  mode = MODE_QUICK_OPTION;
  subState = 0;
}

void CGame::RunScreenStandIn() {
  // Back to where the screen was entered from; from anywhere else, back to the title.
  if (returnMode == MODE_SCRIPT && bytecode != nullptr) {
    mode = returnMode;
    subState = returnSubState;
  } else {
    ResetToTitle();
  }
  returnMode = MODE_TITLE;
  returnSubState = 0;
}

void CGame::RunTitle() {
  // The first title frame, or a press of C or a tap on the title after a return, starts the
  // first scene when the data set holds it.
  const bool start = subState == 0 || input.counters[kButtonC] == 1 || input.tapLatched != 0;
  if (!start) return;
  input.counters[kButtonC] = 0;
  input.tapLatched = 0;
  subState = 5;
  if (graphicsArchive == nullptr) return;
  char member[64];
  CopyBounded(member, sizeof member, "AdvData\\mes\\");
  AppendBounded(member, sizeof member, FirstSceneScript());
  AppendBounded(member, sizeof member, ".mes");
  std::uint32_t size = 0;
  std::uint8_t* probe = graphicsArchive->Load(graphicsArchivePath, member, &size);
  if (probe == nullptr) return;
  LocalFree(probe);
  ResetForReplay();
  LoadScript(FirstSceneScript());
}
