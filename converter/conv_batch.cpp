#include "converter/conv_batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <set>
#include <system_error>
#include <utility>

#include "common/file_error_text.h"
#include "common/sjis_string.h"
#include "converter/broken_link.h"
#include "converter/conv_kestrel_dlg.h"
#include "converter/conv_registry.h"
#include "converter/data_set_files.h"
#include "converter/game_content.h"
#include "converter/game_folder_problem.h"
#include "converter/game_sounds.h"
#include "converter/input_problem.h"
#include "converter/name_runs.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/path_mapping.h"
#include "platform/win32/dialog_batch.h"
#include "platform/win32/kernel32.h"

namespace {

namespace fs = std::filesystem;

constexpr int kScreen640Index = 1;
constexpr const char* kEveryPlayer =
    "every player (no pictures converted: the sounds are the same for each screen)";

// What the dialog held when Start was about to be pressed.
struct PressedWith {
  bool pressed = false;
  bool anyPass = true;
};

std::string HostFolderOf(const char* sjisFolder) {
  const std::string utf8 = Utf8FromSjis(sjisFolder);
  return HostPathFromWindowsUtf8(utf8);
}

// The Shift-JIS path of the data set's `relName` ("data\\bgm") in the job's output folder.
std::string SjisDataSetPath(const CConvKestrelDlg::JobOutcome& outcome, const char* relName) {
  return outcome.outputFolder + "\\" + relName;
}

}  // namespace

const char* PlayersForScreen(int screenIndex) {
  return screenIndex == kScreen640Index ? "kestrelce5 and kestrelce42 (640*480)"
                                        : "kestrelce30 (320*240)";
}

bool CheckOutputFolder(const std::string& folder, std::FILE* err, std::string* sjisFolder) {
  std::error_code error;
  // The dialog holds the output folder as a Shift-JIS path: one it cannot hold is refused before
  // anything is created (links already there are followed, as the current folder would name them).
  const fs::path absolute = fs::absolute(folder, error);
  if (error) {
    // A relative folder needs the current one, which may have been removed meanwhile.
    std::fprintf(
        err,
        "convKestrel: cannot create output folder %s: the current folder cannot be found: %s\n",
        folder.c_str(), DescribeFileError(HostErrorFromErrno(error.value())).c_str());
    return false;
  }
  // A link without end or to nothing on the way is left as given; the look below names it.
  fs::path whole = fs::weakly_canonical(absolute, error);
  if (error) whole = absolute.lexically_normal();
  const std::string problem = ConvFolderProblem(whole.string(), "output folder");
  if (!problem.empty()) {
    std::fprintf(err, "convKestrel: %s\n", problem.c_str());
    return false;
  }
  // The folder itself, or the nearest parent that exists: the missing ones will be made in it.
  fs::path nearest = whole;
  struct stat info {};
  while (stat(nearest.c_str(), &info) != 0) {
    const int statError = errno;
    // A link there that leads nowhere or back into itself: the folder can never be made through
    // it, and a run would only fail every item on it.
    const std::string broken = DescribeBrokenLink(nearest.string());
    if (!broken.empty()) {
      std::fprintf(err, "convKestrel: cannot create output folder %s: %s is %s\n", folder.c_str(),
                   nearest.c_str(), broken.c_str());
      return false;
    }
    if (statError != ENOENT || nearest == nearest.parent_path()) {
      std::fprintf(err, "convKestrel: cannot create output folder %s: %s\n", folder.c_str(),
                   DescribeFileError(HostErrorFromErrno(statError)).c_str());
      return false;
    }
    nearest = nearest.parent_path();
  }
  const bool exists = nearest == whole;
  if (!S_ISDIR(info.st_mode)) {
    std::fprintf(err, "convKestrel: cannot create output folder %s: %s\n", folder.c_str(),
                 exists ? "a file has that name"
                        : DescribeFileError(HostErrorFromErrno(ENOTDIR)).c_str());
    return false;
  }
  if (access(nearest.c_str(), W_OK | X_OK) != 0) {
    const int accessError = errno;
    std::fprintf(err, "convKestrel: cannot %s output folder %s: %s\n",
                 exists ? "write into" : "create", folder.c_str(),
                 DescribeFileError(HostErrorFromErrno(accessError)).c_str());
    return false;
  }
  *sjisFolder = SjisFromUtf8(HostUtf16ToUtf8(HostPathToWindows(whole.string())).c_str());
  return true;
}

std::function<void(CDialog*)> UseOutputFolder(const std::string& sjisFolder) {
  return [sjisFolder](CDialog* d) {
    auto* dialog = dynamic_cast<CConvKestrelDlg*>(d);
    if (dialog == nullptr || sjisFolder.size() >= sizeof dialog->outputFolder) return;
    std::strcpy(dialog->outputFolder, sjisFolder.c_str());
  };
}

int ReportOutputFolderInUse(const CConvKestrelDlg::JobOutcome& outcome, std::FILE* err) {
  std::fprintf(err,
               "convKestrel: output folder %s is in use by another conversion: nothing was "
               "written; run again once it has ended, or give another --output\n",
               HostFolderOf(outcome.outputFolder.c_str()).c_str());
  std::fflush(err);
  return kConvExitUsage;
}

int RunConvBatch(const ConvCommandLine& line, bool (*stopRequested)()) {
  std::string sjisOutput;
  if (!CheckOutputFolder(line.outputFolder.empty() ? "." : line.outputFolder, stderr,
                         &sjisOutput)) {
    return kConvExitUsage;
  }

  auto pressed = std::make_shared<PressedWith>();
  BatchPlan plan;
  plan.actions = line.actions;
  plan.actions.insert(plan.actions.begin(), UseOutputFolder(sjisOutput));
  plan.pressId = kIdStart;
  plan.statusId = kIdProgress;
  plan.isBusy = [](CDialog* d) {
    auto* dialog = dynamic_cast<CConvKestrelDlg*>(d);
    return dialog != nullptr && dialog->JobRunning();
  };
  plan.workEnded = [](CDialog* d) {
    auto* dialog = dynamic_cast<CConvKestrelDlg*>(d);
    return dialog != nullptr && dialog->JobEnded();
  };
  plan.beforePress = [pressed](CDialog* d) {
    auto* dialog = dynamic_cast<CConvKestrelDlg*>(d);
    if (dialog == nullptr) return false;
    // The dialog's Start does nothing at all without a folder; a batch run must say so.
    if (dialog->gameFolder[0] == '\0') return false;
    pressed->pressed = true;
    pressed->anyPass = dialog->IsDlgButtonChecked(kIdPassImages) == BST_CHECKED ||
                       dialog->IsDlgButtonChecked(kIdPassBgmSe) == BST_CHECKED ||
                       dialog->IsDlgButtonChecked(kIdPassVoice) == BST_CHECKED;
    if (!pressed->anyPass) {
      std::fprintf(stderr,
                   "convKestrel: nothing selected (--images, --bgm-se and --voice are all off): "
                   "nothing to convert\n");
    }
    return true;
  };
  plan.stopRequested = stopRequested;
  SetDialogBackEnd(std::make_shared<BatchBackEnd>(std::move(plan)));

  CConvKestrelApp app;
  app.InitInstance();
  const CConvKestrelDlg::JobOutcome& outcome = app.outcome;

  if (!pressed->pressed) {
    // A registered folder the dialog could not hold is not "no game registered".
    const DWORD registered = RegistryValueSize("STARDISC", "DataDir");
    if (registered > kDialogFolderBytes) {
      std::fprintf(stderr,
                   "convKestrel: the registered game folder is too long: %u bytes in Shift-JIS, "
                   "the converter holds at most %zu; give --folder DIR\n",
                   static_cast<unsigned>(registered - 1), kDialogFolderBytes - 1);
      return kConvExitUsage;
    }
    std::fprintf(stderr,
                 "convKestrel: no game folder: give --folder DIR (the folder that holds %s); "
                 "no installed game is registered\n%s",
                 kGameExecutableName, ConvUsageText());
    return kConvExitUsage;
  }
  if (outcome.outputInUse) return ReportOutputFolderInUse(outcome, stderr);
  // Refused: the dialog's warning, printed as the back end shows it, has said why.
  if (!outcome.ran) return kConvExitNotFinished;
  return PrintConvOutcome(outcome, stdout, stderr);
}

int PrintConvOutcome(const CConvKestrelDlg::JobOutcome& outcome, std::FILE* out, std::FILE* err) {
  // One line a cause: a full disk fails every item after it with the same words. Its names go
  // in the install's order (numbered ones in runs): which member met the full disk first, and so
  // the order the job counted them in, may differ from run to run.
  struct Cause {
    std::string reason;
    std::vector<std::string> names;  // UTF-8; empty for a failure of the whole job
    std::vector<std::pair<std::uint64_t, std::string>> placed;
  };
  std::vector<Cause> causes;
  for (const CConvFileMake::FailedItem& item : outcome.failures) {
    auto it = std::find_if(causes.begin(), causes.end(),
                           [&](const Cause& c) { return c.reason == item.reason; });
    if (it == causes.end()) it = causes.insert(causes.end(), Cause{item.reason, {}, {}});
    it->placed.emplace_back(item.order, Utf8FromSjis(item.name));
  }
  for (Cause& cause : causes) {
    std::stable_sort(cause.placed.begin(), cause.placed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [order, name] : cause.placed) cause.names.push_back(std::move(name));
  }
  constexpr std::size_t kNamesShown = 3;
  for (const Cause& cause : causes) {
    if (cause.names.size() == 1) {
      if (cause.names[0].empty()) {
        std::fprintf(err, "convKestrel: failed: %s\n", cause.reason.c_str());
      } else {
        std::fprintf(err, "convKestrel: failed: %s: %s\n", cause.names[0].c_str(),
                     cause.reason.c_str());
      }
      continue;
    }
    // Numbered items (entries of voice.dat, sound files) in runs: a file cut short costs every
    // entry past the cut, and they read as one run.
    std::vector<NumberedName> split;
    for (const std::string& name : cause.names) split.push_back(SplitNumberedName(name));
    const std::vector<NameRun> runs = FoldNameRuns(split);
    std::string names;
    std::size_t shownItems = 0;
    for (std::size_t i = 0; i < runs.size() && i < kNamesShown; ++i) {
      names += (i == 0 ? "" : ", ") + runs[i].text;
      shownItems = runs[i].last + 1;
    }
    if (shownItems < cause.names.size()) {
      names += " and " + std::to_string(cause.names.size() - shownItems) + " more";
    }
    std::fprintf(err, "convKestrel: failed, %zu items: %s: %s\n", cause.names.size(),
                 cause.reason.c_str(), names.c_str());
  }
  std::fflush(err);
  if (!outcome.leftOut.empty()) {
    // The data set's own folder lies inside the game folder: what is in it is no item of the game,
    // but the user may have put it there.
    std::string names;
    for (const std::string& name : outcome.leftOut) {
      names += (names.empty() ? "" : ", ") + Utf8FromSjis(name);
    }
    std::fprintf(out, "convKestrel: left out, as they lie in the data set's own folder: %s\n",
                 names.c_str());
  }
  // A missing sound number is a normal gap, so a whole sound folder missing is no failure; it is
  // told once, as a run without it has no music or no effects.
  for (const std::string& folder : outcome.missingSoundFolders) {
    const bool music = folder.find("MUSIC") != std::string::npos;
    std::fprintf(out, "convKestrel: note: the folder %s is missing in %s: no %s converted\n",
                 folder.c_str(), HostFolderOf(outcome.gameFolder.c_str()).c_str(),
                 music ? "music was" : "effects were");
  }
  // The same for the folders of the pictures and scripts: the archive lacks all they hold.
  for (const std::string& folder : outcome.missingItemFolders) {
    const auto known = std::find_if(std::begin(kItemFolders), std::end(kItemFolders),
                                    [&](const GameItemFolder& f) { return folder == f.folder; });
    std::fprintf(out, "convKestrel: note: the folder %s is missing in %s: no %s converted\n",
                 Utf8FromSjis(folder).c_str(), HostFolderOf(outcome.gameFolder.c_str()).c_str(),
                 known != std::end(kItemFolders) ? (std::string(known->holds) + " were").c_str()
                                                 : "files of it were");
  }
  // A data set without the logo, the title or the first script ends the player at once: never
  // one "written for" a player, whatever else was converted.
  std::string cannotStart;
  if (!outcome.noPictures && !outcome.missingStartItems.empty()) {
    for (const std::string& item : outcome.missingStartItems) {
      cannotStart += (cannotStart.empty() ? "" : ", ") + Utf8FromSjis(item);
    }
    cannotStart = "the player cannot start without " + cannotStart +
                  (outcome.missingStartItems.size() == 1 ? ", which the game folder lacks"
                                                         : ", none of which the game folder holds");
  }
  // Files there that this run did not replace: the player would take them for this run's.
  const std::string earlier =
      outcome.earlierSoundFiles.empty()
          ? std::string()
          : "; still an earlier conversion's, as the game folder has none of them: " +
                ListDataSetFiles(outcome.earlierSoundFiles);
  std::fprintf(out, "convKestrel: %s, %d of %d items, %d failed\n",
               outcome.finished ? "finished" : "stopped", outcome.processed, outcome.total,
               outcome.failed);
  const fs::path data = fs::path(HostFolderOf(outcome.outputFolder.c_str())) / "data";
  if (outcome.finished && outcome.failed == 0 && !cannotStart.empty()) {
    std::fprintf(out, "convKestrel: conversion failed: the data set in %s is incomplete; %s%s\n",
                 data.c_str(), cannotStart.c_str(), earlier.c_str());
  } else if (outcome.finished && outcome.failed == 0) {
    if (!outcome.anyPass) {
      std::fprintf(out, "convKestrel: nothing was converted; the empty data set is in %s\n",
                   data.c_str());
    } else {
      // Only the pictures differ between the screens: sounds alone serve every player.
      std::fprintf(out, "convKestrel: data set written to %s, for %s%s\n", data.c_str(),
                   outcome.images ? PlayersForScreen(outcome.screenIndex) : kEveryPlayer,
                   earlier.c_str());
    }
  } else if (outcome.finished) {
    // What is missing from the data set, every file by name, and which of them an earlier
    // conversion left under that name (the player would read it as if it were this run's).
    const std::set<std::string> kept(outcome.keptFromEarlier.begin(),
                                     outcome.keptFromEarlier.end());
    std::string list = ListDataSetFiles(outcome.notWritten, kept);
    // Every file was written but some items are missing from them (a damaged picture), or what
    // lies behind a link in the game folder.
    if (list.empty()) {
      const int links = static_cast<int>(outcome.brokenLinks.size());
      const int items = outcome.failed - links;
      if (items > 0) {
        list =
            std::to_string(items) + (items == 1 ? " item" : " items") + " missing from its files";
      }
      if (links > 0) {
        std::string names;
        for (const std::string& link : outcome.brokenLinks) {
          names += (names.empty() ? "" : ", ") + Utf8FromSjis(link);
        }
        list += (list.empty() ? "" : "; ") + std::string("nothing behind the link") +
                (links == 1 ? " " : "s ") + names + " is in it";
      }
    } else {
      list = "not written: " + list;
    }
    if (!cannotStart.empty()) list += "; " + cannotStart;
    // Asked without following the question into an exception: the data folder may be a link
    // without end or to nothing, and then the line says so.
    struct stat info {};
    if (stat(data.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      // A sound folder of the data set that could not be made: what stands in its place.
      for (const GameSoundFolder& sounds : kGameSounds) {
        const char* folder = sounds.dataFolder;
        if (std::find(outcome.notWritten.begin(), outcome.notWritten.end(), folder) ==
            outcome.notWritten.end()) {
          continue;
        }
        const std::string blocked = DescribeBlockedFolder(SjisDataSetPath(outcome, folder).c_str());
        if (!blocked.empty()) list += "; " + ListDataSetFiles({folder}) + ": " + blocked;
      }
      std::fprintf(out, "convKestrel: conversion failed: the data set in %s is incomplete; %s%s\n",
                   data.c_str(), list.c_str(), earlier.c_str());
    } else {
      // Nothing of the game was found, so no folder was made: there is no data set to speak of.
      // Or something stands in its place, named here.
      const std::string blocked = DescribeBlockedFolder(SjisDataSetPath(outcome, "data").c_str());
      std::fprintf(out, "convKestrel: conversion failed: %s was not made%s; %s\n", data.c_str(),
                   blocked.empty() ? "" : (": " + blocked).c_str(), list.c_str());
    }
  } else {
    // Stopped part way: some files are this run's, others an earlier conversion's.
    const std::string replaced = ListDataSetFiles(outcome.written);
    const std::string old = ListDataSetFiles(outcome.keptFromEarlier);
    std::fprintf(out, "convKestrel: the data set in %s is incomplete; %s%s\n", data.c_str(),
                 replaced.empty() ? "nothing was replaced" : ("replaced: " + replaced).c_str(),
                 old.empty() ? "" : ("; still an earlier conversion's: " + old).c_str());
  }
  std::fflush(out);
  return outcome.finished && outcome.failed == 0 && cannotStart.empty() ? kConvExitFinished
                                                                        : kConvExitNotFinished;
}
