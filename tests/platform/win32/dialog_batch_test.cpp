#include "platform/win32/dialog_batch.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

constexpr int kStartId = 10;
constexpr int kStatusId = 11;
// Far longer than any test may take: a run that waits for the tick takes this long.
constexpr UINT kSlowTimerMs = 60000;

DialogTemplate MakeTemplate() {
  DialogTemplate t;
  t.caption = "Work";
  t.width = 100;
  t.height = 40;
  ControlTemplate start;
  start.id = kStartId;
  start.kind = ControlKind::kButton;
  start.caption = "Start";
  ControlTemplate status;
  status.id = kStatusId;
  t.controls = {start, status};
  return t;
}
const DialogTemplate kTemplate = MakeTemplate();

// A dialog whose Start runs work on a thread and whose only timer, with a long period, collects it.
class SlowTimerDialog : public CDialog {
 public:
  SlowTimerDialog() : CDialog(&kTemplate) {}
  ~SlowTimerDialog() override {
    if (worker_.joinable()) worker_.join();
  }
  void OnCommand(int id, int notification) override {
    if (id != kStartId) return CDialog::OnCommand(id, notification);
    running_ = true;
    SetDlgItemText(kStatusId, "working 0 / 1");
    SetTimer(1, kSlowTimerMs);
    worker_ = std::thread([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ended_ = true;
    });
  }
  void OnTimer(UINT_PTR) override {
    if (!ended_) return;
    worker_.join();
    SetDlgItemText(kStatusId, "working 1 / 1");
    KillTimer(1);
    running_ = false;
  }
  bool running_ = false;
  std::atomic<bool> ended_{false};
  std::thread worker_;
};

TEST(BatchRun, EndedWorkIsCollectedWithoutWaitingForTheTimersPeriod) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  BatchPlan plan;
  plan.pressId = kStartId;
  plan.statusId = kStatusId;
  plan.isBusy = [](CDialog* d) { return static_cast<SlowTimerDialog*>(d)->running_; };
  plan.workEnded = [](CDialog* d) { return static_cast<SlowTimerDialog*>(d)->ended_.load(); };
  SetDialogBackEnd(std::make_shared<BatchBackEnd>(std::move(plan), out, out));

  SlowTimerDialog dialog;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));

  // The final count is printed, as after a tick that came on time.
  std::rewind(out);
  char printed[256] = {};
  const std::size_t length = std::fread(printed, 1, sizeof printed - 1, out);
  EXPECT_NE(std::string(printed, length).find("1 / 1"), std::string::npos);
  std::fclose(out);
  SetDialogBackEnd(nullptr);
}

// A message box reads on the terminal as "caption: first line", its detail lines under the
// program's own name; the same words whichever back end shows it.
TEST(BatchRun, MessageBoxesArePrintedWithTheirDetailUnderTheProgramsName) {
  struct Case {
    const char* text;  // Shift-JIS is ASCII here
    const char* printed;
  };
  const std::string program = program_invocation_short_name;
  const Case cases[] = {
      {"no library", "Warning: no library\n"},
      {"no game\nlooked for GAME.EXE in /g", "Warning: no game\n@: looked for GAME.EXE in /g\n"},
      {"two\nlines\nof detail", "Warning: two\n@: lines\n@: of detail\n"},
      {"", "Warning: \n"},
  };
  for (const Case& c : cases) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    PrintMessageBox(out, c.text, "Warning");
    std::rewind(out);
    char printed[256] = {};
    const std::size_t length = std::fread(printed, 1, sizeof printed - 1, out);
    std::fclose(out);
    std::string expected = c.printed;
    for (std::size_t at; (at = expected.find('@')) != std::string::npos;) {
      expected.replace(at, 1, program);
    }
    EXPECT_EQ(std::string(printed, length), expected) << c.text;
  }
}

}  // namespace
