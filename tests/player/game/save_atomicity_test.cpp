// Saving killed at any moment: a child process saves over and over and is killed (SIGKILL) after
// a random delay, 200 times; every time the slot's file is a whole save, old or new, and
// system.dat reads whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/kernel/heap.h"
#include "player/game/game.h"
#include "player/game/read_lists.h"
#include "player/game/save_snapshot.h"
#include "player/game/save_thumbnail.h"
#include "player/game/system_data.h"
#include "player/graphics/image.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The saves go to a memory-backed folder when there is one: the kills test the rename, not the
// disk, and a flush there costs nothing, so 200 rounds take a few seconds.
fs::path SaveFolder() {
  std::error_code error;
  const fs::path base =
      fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
  const fs::path folder = base / ("kestrel-atomic-" + std::to_string(getpid()));
  fs::remove_all(folder, error);
  fs::create_directories(folder);
  return folder;
}

TEST(SaveAtomicity, KilledSavesLeaveOldOrNewWholeFiles) {
  const fs::path folder = SaveFolder();
  auto game = std::make_unique<CGame>();
  std::string windows = folder.string() + "/";
  for (char& c : windows) {
    if (c == '/') c = '\\';
  }
  std::snprintf(game->saveFolder, sizeof game->saveFolder, "%s", windows.c_str());
  std::snprintf(game->scriptName, sizeof game->scriptName, "sample_01");
  // A picture of the screen for the thumbnail, as the quick-option screen would have taken it.
  std::vector<std::uint16_t> screen(640 * 480);
  for (std::size_t i = 0; i < screen.size(); ++i) screen[i] = static_cast<std::uint16_t>(i * 37);
  game->pendingThumbnail =
      MakeBmpThumbnail(screen.data(), 640, 480, 128, 96, &game->pendingThumbnailSize);
  ASSERT_NE(game->pendingThumbnail, nullptr);
  // Enough names that system.dat is larger than one page.
  for (int i = 0; i < 2000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "picture_%d", i);
    game->AddNameToList(i % 2, name);
  }
  game->BuildSaveSnapshot();
  ASSERT_EQ(game->SaveToSlot(0), 1u);

  // A child's first save costs more than the parent's saves (it copies the pages it touches).
  // Three children time it; the kills are spread over one and a half of the quickest, so that
  // they fall in every step of a save and after it (at most 20 ms, to keep the test short on a
  // busy machine).
  std::uint32_t quickest = ~0u;
  for (int probe = 0; probe < 3; ++probe) {
    int timing[2];
    ASSERT_EQ(pipe(timing), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const auto start = std::chrono::steady_clock::now();
      game->SaveToSlot(0);
      const auto elapsed =
          static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                         std::chrono::steady_clock::now() - start)
                                         .count());
      _exit(write(timing[1], &elapsed, sizeof elapsed) == sizeof elapsed ? 0 : 1);
    }
    std::uint32_t elapsed = 0;
    const ssize_t got = read(timing[0], &elapsed, sizeof elapsed);
    close(timing[0]);
    close(timing[1]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof elapsed));
    quickest = std::min(quickest, elapsed);
  }
  // Kills fall anywhere within three saves' time, so that many land after a save finished even
  // when saves are slow (a sanitizer build on a busy machine).
  const std::uint32_t spread = std::min<std::uint32_t>(quickest * 3, 200000) + 1;
  auto lists = std::make_unique<CReadLists>();
  std::vector<std::int16_t> globals(kGlobalVariableCount);

  std::mt19937 random(20261217);
  std::set<int> seen;  // the save numbers found after the kills
  for (int round = 0; round < 200; ++round) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const char go = 1;
      if (write(ready[1], &go, 1) != 1) _exit(1);
      // Each save carries its own number in variable 5 and in the first global variable.
      for (int n = round * 100 + 1;; ++n) {
        game->variables[5] = static_cast<std::int16_t>(n);
        game->variables[kGameVariableCount] = static_cast<std::int16_t>(n);
        game->BuildSaveSnapshot();
        game->SaveToSlot(0);
      }
    }
    char go = 0;
    const ssize_t got = read(ready[0], &go, 1);
    close(ready[0]);
    close(ready[1]);
    usleep(static_cast<useconds_t>(random() % spread));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(got, 1);

    const Bytes save = ReadBytes(folder / "save001.dat");
    auto snapshot = std::make_unique<CSaveSnapshot>();
    ASSERT_EQ(
        DecodeSaveSnapshot(save.data(), static_cast<std::uint32_t>(save.size()), snapshot.get()),
        SaveReadFailure::kNone)
        << "round " << round << ", " << save.size() << " bytes";
    ASSERT_EQ(save.size(), kSnapshotSize + game->pendingThumbnailSize) << "round " << round;
    ASSERT_EQ(std::memcmp(save.data() + kSnapshotSize, game->pendingThumbnail,
                          game->pendingThumbnailSize),
              0)
        << "round " << round;
    seen.insert(snapshot->variables[5]);

    const Bytes system = ReadBytes(folder / "system.dat");
    ASSERT_EQ(ParseSystemData(system.data(), static_cast<std::uint32_t>(system.size()),
                              globals.data(), lists.get()),
              SystemDataFailure::kNone)
        << "round " << round;
    ASSERT_EQ(lists->ListLength(0), 1000u) << "round " << round;
  }
  // The kills fell both before and after saves completed (0 is the parent's own save).
  EXPECT_GT(seen.size(), 2u);
  std::error_code error;
  fs::remove_all(folder, error);
}

}  // namespace
