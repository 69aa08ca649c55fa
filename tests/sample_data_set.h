// The sample game installed and converted by the real programs, made once per build and kept in
// the build folder. Every test case runs in a process of its own, so a fixture that made the
// install and converted it in its suite set-up did so once per test case: under the sanitizers
// that was a sixth of the whole test run. The kept folders are read-only for the tests: a test
// that changes its data set or lets the player write beside it copies the folder first
// (CopyFolder).
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/command_output.h"

namespace sample_data_set {

struct Kept {
  std::filesystem::path game;  // the installed PC game
  std::filesystem::path out;   // the program folder: data/ as converted, with the decoder libraries
  std::string error;           // empty when both were made
};

inline std::string BinaryPath(const std::string& relative) {
  return std::string(KESTREL_BINARY_DIR) + "/" + relative;
}

// What the kept folders come from: the converter, the sample game's tools and the decoder
// libraries of this build (their sizes and times), and the converter runs.
inline std::string SourcesStamp(const std::vector<std::string>& runs) {
  std::string stamp;
  for (const char* file :
       {"converter/convKestrel", "tools/make_sample_game", "tools/make_sample_scenario",
        "player/Mirrowen.ovl", "player/Quendrel.ovl"}) {
    struct stat st {};
    if (stat(BinaryPath(file).c_str(), &st) != 0) return {};
    stamp += std::to_string(st.st_size) + "-" + std::to_string(st.st_mtim.tv_sec) + "." +
             std::to_string(st.st_mtim.tv_nsec) + ";";
  }
  for (const std::string& run : runs) stamp += run + ";";
  return stamp;
}

inline std::string Hex(std::size_t value) {
  char text[2 * sizeof value + 1];
  std::snprintf(text, sizeof text, "%0*zx", static_cast<int>(2 * sizeof value), value);
  return text;
}

// Makes `folder`/game and `folder`/out: the install, changed by the shell command `gameChange`
// run inside it (when not empty), then one converter run for each entry of `runs` (its options
// after --folder and --output) into the same program folder.
inline std::string MakeInto(const std::filesystem::path& folder,
                            const std::vector<std::string>& runs, const std::string& gameChange) {
  using command_output::RunShell;
  const std::string game = (folder / "game").string();
  const std::string out = (folder / "out").string();
  std::filesystem::create_directories(out);
  // The tools are only the fixture here: fontconfig's lifelong allocations in their label
  // drawing must not fail a sanitized build's set-up.
  const std::string tools = "env ASAN_OPTIONS=detect_leaks=0 ";
  if (RunShell(tools + BinaryPath("tools/make_sample_game") + " " + game).status != 0 ||
      RunShell(tools + BinaryPath("tools/make_sample_scenario") + " " + game).status != 0) {
    return "the sample game could not be made in " + game;
  }
  if (!gameChange.empty() && RunShell("cd " + game + " && " + gameChange).status != 0) {
    return "cannot change the sample game: " + gameChange;
  }
  const std::string log = (folder / "conv.log").string();
  for (const std::string& run : runs) {
    const std::string command = "env -u KESTREL_PROGRAM_DIR XDG_CONFIG_HOME=" + folder.string() +
                                " timeout 600 " + BinaryPath("converter/convKestrel") +
                                " --batch --folder " + game + " --output " + out + " " + run +
                                " >>" + log + " 2>&1";
    if (RunShell(command).status != 0) return "convKestrel " + run + " failed: see " + log;
  }
  for (const char* overlay : {"Mirrowen.ovl", "Quendrel.ovl"}) {
    std::error_code failed;
    std::filesystem::copy_file(BinaryPath(std::string("player/") + overlay),
                               std::filesystem::path(out) / overlay,
                               std::filesystem::copy_options::overwrite_existing, failed);
    if (failed) return "cannot copy " + std::string(overlay) + ": " + failed.message();
  }
  return {};
}

// The install and its data set converted with `runs` (see MakeInto), made by the first test
// process that asks and kept for the rest of this build's tests. Processes that ask at the same
// time wait on a lock for the one that makes it; a kept folder of an earlier build is replaced.
inline Kept Converted(const std::vector<std::string>& runs, const std::string& gameChange = "") {
  namespace fs = std::filesystem;
  Kept kept;
  const std::string stamp = SourcesStamp(runs);
  if (stamp.empty()) {
    kept.error = "the converter, the sample tools or the decoder libraries are not built";
    return kept;
  }
  const fs::path root = fs::path(KESTREL_BINARY_DIR) / "tests" / "sample-data-sets";
  std::error_code ignored;
  fs::create_directories(root, ignored);
  std::string runsKey = gameChange + ";";
  for (const std::string& run : runs) runsKey += run + ";";
  const std::string prefix = Hex(std::hash<std::string>{}(runsKey)) + "-";
  const fs::path folder = root / (prefix + Hex(std::hash<std::string>{}(stamp)));
  kept.game = folder / "game";
  kept.out = folder / "out";

  const std::string lockPath = (root / (prefix + "lock")).string();
  const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0 || flock(lock, LOCK_EX) != 0) {
    kept.error = "cannot lock " + lockPath;
    if (lock >= 0) close(lock);
    return kept;
  }
  if (!fs::exists(folder / "ready")) {
    // Earlier builds' folders for the same runs, and a half-made one of a killed run.
    for (const auto& entry : fs::directory_iterator(root, ignored)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(prefix, 0) == 0 && name != prefix + "lock")
        fs::remove_all(entry.path(), ignored);
    }
    const fs::path making = root / (prefix + "making");
    fs::remove_all(making, ignored);
    kept.error = MakeInto(making, runs, gameChange);
    if (kept.error.empty()) {
      // The paths inside (the registry file the converter read) do not matter afterwards: the
      // tests use only game/ and out/.
      fs::rename(making, folder, ignored);
      if (ignored) {
        kept.error = "cannot keep " + folder.string() + ": " + ignored.message();
      } else {
        std::ofstream(folder / "ready") << "made\n";
      }
    }
  }
  close(lock);
  return kept;
}

// A copy of a kept folder that a test may change.
inline std::string CopyFolder(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code failed;
  std::filesystem::remove_all(to, failed);
  std::filesystem::create_directories(to.parent_path(), failed);
  std::filesystem::copy(from, to, std::filesystem::copy_options::recursive, failed);
  return failed ? "cannot copy " + from.string() + ": " + failed.message() : std::string();
}

}  // namespace sample_data_set
