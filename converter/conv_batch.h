// The converter's batch mode: the dialog without a display, driven by the command line. It
// checks what the dialog cannot say without a window (no game folder given, an output folder
// that cannot be used), runs the dialog's own Start, and at the end names every failed item
// with its reason, says where the data set went and which player reads it, and gives the exit
// code.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "converter/conv_command_line.h"
#include "converter/conv_kestrel_dlg.h"

inline constexpr int kConvExitFinished = 0;     // every item converted
inline constexpr int kConvExitNotFinished = 1;  // refused, stopped, or an item failed
inline constexpr int kConvExitUsage = 2;        // bad command line or output folder

// Checks that the output folder can be used: the dialog can hold it, and it is a folder that can
// be written into or can be made with its parents. Nothing is created: the job makes the folder
// once it has something to put there. On success `sjisFolder` is its Windows form as the dialog
// holds it; on failure writes why to `err` and returns false.
bool CheckOutputFolder(const std::string& folder, std::FILE* err, std::string* sjisFolder);

// The action that makes `sjisFolder` the dialog's output folder, in place of the current folder.
std::function<void(CDialog*)> UseOutputFolder(const std::string& sjisFolder);

// A run refused because another conversion holds its output folder: says so on `err` and returns
// the exit code (that of an output folder that cannot be used).
int ReportOutputFolderInUse(const CConvKestrelDlg::JobOutcome& outcome, std::FILE* err);

// Runs the batch mode; `stopRequested` is polled while the job runs. Returns the exit code.
int RunConvBatch(const ConvCommandLine& line, bool (*stopRequested)());

// What a run that started its job prints at its end (batch and window alike): every cause of
// failure once, with the items it hit, on `err`; the counts and where the data set went, or that
// it is incomplete and what was not written, on `out`. Returns the exit code.
int PrintConvOutcome(const CConvKestrelDlg::JobOutcome& outcome, std::FILE* out, std::FILE* err);

// The player programs that read a data set made for the screen list index (0: 320*240).
const char* PlayersForScreen(int screenIndex);
