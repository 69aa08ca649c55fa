// Whole frame steps of the player in the scenario on the headless handheld (640x480): a typical
// frame (room, two characters, the message window typing text, petals) and a frame of the rule
// shatter. Each iteration is one due frame: latch, game dispatch, compositor and present.
//
// Instructions per frame against the handheld's budget (about 6.4 million per 16 ms frame):
//   c='--toggle-collect=*MeasuredFrame*'
//   valgrind --tool=callgrind "$c" build/bench/scenario_frame_bench --benchmark_filter=Typing
// and divide the events collected by the 200 iterations (the set-up frames before them are not
// collected). --benchmark_filter=Rule for the transition.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "converter/picture_conversion.h"
#include "converter/rlz_writer.h"
#include "platform/ce/coredll.h"
#include "platform/ce/device/audio_sink.h"
#include "platform/ce/device/testing.h"
#include "player/graphics/message_text.h"
#include "player/system/main_app.h"
#include "player/system/win_main.h"
#include "tools/mes/mes_assembler.h"
#include "tools/sample_scenario.h"

namespace {

namespace fs = std::filesystem;

// Writes the sample game's pictures and `source` as script "bench" into folder\data.
bool WriteDataSet(const fs::path& folder, const std::string& source) {
  fs::create_directories(folder / "data");
  std::vector<kestrel_tools::SampleFile> files;
  std::string error;
  if (!kestrel_tools::SampleScenarioFiles(&files, &error)) return false;
  std::vector<std::uint8_t> script;
  if (!kestrel_mes::AssembleMes(source, &script, &error)) return false;
  CRlzWriter archive;
  const std::string path = (folder / "data" / "grpack_v.mlz").string();
  const std::u16string wide(path.begin(), path.end());
  if (!archive.Create(wide.c_str(), static_cast<DWORD>(files.size() + 1))) return false;
  for (const auto& file : files) {
    if (file.path.size() > 4 && file.path.compare(file.path.size() - 4, 4, ".mes") == 0) continue;
    const auto crx = file.make();
    const std::string name = file.path.substr(file.path.rfind('/') + 1);
    const auto rbp =
        ConvertCrxPicture(crx.data(), static_cast<DWORD>(crx.size()), name.c_str(), 80, 1);
    std::string member = file.path.substr(0, file.path.rfind('.')) + ".rbp";
    for (char& c : member) {
      if (c == '/') c = '\\';
    }
    archive.AddStored(member.c_str(), rbp.data(), rbp.size());
  }
  archive.AddPacked("AdvData\\mes\\bench.mes", script.data(), script.size());
  return archive.Finish();
}

class PlayerFixture {
 public:
  explicit PlayerFixture(const std::string& source) {
    folder_ = fs::temp_directory_path() / ("kestrel-bench-" + std::to_string(getpid()));
    fs::remove_all(folder_);
    ok_ = WriteDataSet(folder_, source);
    setenv("KESTREL_PROGRAM_DIR", folder_.c_str(), 1);
    HostTestResetDevice(HostPanelKind::kPortrait480x640);
    AudioSelectSink("null");
    ok_ = ok_ && StartPlayer(GetModuleHandleW(nullptr), SW_SHOW, &session_);
    if (!ok_) return;
    app_ = session_.app;
    app_->subState = 5;
    app_->settings.MESSAGE_SPEED = 9;  // typing goes on through the measured frames
    app_->ResetForReplay();
    ok_ = app_->LoadScript("bench") == 1;
  }
  ~PlayerFixture() {
    if (session_.app != nullptr) ShutDownPlayer(&session_);
    fs::remove_all(folder_);
  }
  bool ok() const { return ok_; }
  CMainApp* app() const { return app_; }
  void Frame() {
    const std::uint32_t before = app_->dispatchCount;
    while (app_->dispatchCount == before && app_->errorBits == 0) app_->OnIdle();
  }
  // The frames that are measured (callgrind collects only inside this function).
  __attribute__((noinline)) void MeasuredFrame() { Frame(); }

 private:
  fs::path folder_;
  PlayerSession session_;
  CMainApp* app_ = nullptr;
  bool ok_ = false;
};

const char kStage[] = R"(event_picture "bg\\room"
character_pos 40 60 0
character_pos 460 60 1
character 0 hxe_mina
character 1 sxi_ren
weather 1 4
)";

void BM_TypingFrame(benchmark::State& state) {
  PlayerFixture player(
      std::string(kStage) +
      "speaker \"ミナ\"\nmessage \"あいうえおかきくけこさしすせそたちつてとなにぬねの"
      "はひふへほまみむめもやゆよらりるれろわをんアイウエオカキクケコサシスセソ\"\n"
      "wait_text\nend\n");
  if (!player.ok()) {
    state.SkipWithError("no data set");
    return;
  }
  // Up to the typing, with petals already falling.
  for (int i = 0; i < 120; ++i) player.Frame();
  for (auto _ : state) player.MeasuredFrame();
  state.counters["particles"] = player.app()->CountWeatherParticles();
  state.counters["cells"] = player.app()->messageText->cellCount;
}
BENCHMARK(BM_TypingFrame)->Iterations(200)->Unit(benchmark::kMicrosecond);

void BM_RuleTransitionFrame(benchmark::State& state) {
  PlayerFixture player(std::string(kStage) +
                       "wait 1\nevent_picture \"bg\\\\street\"\ntransition 0x050E\nend\n");
  if (!player.ok()) {
    state.SkipWithError("no data set");
    return;
  }
  // Up to the shatter's first frame.
  for (int i = 0; i < 300 && player.app()->ruleTransition == nullptr; ++i) player.Frame();
  if (player.app()->ruleTransition == nullptr) {
    state.SkipWithError("the transition did not start");
    return;
  }
  for (auto _ : state) player.MeasuredFrame();
}
BENCHMARK(BM_RuleTransitionFrame)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
