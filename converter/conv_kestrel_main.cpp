// convKestrel: turns the installed PC game into the handheld data set. With a display it shows
// its dialog in a window; with --batch it sets the dialog from the command line, presses Start,
// prints the progress and exits 0 only when every item was converted.
#include <csignal>
#include <cstdio>
#include <cstring>

#include "converter/conv_batch.h"
#include "converter/conv_command_line.h"
#include "converter/conv_kestrel_dlg.h"
#include "platform/kernel/kernel.h"
#include "platform/win32/dialog_gtk.h"

namespace {
// An interrupt during a batch run closes the dialog, which stops the job at its next item: no
// archive is left behind under its final name.
volatile std::sig_atomic_t g_interrupted = 0;
void OnInterrupt(int) { g_interrupted = 1; }
bool Interrupted() { return g_interrupted != 0; }
}  // namespace

int main(int argc, char** argv) {
  // A write past the file-size limit then fails like one on a full disk and is reported with the
  // rest; the host's default would end the program without a word and leave a temporary file.
  std::signal(SIGXFSZ, SIG_IGN);
  // Every picture takes and frees several MiB; keeping them saves a page fault per 4 KiB.
  HostHeapKeepFreedBlocks();
  // A desktop program: a link in the game folder that leads nowhere is listed, so it is
  // counted as a failed item instead of passed over without a word.
  HostListLinksLeadingNowhere(true);
  ConvCommandLine line = ParseConvCommandLine(argc, argv);
  if (line.help) {
    std::fputs(ConvHelpText(), stdout);
    return kConvExitFinished;
  }
  if (!line.error.empty()) {
    std::fprintf(stderr, "convKestrel: %s\n%s", line.error.c_str(), ConvUsageText());
    return kConvExitUsage;
  }

  if (line.batch) {
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    return RunConvBatch(line, Interrupted);
  }

  // The window may stay open long after a line is printed: a file or a pipe gets each line when
  // it is printed, not when the window closes.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string sjisOutput;
  if (!line.outputFolder.empty() && !CheckOutputFolder(line.outputFolder, stderr, &sjisOutput)) {
    return kConvExitUsage;
  }
  GtkDialogOptions options;
  options.initialActions = line.actions;
  if (!sjisOutput.empty()) {
    options.initialActions.insert(options.initialActions.begin(), UseOutputFolder(sjisOutput));
  }
  options.isBusy = [](CDialog* d) {
    auto* dialog = dynamic_cast<CConvKestrelDlg*>(d);
    return dialog != nullptr && dialog->JobRunning();
  };
  options.closeAfterWork = line.closeAfterJob;
  std::shared_ptr<DialogBackEnd> gtk = MakeGtkBackEnd(&argc, &argv, std::move(options));
  if (gtk == nullptr) {
    std::fprintf(stderr, "convKestrel: no display; use --batch (see convKestrel --help)\n");
    return kConvExitUsage;
  }
  SetDialogBackEnd(gtk);

  CConvKestrelApp app;
  // Each job's end lines go out when that job ends, as a batch run prints them; the window may
  // stay open for another job, or be closed long after.
  int lastExitCode = -1;
  app.onJobEnded = [&lastExitCode](const CConvKestrelDlg::JobOutcome& outcome,
                                   const std::string& progressLine) {
    if (outcome.outputInUse) {
      lastExitCode = ReportOutputFolderInUse(outcome, stderr);
      return;
    }
    std::printf("%s\n", Utf8FromSjis(progressLine).c_str());
    lastExitCode = PrintConvOutcome(outcome, stdout, stderr);
  };
  app.InitInstance();
  const CConvKestrelDlg::JobOutcome& outcome = app.outcome;
  // A Start refused because another run holds the folder: no job ran, and the exit code says so.
  if (outcome.outputInUse && !outcome.ran) return ReportOutputFolderInUse(outcome, stderr);
  if (!outcome.ran) return kConvExitNotFinished;
  if (lastExitCode >= 0) return lastExitCode;
  // The window is gone (closed, or --close-after-job): the terminal keeps what its progress
  // line said at the end, the failures on standard error as in batch mode.
  std::printf("%s\n", Utf8FromSjis(app.lastProgressLine).c_str());
  return PrintConvOutcome(outcome, stdout, stderr);
}
