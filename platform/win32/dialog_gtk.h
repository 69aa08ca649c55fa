// The GTK 3 back end of the dialog framework: a real window with the template's controls laid
// out by their dialog units, a GLib timer for the dialog's timers, GTK message dialogs for
// message boxes and a folder chooser for the shell's folder dialog.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/win32/dialog_framework.h"

struct GtkDialogOptions {
  // Applied to the dialog once its window shows, as if the user had made those choices.
  std::vector<std::function<void(CDialog*)>> initialActions;
  // True while work started from the dialog runs; with `closeAfterWork` the window closes by
  // itself once started work is over (scripted runs of the window).
  std::function<bool(CDialog*)> isBusy;
  bool closeAfterWork = false;
};

// A back end when a display can be opened, else NULL. The window lives in a module next to the
// program, loaded by the first call (a batch run never loads GTK).
std::shared_ptr<DialogBackEnd> MakeGtkBackEnd(int* argc, char*** argv, GtkDialogOptions options);
