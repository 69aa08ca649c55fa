// convKestrel: turns the installed PC game into the handheld data set. With a display it shows
// its dialog in a window; with --batch it sets the dialog from the command line, presses Start,
// prints the progress and exits 0 only when the conversion ran to its end.
#include <csignal>
#include <cstdio>
#include <cstring>

#include "converter/conv_command_line.h"
#include "converter/conv_kestrel_dlg.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/path_mapping.h"
#include "platform/win32/dialog_batch.h"
#include "platform/win32/dialog_gtk.h"

namespace {
constexpr int kExitFinished = 0;
constexpr int kExitNotFinished = 1;
constexpr int kExitUsage = 2;

// An interrupt during a batch run closes the dialog, which stops the job at its next item: no
// archive is left behind under its final name.
volatile std::sig_atomic_t g_interrupted = 0;
void OnInterrupt(int) { g_interrupted = 1; }
}  // namespace

int main(int argc, char** argv) {
  // Every picture takes and frees several MiB; keeping them saves a page fault per 4 KiB.
  HostHeapKeepFreedBlocks();
  ConvCommandLine line = ParseConvCommandLine(argc, argv);
  if (line.help) {
    std::fputs(ConvUsageText(), stdout);
    return kExitFinished;
  }
  if (!line.error.empty()) {
    std::fprintf(stderr, "convKestrel: %s\n%s", line.error.c_str(), ConvUsageText());
    return kExitUsage;
  }
  if (!line.outputFolder.empty()) {
    const std::u16string wide = HostPathToWindows(line.outputFolder);
    if (!SetCurrentDirectoryW(wide.c_str())) {
      std::fprintf(stderr, "convKestrel: cannot use output folder %s\n", line.outputFolder.c_str());
      return kExitUsage;
    }
  }

  if (line.batch) {
    BatchPlan plan;
    plan.actions = line.actions;
    plan.pressId = kIdStart;
    plan.statusId = kIdProgress;
    plan.isBusy = [](CDialog* d) {
      auto* dialog = dynamic_cast<CConvKestrelDlg*>(d);
      return dialog != nullptr && dialog->JobRunning();
    };
    plan.stopRequested = [] { return g_interrupted != 0; };
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    SetDialogBackEnd(std::make_shared<BatchBackEnd>(std::move(plan)));
  } else {
    GtkDialogOptions options;
    options.initialActions = line.actions;
    options.isBusy = [](CDialog* d) {
      auto* dialog = dynamic_cast<CConvKestrelDlg*>(d);
      return dialog != nullptr && dialog->JobRunning();
    };
    options.closeAfterWork = line.closeAfterJob;
    std::shared_ptr<DialogBackEnd> gtk = MakeGtkBackEnd(&argc, &argv, std::move(options));
    if (gtk == nullptr) {
      std::fprintf(stderr, "convKestrel: no display; use --batch\n");
      return kExitUsage;
    }
    SetDialogBackEnd(gtk);
  }

  CConvKestrelApp app;
  app.InitInstance();
  const CConvKestrelDlg::JobOutcome& outcome = app.outcome;
  if (line.batch) {
    if (outcome.ran) {
      std::printf("convKestrel: %s, %d of %d items, %d failed\n",
                  outcome.finished ? "finished" : "stopped", outcome.processed, outcome.total,
                  outcome.failed);
    }
  }
  return outcome.ran && outcome.finished ? kExitFinished : kExitNotFinished;
}
