// The player on the headless handheld (640x480) for whole-frame benchmarks: a data set of the
// sample game's pictures and one script, the player's own start-up, and frames run one at a
// time; MeasuredFrame is the one function callgrind collects.
#pragma once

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
#include "player/system/main_app.h"
#include "player/system/win_main.h"
#include "tools/mes/mes_assembler.h"
#include "tools/sample_scenario.h"

namespace bench_player {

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
    // Pictures only: the scripts are the bench's own.
    const std::string extension = file.path.size() < 4 ? "" : file.path.substr(file.path.size() - 4);
    if (extension != ".crx" && extension != ".CRX") continue;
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
  // Starts the player on the sample's pictures and `source`; with `startScript` the scenario
  // runs it at once, else the title's entrance is next.
  explicit PlayerFixture(const std::string& source, bool startScript = true) {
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
    if (!startScript) return;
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

}  // namespace bench_player
