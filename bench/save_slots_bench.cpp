// Saves on the headless handheld (640x480): saving one slot (the whole save as the menu makes it:
// thumbnail, file, captions re-read, system.dat), writing the slot's file alone, loading a slot
// back into the running game, and start-up's reading of every slot file (48 slots and 3 quick
// slots) plus a system.dat whose pools are full, with the bytes read.
//
//   cd build && bench/save_slots_bench      (the sample game's sources are found from there)
// Saving flushes each file to the disk; the time of a save is mostly the disk's flush time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/player_fixture.h"
#include "common/file_replace.h"
#include "converter/picture_conversion.h"
#include "converter/rlz_writer.h"
#include "platform/ce/coredll.h"
#include "platform/ce/device/audio_sink.h"
#include "platform/ce/device/testing.h"
#include "platform/kernel/heap.h"
#include "player/game/read_lists.h"
#include "player/game/save_slot_captions.h"
#include "player/game/save_snapshot.h"
#include "player/game/save_thumbnail.h"
#include "player/game/system_data.h"
#include "player/graphics/image.h"
#include "player/system/main_app.h"
#include "player/system/win_main.h"
#include "tools/mes/mes_assembler.h"
#include "tools/sample_scenario.h"

namespace {

namespace fs = std::filesystem;

// Two characters and falling weather over a room picture give the saves a running scene to
// capture. The script ends in wait_text, so the game stands at the message instead of running on
// to the end.
const char kScene[] = R"(bgm 0
event_picture "bg\\room"
character_pos 40 60 0
character_pos 460 60 1
character 0 hxe_mina
character 1 sxi_ren
weather 1 4
message_no 1
speaker "ミナ"
message "あいうえおかきくけこ"
wait_text
end
)";

// Swaps separators for host file calls: data\save becomes data/save. The player's own functions
// keep the backslash form, as BM_WriteSlotFileOnly shows.
fs::path HostPath(const char* windows) {
  std::string text = windows;
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

// A started player waiting at the scene's message.
class PlayerAtMessage {
 public:
  // The data set and KESTREL_PROGRAM_DIR must be in place before StartPlayer. Each later step runs
  // only while ok_ holds, and app_ stays null if the start fails.
  PlayerAtMessage() {
    folder_ = fs::temp_directory_path() / ("kestrel-save-bench-" + std::to_string(getpid()));
    fs::remove_all(folder_);
    ok_ = bench_player::WriteDataSet(folder_, kScene);
    setenv("KESTREL_PROGRAM_DIR", folder_.c_str(), 1);
    HostTestResetDevice(HostPanelKind::kPortrait480x640);
    AudioSelectSink("null");
    ok_ = ok_ && StartPlayer(GetModuleHandleW(nullptr), SW_SHOW, &session_);
    if (!ok_) return;
    app_ = session_.app;
    app_->subState = 5;
    app_->ResetForReplay();
    ok_ = app_->LoadScript("bench") == 1;
    // Runs frames until the instruction at pc is 7 and has been held for at least one frame. The
    // limit of 400 keeps a script that never gets there from hanging the benchmark.
    for (int i = 0; ok_ && i < 400 && !(app_->bytecode[app_->pc] == 7 && app_->framesOnOp > 0);
         ++i) {
      Frame();
    }
  }
  // The player is shut down before its folder is deleted, since it runs from the files there.
  // After a failed start session_.app may be null, and only the folder is removed.
  ~PlayerAtMessage() {
    if (session_.app != nullptr) ShutDownPlayer(&session_);
    fs::remove_all(folder_);
  }
  bool ok() const { return ok_; }
  CMainApp* app() const { return app_; }
  // One OnIdle call need not dispatch a frame, so it is repeated until dispatchCount moves. The
  // errorBits test ends the loop when an error would keep the count from changing.
  void Frame() {
    const std::uint32_t before = app_->dispatchCount;
    while (app_->dispatchCount == before && app_->errorBits == 0) app_->OnIdle();
  }

 private:
  fs::path folder_;
  PlayerSession session_;
  // Borrowed from session_, which ShutDownPlayer ends; not to be deleted here.
  CMainApp* app_ = nullptr;
  bool ok_ = false;
};

void BM_SaveToSlot(benchmark::State& state) {
  PlayerAtMessage player;
  if (!player.ok()) {
    state.SkipWithError("no player");
    return;
  }
  for (auto _ : state) {
    if (player.app()->SaveToSlot(4) != 1) state.SkipWithError("save failed");
  }
  // File names count from one while slots count from zero, so slot 4 is save005.dat.
  state.counters["file_bytes"] =
      static_cast<double>(fs::file_size(HostPath(player.app()->saveFolder) / "save005.dat"));
}
BENCHMARK(BM_SaveToSlot)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteSlotFileOnly(benchmark::State& state) {
  PlayerAtMessage player;
  if (!player.ok()) {
    state.SkipWithError("no player");
    return;
  }
  CGame& game = *player.app();
  const std::string path = std::string(game.saveFolder) + "save006.dat";
  std::vector<std::uint8_t> file;
  for (auto _ : state) {
    std::uint32_t size = 0;
    std::uint8_t* thumbnail = MakeSaveThumbnail(game.backBuffer, &size);
    // The file is the encoded snapshot in the first kSnapshotSize bytes with the thumbnail
    // straight after it. The vector lives outside the loop, so later passes can reuse its memory.
    file.resize(kSnapshotSize + size);
    EncodeSaveSnapshot(game.snapshot, file.data());
    std::memcpy(file.data() + kSnapshotSize, thumbnail, size);
    // MakeSaveThumbnail hands over a new buffer on each pass, so it is released inside the loop
    // once copied.
    LocalFree(thumbnail);
    FileReplace(path.c_str(), file.data(), static_cast<std::uint32_t>(file.size()));
  }
}
BENCHMARK(BM_WriteSlotFileOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadFromSlot(benchmark::State& state) {
  PlayerAtMessage player;
  // The slot has to be saved first, as the data set starts without save files; a failed save is
  // reported under the same message.
  if (!player.ok() || player.app()->SaveToSlot(4) != 1) {
    state.SkipWithError("no player");
    return;
  }
  for (auto _ : state) {
    if (player.app()->LoadFromSlot(4) != 1) state.SkipWithError("load failed");
  }
}
BENCHMARK(BM_LoadFromSlot)->Unit(benchmark::kMillisecond)->UseRealTime();

// Start-up's reads: system.dat with every pool full, then the caption, date and thumbnail of all
// 51 slot files. The files are made once; reads come from the page cache after the first pass.
void BM_StartUpReadsAllSlotsAndSystemData(benchmark::State& state) {
  const fs::path folder =
      fs::temp_directory_path() / ("kestrel-save-bench-slots-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  // The trailing separator matters because file names are appended directly to saveFolder.
  std::string windows = folder.string() + "/";
  for (char& c : windows) {
    if (c == '/') c = '\\';
  }
  auto game = std::make_unique<CGame>();
  std::snprintf(game->saveFolder, sizeof game->saveFolder, "%s", windows.c_str());
  // Every third name goes to list 1 and the others to list 0. The longest form, such as
  // scene_0003_ plus 52 letters, is 63 characters and fills name exactly with its terminator.
  for (std::uint32_t i = 0; i < kNameEntryCount; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "%s_%04u_%s", i % 3 == 0 ? "scene" : "ev", i,
                  "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz");
    game->AddNameToList(i % 3 == 0 ? 1 : 0, name);
  }
  for (std::uint32_t i = 0; i < kReadFlagsCount; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "scene_%04u_%s", i, "abcdefghijklmnopqrstuvwxyz");
    // Marks messages 0, 3, 6 and so on, leaving two unread between each pair.
    for (std::uint32_t n = 0; n < kReadMessageLimit; n += 3) game->MarkMessageRead(name, n);
  }
  if (game->WriteSystemData() != 1) {
    state.SkipWithError("system.dat not written");
    return;
  }
  // One real-sized save (640x480 thumbnail) copied into every slot.
  std::vector<std::uint16_t> screen(640 * 480);
  // The product wraps at 16 bits, so pixel 1772 gets 65564 - 65536 = 28, and the picture is a
  // varied pattern instead of one flat colour.
  for (std::size_t i = 0; i < screen.size(); ++i) screen[i] = static_cast<std::uint16_t>(i * 37);
  std::uint32_t thumbnailSize = 0;
  std::uint8_t* thumbnail = MakeBmpThumbnail(screen.data(), 640, 480, 128, 96, &thumbnailSize);
  auto snapshot = std::make_unique<CSaveSnapshot>();
  // Clears the object as raw bytes, so CSaveSnapshot must stay a plain structure. It has to come
  // before the fields below are filled in.
  std::memset(snapshot.get(), 0, sizeof *snapshot);
  std::memcpy(snapshot->magic, kSnapshotMagic, 4);
  snapshot->size = kSnapshotSize;
  std::snprintf(snapshot->date, sizeof snapshot->date, "2026-12-17 09:30:00");
  // The literal is split because a hex escape takes in every hex digit after it: joined up, the 5
  // would become part of \x8E.
  std::snprintf(snapshot->caption, sizeof snapshot->caption,
                "-4\x8C\x8E"
                "5\x93\xFA[x]-");
  std::vector<std::uint8_t> save(kSnapshotSize + thumbnailSize);
  EncodeSaveSnapshot(*snapshot, save.data());
  std::memcpy(save.data() + kSnapshotSize, thumbnail, thumbnailSize);
  LocalFree(thumbnail);
  std::vector<std::int32_t> slots;
  for (std::int32_t slot = 0; slot < kSaveSlotCount; ++slot) slots.push_back(slot);
  for (std::int32_t quick = 0; quick < kQuickSlots; ++quick)
    slots.push_back(kFirstQuickSlot + quick);
  for (std::int32_t slot : slots) {
    char name[16];
    SaveSlotFileName(name, sizeof name, slot);
    std::ofstream out(folder / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(save.data()),
              static_cast<std::streamsize>(save.size()));
  }

  std::uint64_t bytes = 0;
  SaveSlotCaption caption{};
  for (auto _ : state) {
    // The count restarts on each pass, so bytes_read describes one pass; SetBytesProcessed then
    // multiplies it by the iterations.
    bytes = fs::file_size(folder / "system.dat");
    if (game->ReadSystemData() != 1) state.SkipWithError("system.dat not read");
    for (std::int32_t slot : slots) {
      if (ReadSaveSlotCaption(game->saveFolder, slot, &caption, &bytes) != 1) {
        state.SkipWithError("slot not read");
      }
    }
  }
  // The same caption serves all slots, and the thumbnail it still holds after the last read is
  // released here.
  if (caption.thumbnail != nullptr) LocalFree(caption.thumbnail);
  state.counters["bytes_read"] = static_cast<double>(bytes);
  state.counters["system_dat_bytes"] = static_cast<double>(fs::file_size(folder / "system.dat"));
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
  fs::remove_all(folder);
}
BENCHMARK(BM_StartUpReadsAllSlotsAndSystemData)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
