// The batch back end of the dialog framework: no display. The program's command line becomes a
// list of actions on the controls; the back end applies them after the dialog's init, presses
// one button, runs the dialog's timers on its own loop and prints a status control: on a
// terminal as one line that rewrites itself with a progress bar, otherwise as plain lines at
// most once a second. It ends when the work it started is over.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/dialog_framework.h"

#define IDABORT 3

struct BatchPlan {
  std::vector<std::function<void(CDialog*)>> actions;
  int pressId = 0;
  int statusId = 0;
  // Asked after the actions, before the press: false ends the run without pressing (the caller
  // has said why).
  std::function<bool(CDialog*)> beforePress;
  // True while the work started by the press is running.
  std::function<bool(CDialog*)> isBusy;
  // True once the work has ended and only waits for the dialog's next timer tick to be collected
  // (optional): the tick is then run at once instead of up to a whole timer period later.
  std::function<bool(CDialog*)> workEnded;
  // True once the user asked to stop (an interrupt): the dialog is closed as by its window's
  // close box, which ends the work the dialog's own way.
  std::function<bool()> stopRequested;
};

class BatchBackEnd : public DialogBackEnd {
 public:
  explicit BatchBackEnd(BatchPlan plan, std::FILE* out = stdout, std::FILE* err = stderr);
  // IDOK when the press started work and it ran to its end; IDABORT when the press was refused
  // (a message box) or started nothing.
  INT_PTR Run(CDialog* dialog) override;
  int MessageBox(CDialog* dialog, const char* sjisText, const char* sjisCaption,
                 UINT type) override;
  bool BrowseForFolder(CDialog* dialog, const char* sjisTitle, std::string* sjisPath) override;

  // The status line as printed, with its bar: "<text> [#####-----]  50%" (for tests).
  static std::string StatusWithBar(const std::string& utf8Status, int barWidth);

 private:
  void Print(const std::string& status, bool final);
  // Sleeps one timer period, or less when the plan says the work has ended; true in that case.
  bool SleepUntilTickOrEnd(CDialog* dialog, DWORD periodMs);
  BatchPlan plan_;
  std::FILE* out_;
  std::FILE* err_;
  bool terminal_;
  int messages_ = 0;
  DWORD lastPrint_ = 0;
  std::string lastStatus_;
};
