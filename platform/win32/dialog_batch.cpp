/*
 * Runs a dialog to its end with no display. Run applies the plan's actions, presses one button,
 * then alternates between waiting and firing the dialog's timers while the work is busy.
 * SleepUntilTickOrEnd does the waiting and can cut it short once the work has ended, and Print
 * writes the status text with the bar that StatusWithBar derives from its count. The status
 * control is the link between the two sides: the dialog's timer handler fills it and the loop
 * reads it back.
 */
#include "platform/win32/dialog_batch.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/kernel/kernel.h"

namespace {

constexpr int kBarWidth = 24;
constexpr DWORD kPlainPrintIntervalMs = 1000;
constexpr DWORD kEndPollMs = 2;

// "... N / M ..." -> N and M; false when the text holds no such pair.
bool ParseCount(const std::string& text, long* done, long* total) {
  // For "Track 12 / 40" the separator is found at 8, begin walks back over the digits to 6, and
  // the two reads give 12 and 40.
  const std::size_t slash = text.find(" / ");
  if (slash == std::string::npos || slash == 0) return false;
  std::size_t begin = slash;
  while (begin > 0 && text[begin - 1] >= '0' && text[begin - 1] <= '9') --begin;
  if (begin == slash) return false;
  char* end = nullptr;
  *done = std::strtol(text.c_str() + begin, nullptr, 10);
  *total = std::strtol(text.c_str() + slash + 3, &end, 10);
  // strtol leaves end where it started when no digit follows the separator, so "3 / x" is
  // rejected.
  return end != text.c_str() + slash + 3;
}

}  // namespace

// Whether out is a terminal is asked once here, and Print and Run both rely on that answer.
BatchBackEnd::BatchBackEnd(BatchPlan plan, std::FILE* out, std::FILE* err)
    : plan_(std::move(plan)), out_(out), err_(err), terminal_(isatty(fileno(out)) != 0) {}

// With "3 / 12" and a width of 24, filled is 3 * 24 / 12 = 6, so the bar has 6 '#' and 18 '-',
// followed by " 25%". A text without a usable count comes back unchanged.
std::string BatchBackEnd::StatusWithBar(const std::string& utf8Status, int barWidth) {
  long done = 0;
  long total = 0;
  if (!ParseCount(utf8Status, &done, &total) || total <= 0) return utf8Status;
  // Without this limit a count past its total would make barWidth - filled negative, which turns
  // into a huge string length.
  if (done > total) done = total;
  const int filled = static_cast<int>(done * barWidth / total);
  std::string bar =
      utf8Status + " [" + std::string(filled, '#') + std::string(barWidth - filled, '-') + "] ";
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3ld%%", done * 100 / total);
  return bar + percent;
}

void BatchBackEnd::Print(const std::string& status, bool final) {
  const std::string line = StatusWithBar(status, kBarWidth);
  if (terminal_) {
    // The carriage return rewrites the same line, and the escape sequence erases what a longer
    // earlier status left to the right.
    std::fprintf(out_, "\r%s\x1b[K%s", line.c_str(), final ? "\n" : "");
  } else if (!line.empty()) {
    std::fprintf(out_, "%s\n", line.c_str());
  }
  // A terminal line has no newline until the end, so it could stay in the buffer unseen without
  // the flush.
  std::fflush(out_);
}

bool BatchBackEnd::SleepUntilTickOrEnd(CDialog* dialog, DWORD periodMs) {
  if (!plan_.workEnded) {
    Sleep(periodMs);
    return false;
  }
  // Short naps: a batch run's time is mostly its work, and the last tick should not add up to a
  // whole period to it.
  const DWORD start = GetTickCount();
  for (;;) {
    if (plan_.workEnded(dialog)) return true;
    if (plan_.stopRequested && plan_.stopRequested()) return false;
    // Unsigned subtraction keeps the elapsed time right even when the tick counter wraps between
    // the two reads.
    const DWORD slept = GetTickCount() - start;
    if (slept >= periodMs) return false;
    Sleep(std::min<DWORD>(kEndPollMs, periodMs - slept));
  }
}

INT_PTR BatchBackEnd::Run(CDialog* dialog) {
  for (const auto& action : plan_.actions) action(dialog);
  if (plan_.beforePress && !plan_.beforePress(dialog)) {
    dialog->EndDialog(IDABORT);
    return IDABORT;
  }
  // CDialog::MessageBox records each text, so a longer list after the click means the press was
  // answered with a message, which counts as a refusal.
  const std::size_t messagesBefore = dialog->Messages().size();
  dialog->Click(plan_.pressId);
  if (dialog->Messages().size() != messagesBefore || !plan_.isBusy || !plan_.isBusy(dialog)) {
    dialog->EndDialog(IDABORT);
    return IDABORT;
  }
  std::string shown;
  std::string latest;
  bool printedAny = false;
  while (plan_.isBusy(dialog)) {
    if (plan_.stopRequested && plan_.stopRequested()) {
      if (terminal_ && !shown.empty()) std::fprintf(out_, "\n");
      dialog->EndDialog(IDCANCEL);
      return IDCANCEL;
    }
    const UINT period = dialog->TimerPeriod();
    const bool ended = SleepUntilTickOrEnd(dialog, period != 0 ? period : 100);
    // Read before the timers run, because a handler may clear the text during this tick.
    const std::string before = dialog->GetDlgItemText(plan_.statusId);
    dialog->RunTimers(GetTickCount(), ended);
    // The last timer tick of a job empties the line: keep what it showed before.
    std::string status = Utf8FromSjis(dialog->GetDlgItemText(plan_.statusId));
    if (status.empty()) status = Utf8FromSjis(before);
    const DWORD now = GetTickCount();
    if (!status.empty()) latest = status;
    // Plain output prints the first status at once and later ones at least a second apart. A
    // status held back leaves shown unchanged, so it stays eligible on later ticks.
    if (!status.empty() && status != shown &&
        (terminal_ || !printedAny || now - lastPrint_ >= kPlainPrintIntervalMs)) {
      Print(status, false);
      shown = status;
      lastPrint_ = now;
      printedAny = true;
    }
    if (period == 0 && plan_.isBusy(dialog)) {
      // No timer left to end the work: nothing would ever report its end.
      dialog->EndDialog(IDABORT);
      return IDABORT;
    }
  }
  // The last state the work showed, so a log always ends with the final count.
  if (!latest.empty() && latest != shown) {
    Print(latest, true);
  } else if (terminal_ && !shown.empty()) {
    std::fprintf(out_, "\n");
  }
  dialog->EndDialog(IDOK);
  return IDOK;
}

int BatchBackEnd::MessageBox(CDialog* dialog, const char* sjisText, const char* sjisCaption,
                             UINT type) {
  ++messages_;
  // Goes to err_, apart from the status lines on out_, and returns at once since nobody is there
  // to answer.
  PrintMessageBox(err_, sjisText, sjisCaption);
  return IDOK;
}

bool BatchBackEnd::BrowseForFolder(CDialog* dialog, const char* sjisTitle, std::string* sjisPath) {
  return false;
}
