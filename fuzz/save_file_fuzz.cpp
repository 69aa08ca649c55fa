// Fuzz target of the save-file readers: the input is a save file. The snapshot reader that loads
// a game, the thumbnail checks, and the caption reader the menu uses (through a real file).
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/kernel/heap.h"
#include "player/game/save_slot_captions.h"
#include "player/game/save_snapshot.h"
#include "player/game/save_thumbnail.h"

namespace {

// The folder in the Windows form the caption reader takes, and its host form.
const std::string& HostFolder() {
  static const std::string folder = [] {
    const std::string path = "/tmp/kestrel_save_fuzz_" + std::to_string(::getpid());
    ::mkdir(path.c_str(), 0700);
    return path;
  }();
  return folder;
}

std::string WindowsFolder() {
  std::string text = HostFolder() + "/";
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x7FFFFFFF) return 0;
  const auto length = static_cast<std::uint32_t>(size);
  static CSaveSnapshot snapshot;
  if (DecodeSaveSnapshot(data, length, &snapshot) == SaveReadFailure::kNone) {
    // What the reader accepted must be written back to the same bytes.
    static std::uint8_t again[kSnapshotSize];
    EncodeSaveSnapshot(snapshot, again);
    for (std::uint32_t i = 0; i < kSnapshotSize; ++i) {
      if (again[i] != data[i] && !(i >= 25834 && i < 25836)) __builtin_trap();
    }
  }
  const std::uint32_t offset = size >= 8 ? data[4] | (data[5] << 8) | (data[6] << 16) |
                                               (static_cast<std::uint32_t>(data[7]) << 24)
                                         : 0;
  SaveThumbnailView view;
  if (CheckSaveThumbnail(data, length, offset, &view) == ThumbnailFailure::kNone) {
    std::uint16_t* pixels = DecodeSaveThumbnail(view);
    if (pixels != nullptr) LocalFree(pixels);
  }

  FILE* f = std::fopen((HostFolder() + "/save001.dat").c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  SaveSlotCaption caption{};
  ReadSaveSlotCaption(WindowsFolder().c_str(), 0, &caption, nullptr);
  if (caption.thumbnail != nullptr) LocalFree(caption.thumbnail);
  return 0;
}
