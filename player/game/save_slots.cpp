// Saving the running game into a slot, the quick slots taken in turn, and loading a slot back.
// A save is built whole in memory (snapshot and thumbnail) and written once through a temporary
// file, so a failed write leaves the slot's old save whole. A load checks the file and the
// script it names before anything of the running game is torn down.
#include <cstring>
#include <string>

#include "common/file_replace.h"
#include "common/file_routines.h"
#include "common/format_string.h"
#include "common/sjis_string.h"
#include "platform/ce/coredll_system.h"
#include "platform/kernel/heap.h"
#include "player/game/game.h"
#include "player/game/game_content.h"
#include "player/game/game_text.h"
#include "player/game/save_slot_captions.h"
#include "player/game/save_snapshot.h"
#include "player/game/save_thumbnail.h"
#include "player/game/script_opcodes.h"
#include "player/game/script_reader.h"
#include "player/graphics/back_buffer.h"
#include "player/graphics/image.h"
#include "player/graphics/message_text.h"
#include "player/graphics/region_list.h"
#include "player/graphics/rule_transition.h"
#include "player/sound/sound_mixer.h"
#include "player/system/archive_reader.h"
#include "player/system/display.h"
#include "player/system/ini_file.h"
#include "player/system/popup_menu.h"
#include "player/system/settings.h"

namespace {

constexpr std::int32_t kVirtualWidth = 800;
constexpr std::int32_t kVirtualHeight = 600;
constexpr std::int32_t kLastQuickSlot = kFirstQuickSlot + kQuickSlots - 1;
constexpr std::size_t kSavePathSize = kSystemPathSize + 16;
// The caption's texts (Shift-JIS): "-%d月%d日[%s]-", "-プロローグ[%s]-", "-エピローグ[%s]-",
// "-？月？日[%s]-" and, on narrow screens, "-%s-".
constexpr char kCaptionDated[] = "-%d\x8C\x8E%d\x93\xFA[%s]-";
constexpr char kCaptionPrologue[] = "-\x83\x76\x83\x8D\x83\x8D\x81\x5B\x83\x4F[%s]-";
constexpr char kCaptionEpilogue[] = "-\x83\x47\x83\x73\x83\x8D\x81\x5B\x83\x4F[%s]-";
constexpr char kCaptionUndated[] = "-\x81\x48\x8C\x8E\x81\x48\x93\xFA[%s]-";
constexpr char kCaptionNarrow[] = "-%s-";
constexpr std::uint32_t kWideScreen = 640;

bool IsSlot(std::int32_t slot) {
  return (slot >= 0 && slot < kSaveSlotCount) ||
         (slot >= kFirstQuickSlot && slot <= kLastQuickSlot);
}

void SlotPath(char* out, const char* saveFolder, std::int32_t slot) {
  char name[16];
  SaveSlotFileName(name, sizeof name, slot);
  CopyBounded(out, kSavePathSize, saveFolder);
  AppendBounded(out, kSavePathSize, name);
}

// The slot table's check of a save file: the loader's own.
SaveReadFailure CheckSaveForTable(const void* context, const std::uint8_t* file,
                                  std::uint32_t size) {
  auto* loaded = new CSaveSnapshot();
  const SaveReadFailure failure =
      static_cast<const CGame*>(context)->CheckSaveFile(file, size, loaded);
  delete loaded;
  return failure;
}

}  // namespace

void CGame::BuildSaveSnapshot() {
  std::memcpy(snapshot.magic, kSnapshotMagic, sizeof snapshot.magic);
  snapshot.size = kSnapshotSize;
  char title[kSnapshotCaptionSize];
  std::int32_t month = 0, day = 0;
  FindSceneTitle(scriptName, title, &month, &day);
  if (GetScreenWidth() < kWideScreen) {
    FormatString(snapshot.caption, kCaptionNarrow, title);
  } else if (month != 0) {
    FormatString(snapshot.caption, kCaptionDated, month, day, title);
  } else if (day == 1) {
    FormatString(snapshot.caption, kCaptionPrologue, title);
  } else if (day == 2) {
    FormatString(snapshot.caption, kCaptionEpilogue, title);
  } else {
    FormatString(snapshot.caption, kCaptionUndated, title);
  }
  std::memcpy(snapshot.scriptName, scriptName, sizeof snapshot.scriptName);
  std::memcpy(snapshot.voiceName, voiceName, sizeof snapshot.voiceName);
  std::memcpy(snapshot.nameLine, nameLine, sizeof snapshot.nameLine);
  // The stored names are always terminated, whatever the live fields hold.
  snapshot.scriptName[sizeof snapshot.scriptName - 1] = '\0';
  snapshot.voiceName[sizeof snapshot.voiceName - 1] = '\0';
  snapshot.nameLine[sizeof snapshot.nameLine - 1] = '\0';
  std::memcpy(snapshot.variables, variables, sizeof snapshot.variables);
  snapshot.bgmNo = bgmNo;
  snapshot.bgmLoop = bgmLoop;
  snapshot.seNo = seNo;
  snapshot.seLoop = seLoop;
  std::memcpy(snapshot.characters, characters, sizeof snapshot.characters);
  snapshot.eventPicture = eventPicture;
  snapshot.choice = choice;
  snapshot.weatherType = weatherType;
  snapshot.weatherDensity = weatherDensity;
  snapshot.condition = condition;
  snapshot.windowShown = windowShown;
  snapshot.pc = pc;
  snapshot.framesOnOp = framesOnOp;
  snapshot.dateCode = dateCode;
  snapshot.messageNo = messageNo;
  snapshot.indicatorShown = indicatorShown;
}

std::uint32_t CGame::SaveToSlot(std::int32_t slot) {
  lastSaveFailure = SaveReadFailure::kNone;
  if (!IsSlot(slot)) {
    lastSaveFailure = SaveReadFailure::kBadSlot;
    return 0;
  }
  if (std::memcmp(snapshot.magic, kSnapshotMagic, sizeof kSnapshotMagic) != 0) {
    // Nothing was shown yet: such a save could never be loaded.
    lastSaveFailure = SaveReadFailure::kNoSnapshot;
    return 0;
  }
  SYSTEMTIME now{};
  GetLocalTime(&now);
  FormatString(snapshot.date, "%z4-%z2-%z2 %z2:%z2:%z2", static_cast<std::uint32_t>(now.wYear),
               static_cast<std::uint32_t>(now.wMonth), static_cast<std::uint32_t>(now.wDay),
               static_cast<std::uint32_t>(now.wHour), static_cast<std::uint32_t>(now.wMinute),
               static_cast<std::uint32_t>(now.wSecond));
  snapshot.icon = settings.SAVE_MASCOT_ICON;

  // The pending thumbnail (taken before a screen covered the game) stays pending.
  std::uint32_t thumbnailSize = pendingThumbnailSize;
  std::uint8_t* fresh = nullptr;
  const std::uint8_t* thumbnail = pendingThumbnail;
  if (thumbnail == nullptr) {
    fresh = MakeSaveThumbnail(backBuffer, &thumbnailSize);
    thumbnail = fresh;
    if (thumbnail == nullptr) thumbnailSize = 0;
  }
  const std::uint32_t fileSize = kSnapshotSize + thumbnailSize;
  auto* file = static_cast<std::uint8_t*>(LocalAlloc(LMEM_FIXED, fileSize));
  char path[kSavePathSize];
  SlotPath(path, saveFolder, slot);
  std::uint32_t written = 0;
  std::string cause = "no memory to build it";
  if (file != nullptr) {
    EncodeSaveSnapshot(snapshot, file);
    if (thumbnailSize != 0) std::memcpy(file + kSnapshotSize, thumbnail, thumbnailSize);
    const std::string folderCause = MakeSaveFolder();
    cause = "the save folder could not be made (" + folderCause + ")";
    if (folderCause.empty()) {
      FileReplaceFailure failure = FileReplaceFailure::kNone;
      written = FileReplace(path, file, fileSize, &failure);
      cause = FileReplaceCause(failure, GetLastError());
    }
    LocalFree(file);
  }
  if (fresh != nullptr) LocalFree(fresh);
  if (written == 0) {
    // The game tells the user (ShowSaveFailure); the person at the host learns why.
    lastSaveFailure = SaveReadFailure::kWriteFailed;
    const std::string line = std::string(path) + " could not be saved: " + cause;
    OutputDebugStringW(SjisToWideTemp(line.c_str()));
    return 0;
  }

  const SaveFileCheck check = {CheckSaveForTable, this};
  if (slot < kMenuSaveSlots) {
    saveSlotUsed[slot] = 1;
    SetSaveSlotCaptions(&slotCaptions, kFirstLoadCommand, kFirstSaveCommand, saveFolder,
                        menusUsable, saveSlotUsed, &newestSaveSlot, &check);
  } else if (slot >= kFirstQuickSlot) {
    quickSlotUsed[slot - kFirstQuickSlot] = 1;
    SetQuickSlotCaptions(&slotCaptions, kFirstQuickLoadCommand, saveFolder, quickSlotUsed,
                         &quickSaveIndex, &check);
  }
  ShowSlotsOnMenu();
  // The save itself is safe on disk; a failure here is reported by WriteSystemData's own reason.
  WriteSystemData();
  return 1;
}

std::uint32_t CGame::QuickSave() {
  if (static_cast<std::uint32_t>(quickSaveIndex) > 2) return SaveToSlot(kFirstQuickSlot);
  const std::int32_t next = (quickSaveIndex + 1) % kQuickSlots;
  quickSaveIndex = next;
  return SaveToSlot(kFirstQuickSlot + next);
}

void CGame::ShowSaveFailure() {
  // Only a save that could not be written: one refused before (nothing shown yet, no such slot)
  // has never been a save the user was promised. The note lies over the game; elsewhere (a
  // screen of its own is open) the line on standard error is all there is.
  if (lastSaveFailure != SaveReadFailure::kWriteFailed || mode != MODE_SCRIPT) return;
  EnterYesNo(static_cast<std::uint32_t>(QuestionCode::kSaveFailed));
}

void CGame::RefreshSlotCaptions() {
  const SaveFileCheck check = {CheckSaveForTable, this};
  SetSaveSlotCaptions(&slotCaptions, kFirstLoadCommand, kFirstSaveCommand, saveFolder, menusUsable,
                      saveSlotUsed, &newestSaveSlot, &check);
  SetQuickSlotCaptions(&slotCaptions, kFirstQuickLoadCommand, saveFolder, quickSlotUsed,
                       &quickSaveIndex, &check);
  ShowSlotsOnMenu();
}

void CGame::ShowSlotsOnMenu() {
  if (popupMenu == nullptr) return;
  popupMenu->ShowSlotCaptions(slotCaptions, saveSlotUsed, newestSaveSlot, quickSlotUsed,
                              quickSaveIndex);
}

SaveReadFailure CGame::CheckSaveForLoad(std::int32_t slot, CSaveSnapshot* loaded) const {
  if (!IsSlot(slot)) return SaveReadFailure::kBadSlot;
  char path[kSavePathSize];
  SlotPath(path, saveFolder, slot);
  std::uint32_t size = 0;
  auto* file = static_cast<std::uint8_t*>(FileLoad(path, &size, 0));
  if (file == nullptr) return SaveReadFailure::kMissing;
  const SaveReadFailure failure = CheckSaveFile(file, size, loaded);
  LocalFree(file);
  return failure;
}

SaveReadFailure CGame::CheckSaveFile(const std::uint8_t* file, std::uint32_t size,
                                     CSaveSnapshot* loaded) const {
  const SaveReadFailure failure = DecodeSaveSnapshot(file, size, loaded);
  if (failure != SaveReadFailure::kNone) return failure;

  // Every picture the restore shows must be there: a missing one would end the game after the
  // running one was already torn down.
  char picture[kImageNameSize];
  if (loaded->eventPicture.name[0] != '\0') {
    EventPictureFile(picture, loaded->eventPicture.name);
    if (!PictureFound(picture)) return SaveReadFailure::kPictureMissing;
  }
  for (const CharacterRecord& record : loaded->characters) {
    if (record.used == 0) continue;
    for (const char* name : {record.characterName, record.faceName}) {
      if (name[0] == '\0' || std::strcmp(name, "-") == 0) continue;
      StagePictureFile(picture, name);
      if (!PictureFound(picture)) return SaveReadFailure::kPictureMissing;
    }
  }

  // The script must load and hold the saved position on one of its instructions, as LoadScript
  // and the interpreter will take them.
  if (graphicsArchive == nullptr || loaded->scriptName[0] == '\0') {
    return SaveReadFailure::kScriptMissing;
  }
  char member[64];
  ScriptMemberName(member, sizeof member, loaded->scriptName);
  std::uint32_t scriptSize = 0;
  std::uint8_t* script = graphicsArchive->Load(graphicsArchivePath, member, &scriptSize);
  if (script == nullptr) return SaveReadFailure::kScriptMissing;
  SaveReadFailure result = SaveReadFailure::kNone;
  const std::uint32_t headerSize = ScriptHeaderSize(script, scriptSize);
  if (headerSize == 0) {
    result = SaveReadFailure::kScriptMissing;
  } else if (loaded->pc >= scriptSize - headerSize) {
    result = SaveReadFailure::kPcOutsideScript;
  } else {
    const std::uint8_t* bytecode = script + headerSize;
    const std::uint32_t bytecodeSize = scriptSize - headerSize;
    std::uint32_t offset = 0;
    while (offset < loaded->pc) {
      const std::size_t length = ScriptOpLength(bytecode + offset, bytecodeSize - offset);
      if (length == 0) break;  // damaged before the saved position: it is never reached
      offset += static_cast<std::uint32_t>(length);
    }
    if (offset != loaded->pc) result = SaveReadFailure::kPcInsideInstruction;
  }
  LocalFree(script);
  return result;
}

bool CGame::PictureFound(const char* file) const {
  // The member name as the picture loader makes it: cut to the image name field, its extension
  // turned into ".rbp".
  constexpr char kRbp[] = ".rbp";
  char name[kImageNameSize];
  CopyBounded(name, kImageNameSize - 4, file);
  char* dot = StrFindLastChar(name, '.');
  if (dot == nullptr || StrEqualNoCase(dot, kRbp) == 0) {
    char* at = dot != nullptr ? dot : name + std::strlen(name);
    if (static_cast<std::size_t>(at - name) + sizeof kRbp > kImageNameSize) return false;
    std::memcpy(at, kRbp, sizeof kRbp);
  }
  const std::size_t folderLength = std::strlen(graphicsArchivePath);
  if (folderLength > 0 && graphicsArchivePath[folderLength - 1] == '\\') {
    // Pictures from a loose folder.
    char full[kSystemPathSize + kImageNameSize];
    CopyBounded(full, sizeof full, graphicsArchivePath);
    AppendBounded(full, sizeof full, name);
    return FileGetSize(full) >= 0;
  }
  return graphicsArchive != nullptr && graphicsArchive->Contains(graphicsArchivePath, name);
}

std::uint32_t CGame::LoadFromSlot(std::int32_t slot) {
  // Everything that can refuse the save is checked first: a refused load leaves the running game
  // (or the screen it was asked from) exactly as it was.
  auto* loaded = new CSaveSnapshot();
  lastSaveFailure = CheckSaveForLoad(slot, loaded);
  if (lastSaveFailure != SaveReadFailure::kNone) {
    delete loaded;
    return 0;
  }
  const std::uint32_t restored = RestoreSnapshot(*loaded);
  delete loaded;
  return restored;
}

std::uint32_t CGame::RestoreSnapshot(const CSaveSnapshot& saved) {
  if (&saved != &snapshot) snapshot = saved;

  if (backBuffer != nullptr && backBuffer->IsMoviePlaying() != 0) backBuffer->StopMovie();
  if (mixer != nullptr) mixer->StopAll();
  ReleaseAllSprites();
  FreeAllImages();
  delete ruleTransition;
  ruleTransition = nullptr;
  delete messageText;
  messageText = nullptr;
  windowShown = 0;
  indicatorShown = 0;
  StopWeather();

  std::memset(characters, 0, sizeof characters);
  std::memset(&eventPicture, 0, sizeof eventPicture);
  std::memset(&choice, 0, sizeof choice);
  std::memset(&background, 0, sizeof background);
  std::memset(&characterMove, 0, sizeof characterMove);
  std::memset(&eventMove, 0, sizeof eventMove);
  bgmNo = -1;
  bgmLoop = 0;
  seNo = -1;
  seLoop = 0;

  if (LoadScript(snapshot.scriptName) == 0) {
    // The script was there a moment ago; the game cannot go on without it.
    lastSaveFailure = SaveReadFailure::kScriptMissing;
    ResetToTitle();
    return 0;
  }
  pc = snapshot.pc;
  dateCode = snapshot.dateCode;
  condition = snapshot.condition;
  framesOnOp = 0;

  BuildMessageWindow();
  if (snapshot.windowShown != 0) ShowMessageWindow(1);
  if (snapshot.nameLine[0] != '\0') ShowNameLine(snapshot.nameLine);

  messageNo = snapshot.messageNo;
  indicatorShown = snapshot.indicatorShown;
  eventDimmed = 0;
  std::memcpy(variables, snapshot.variables, sizeof snapshot.variables);

  if (snapshot.eventPicture.name[0] != '\0') {
    ShowEventPicture(snapshot.eventPicture.name);
    if (snapshot.eventPicture.x != 0 || snapshot.eventPicture.y != 0) {
      MoveEventPicture(snapshot.eventPicture.x, snapshot.eventPicture.y, 1);
    }
  }

  for (int position = 0; position < kCharacterPositions; ++position) {
    const CharacterRecord& saved = snapshot.characters[position];
    CharacterRecord& record = characters[position];
    record.scale = saved.scale;
    record.baseX = saved.baseX;
    record.baseY = saved.baseY;
    record.offsetX = saved.offsetX;
    record.offsetY = saved.offsetY;
    if (saved.used != 0) {
      ShowCharacter(position, saved.characterName);
      if (saved.faceName[0] != '\0') ShowFace(position, saved.faceName);
    }
  }

  weatherType = 0;
  weatherDensity = 0;
  if (snapshot.weatherType == 0 || settings.SACRA_MODE == 0) {
    weatherType = snapshot.weatherType;
    weatherDensity = snapshot.weatherDensity;
  } else if (snapshot.weatherType == 1) {
    StartWeather(1, 32, 180, 256, snapshot.weatherDensity);
  } else if (snapshot.weatherType == 3) {
    StartWeather(3, 32, 150, 256, snapshot.weatherDensity);
  } else if (snapshot.weatherType >= 4 && snapshot.weatherType <= 6) {
    StartWeather(snapshot.weatherType, 32, 180, 256, snapshot.weatherDensity);
  }

  if (snapshot.bgmNo != -1) PlayBgm(static_cast<std::uint32_t>(snapshot.bgmNo));
  if (snapshot.seNo != -1 && snapshot.seLoop != 0) {
    PlaySe(static_cast<std::uint32_t>(snapshot.seNo), 1);
  }
  if (snapshot.voiceName[0] != '\0') {
    PlayVoice(snapshot.voiceName, 0);
  } else {
    voiceName[0] = '\0';
  }

  choice = snapshot.choice;
  std::memset(effectWords, 0, sizeof effectWords);

  if (regions != nullptr) regions->Clear();
  ResetLayerLists();
  InvalidateVirtualRect(0, 0, kVirtualWidth, kVirtualHeight);
  quakeX = 0;
  quakeY = 0;

  mode = MODE_SCRIPT;
  subState = 0;
  FreeSaveThumbnail();
  DimEventBackground();
  if (popupMenu != nullptr) popupMenu->EnableSaveLoad(&settings, &saveAllowed, menusUsable, 1);
  saveAllowed = 1;
  return 1;
}

void CGame::RemoveLeftoverTemporaries() {
  // Only the temporary names this player's own writes make (FileReplace's kFileReplaceSuffix beside
  // the saves, system.dat, kestrel.cfg and their damaged copies): a kill during a write leaves one,
  // and nothing else would ever remove it. The files themselves are never touched.
  auto removeTemporary = [](const char* folder, const char* name) {
    char path[kSavePathSize + 16];
    CopyBounded(path, sizeof path, folder);
    AppendBounded(path, sizeof path, name);
    FileReplaceRemoveTemporary(path);
  };
  if (saveFolder[0] != '\0') {
    char name[16];
    for (std::int32_t slot = 0; slot < kSaveSlotCount; ++slot) {
      SaveSlotFileName(name, sizeof name, slot);
      removeTemporary(saveFolder, name);
    }
    for (std::int32_t slot = kFirstQuickSlot; slot <= kLastQuickSlot; ++slot) {
      SaveSlotFileName(name, sizeof name, slot);
      removeTemporary(saveFolder, name);
    }
    removeTemporary(saveFolder, "system.dat");
    removeTemporary(saveFolder, "system.dat.bad");
  }
  char exeFolder[kSystemPathSize];
  GetExeFolder(exeFolder);
  removeTemporary(exeFolder, kSettingsFileName);
  char damagedSettings[sizeof kSettingsFileName + sizeof kIniDamagedSuffix];
  CopyBounded(damagedSettings, sizeof damagedSettings, kSettingsFileName);
  AppendBounded(damagedSettings, sizeof damagedSettings, kIniDamagedSuffix);
  removeTemporary(exeFolder, damagedSettings);
}

void CGame::CaptureSaveThumbnail() {
  FreeSaveThumbnail();
  pendingThumbnail = MakeSaveThumbnail(backBuffer, &pendingThumbnailSize);
  if (pendingThumbnail == nullptr) pendingThumbnailSize = 0;
}

void CGame::FreeSaveThumbnail() {
  if (pendingThumbnail != nullptr) LocalFree(pendingThumbnail);
  pendingThumbnail = nullptr;
  pendingThumbnailSize = 0;
}
