// Temporary stand-ins for the parts of the game that are not built yet: system.dat, the save
// snapshot, the read lists, quick save, the title screen and the other game screens, and the
// popup menu's auto-mode setter. They keep the scenario playable: the read lists live in memory
// for the session, the title starts the first scene, and every other screen returns at once to
// the mode it was entered from.
#include <set>
#include <string>
#include <utility>

#include "common/sjis_string.h"
#include "player/game/game.h"
#include "player/game/game_content.h"
#include "player/game/game_text.h"
#include "player/system/archive_reader.h"

struct CGame::ReadLists {
  std::set<std::string> names[2];
  std::set<std::pair<std::string, std::uint32_t>> messages;
};

namespace {

std::string Folded(const char* name) {
  std::string text = name != nullptr ? name : "";
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

void CGame::ClearReadLists() {
  delete lists_;
  lists_ = nullptr;
}

std::uint32_t CGame::WriteSystemData() {
  ++systemDataWrites;
  return 0;
}

std::uint32_t CGame::ReadSystemData() { return 0; }

void CGame::BuildSaveSnapshot() {
  snapshot.taken = 1;
  snapshot.pc = pc;
  snapshot.framesOnOp = framesOnOp;
  CopyBounded(snapshot.scriptName, sizeof snapshot.scriptName, scriptName);
}

void CGame::MarkMessageRead(const char* script, std::uint32_t number) {
  if (lists_ == nullptr) lists_ = new ReadLists();
  lists_->messages.emplace(Folded(script), number);
}

std::uint32_t CGame::IsMessageRead(const char* script, std::uint32_t number) const {
  if (lists_ == nullptr) return 0;
  return lists_->messages.count({Folded(script), number}) != 0 ? 1 : 0;
}

std::uint32_t CGame::AddNameToList(std::uint32_t list, const char* name) {
  if (list > 1) return 0;
  if (lists_ == nullptr) lists_ = new ReadLists();
  return lists_->names[list].insert(Folded(name)).second ? 0 : 1;
}

std::uint32_t CGame::IsNameInList(std::uint32_t list, const char* name) const {
  if (list > 1 || lists_ == nullptr) return 0;
  return lists_->names[list].count(Folded(name)) != 0 ? 1 : 0;
}

void CGame::QuickSave() {}

std::uint32_t CGame::SaveToSlot(std::uint32_t) { return 0; }

std::uint32_t CGame::LoadFromSlot(std::uint32_t) { return 0; }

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
