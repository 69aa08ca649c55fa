#include "converter/conv_batch.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "common/file_routines.h"
#include "common/sjis_string.h"
#include "converter/conv_kestrel_dlg.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/path_mapping.h"
#include "platform/win32/dialog_batch.h"
#include "platform/win32/kernel32.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kExecutableName = "STARDISC.EXE";
constexpr int kScreen640Index = 1;

// What the dialog held when Start was about to be pressed.
struct PressedWith {
  bool pressed = false;
  std::string gameFolder;  // UTF-8 host path
  std::string sjisExecutable;
  int screenIndex = 0;
  bool anyPass = true;
};

std::string HostFolderOf(const char* sjisFolder) {
  const std::string utf8 = Utf8FromSjis(sjisFolder);
  return HostPathFromWindowsUtf8(utf8);
}

}  // namespace

const char* PlayersForScreen(int screenIndex) {
  return screenIndex == kScreen640Index ? "kestrelce5 and kestrelce42 (640*480)"
                                        : "kestrelce30 (320*240)";
}

bool EnterOutputFolder(const std::string& folder, std::FILE* err) {
  std::error_code error;
  // The dialog holds the output folder as the current folder's Shift-JIS path: one it cannot
  // hold is refused before anything is created (links already there are followed, as the
  // current folder will name them).
  fs::path whole = fs::weakly_canonical(fs::absolute(folder, error), error);
  if (error) whole = fs::absolute(folder, error).lexically_normal();
  std::string problem = ConvFolderProblem(whole.string(), "output folder");
  if (!problem.empty()) {
    std::fprintf(err, "convKestrel: %s\n", problem.c_str());
    return false;
  }
  if (!fs::is_directory(folder, error)) {
    fs::create_directories(folder, error);
    if (error) {
      std::fprintf(err, "convKestrel: cannot create output folder %s: %s\n", folder.c_str(),
                   error.message().c_str());
      return false;
    }
  }
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    std::fprintf(err, "convKestrel: cannot write into output folder %s: %s\n", folder.c_str(),
                 std::strerror(errno));
    return false;
  }
  const std::u16string wide = HostPathToWindows(folder);
  if (!SetCurrentDirectoryW(wide.c_str())) {
    std::fprintf(err, "convKestrel: cannot use output folder %s\n", folder.c_str());
    return false;
  }
  // The same check on the folder as the dialog will read it.
  char held[kDialogFolderBytes];
  const DWORD length = GetCurrentDirectoryA(sizeof held, held);
  if (length == 0 || length >= sizeof held) {
    problem = ConvFolderProblem(fs::current_path(error).string(), "output folder");
    std::fprintf(err, "convKestrel: %s\n",
                 problem.empty() ? "output folder cannot be read back" : problem.c_str());
    return false;
  }
  return true;
}

int RunConvBatch(const ConvCommandLine& line, bool (*stopRequested)()) {
  if (!EnterOutputFolder(line.outputFolder.empty() ? "." : line.outputFolder, stderr)) {
    return kConvExitUsage;
  }

  auto pressed = std::make_shared<PressedWith>();
  BatchPlan plan;
  plan.actions = line.actions;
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
    pressed->gameFolder = HostFolderOf(dialog->gameFolder);
    pressed->sjisExecutable = std::string(dialog->gameFolder) + "\\" + kExecutableName;
    pressed->screenIndex = dialog->screenIdx;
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
    std::fprintf(stderr,
                 "convKestrel: no game folder: give --folder DIR (the folder that holds %s); "
                 "no installed game is registered\n%s",
                 kExecutableName, ConvUsageText());
    return kConvExitUsage;
  }
  if (!outcome.ran) {
    // The dialog has printed its own warning; say what it looked for.
    if (!FileExists(pressed->sjisExecutable.c_str())) {
      std::fprintf(stderr, "convKestrel: looked for %s in %s\n", kExecutableName,
                   pressed->gameFolder.c_str());
    }
    return kConvExitNotFinished;
  }
  for (const CConvFileMake::FailedItem& item : outcome.failures) {
    // A failure of the whole job (out of memory) has no item to name.
    if (item.name.empty()) {
      std::fprintf(stderr, "convKestrel: failed: %s\n", item.reason.c_str());
    } else {
      std::fprintf(stderr, "convKestrel: failed: %s: %s\n", Utf8FromSjis(item.name).c_str(),
                   item.reason.c_str());
    }
  }
  std::printf("convKestrel: %s, %d of %d items, %d failed\n",
              outcome.finished ? "finished" : "stopped", outcome.processed, outcome.total,
              outcome.failed);
  std::error_code error;
  const fs::path data = fs::current_path(error) / "data";
  if (outcome.finished) {
    if (!pressed->anyPass) {
      std::printf("convKestrel: nothing was converted; the empty data set is in %s\n",
                  data.c_str());
    } else {
      std::printf("convKestrel: data set written to %s, for %s\n", data.c_str(),
                  PlayersForScreen(pressed->screenIndex));
    }
  }
  std::fflush(stdout);
  return outcome.finished && outcome.failed == 0 ? kConvExitFinished : kConvExitNotFinished;
}
