// The device settings of a player run as a real process: each value is checked by its setting's
// one rule before anything is made, the files they name are opened once (a FIFO is written as a
// stream or refused at once, never waited on), a write that fails is named once and fails the
// run with the sound capture still a WAV that counts what it holds, and a headless run is the
// same run however long its start took.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/ce/device/device_settings.h"
#include "process_runner.h"
#include "tests/command_output.h"
#include "tests/sample_data_set.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kWavRiff[] = "RIFF";
constexpr std::size_t kWavHeaderBytes = 44;

struct Outcome {
  int status = -1;   // -1: still running at the limit (killed)
  std::string said;  // standard error
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    // A sanitizer's report may follow the program's own lines.
    if (text.compare(at, 2, "==") == 0 || text.compare(at, 5, "-----") == 0) break;
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

std::uint32_t U32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// A player with only the given settings of the device (the test's own environment's KESTREL_*
// settings left out), standard error kept, and (when not 0) a file-size limit of its own, whose
// signal it ignores as the player does.
class PlayerRun {
 public:
  PlayerRun(const fs::path& scratch, const std::map<std::string, std::string>& settings,
            rlim_t fileSizeLimit = 0, const std::string& program = "kestrelce5")
      : errorPath_(scratch / "stderr.txt") {
    const std::string path = shell_test::PlayerProgram(program);
    std::vector<std::string> environment;
    for (char** at = environ; *at != nullptr; ++at) {
      if (std::string(*at).rfind("KESTREL_", 0) != 0) environment.push_back(*at);
    }
    for (const auto& [name, value] : settings) environment.push_back(name + "=" + value);
    // Made before the fork: the child of a process with other threads only calls what is safe
    // between fork and exec.
    std::vector<char*> env;
    for (std::string& entry : environment) env.push_back(entry.data());
    env.push_back(nullptr);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_ = fork();
    if (pid_ == 0) {
      const int error = open(errorPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (error < 0 || dup2(error, 2) < 0) _exit(126);
      if (fileSizeLimit != 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{fileSizeLimit, fileSizeLimit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
      }
      execve(path.c_str(), argv, env.data());
      _exit(127);
    }
  }
  ~PlayerRun() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  PlayerRun(const PlayerRun&) = delete;
  PlayerRun& operator=(const PlayerRun&) = delete;

  Outcome Wait(std::chrono::milliseconds limit = 60s) {
    Outcome outcome;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ended_ && std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      std::this_thread::sleep_for(5ms);
    }
    outcome.said = shell_test::ReadFile(errorPath_.string());
    return outcome;
  }

 private:
  fs::path errorPath_;
  pid_t pid_ = -1;
  bool ended_ = false;
};

// Reads a FIFO from before the player starts until it is told to stop (after the player ended),
// so that a writer finds a reader and never waits for one.
class FifoReader {
 public:
  explicit FifoReader(const fs::path& fifo)
      : fd_(open(fifo.c_str(), O_RDONLY | O_NONBLOCK)), thread_([this] { Read(); }) {}
  ~FifoReader() { Finish(); }
  // Everything read, once the writer is gone.
  std::string Finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    return text_;
  }
  bool opened() const { return fd_ >= 0; }

 private:
  void Read() {
    char buffer[4096];
    for (bool last = false; !last;) {
      last = stop_;
      ssize_t got;
      while ((got = read(fd_, buffer, sizeof buffer)) > 0) {
        text_.append(buffer, static_cast<std::size_t>(got));
      }
      if (!last) std::this_thread::sleep_for(5ms);
    }
  }

  int fd_;
  std::string text_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class DeviceSettingsRun : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const sample_data_set::Kept kept =
        sample_data_set::Converted({"--screen 640 --bgm-se off --voice off"});
    data_error_ = kept.error;
    data_ = kept.out;
  }

  void SetUp() override {
    scratch_ =
        fs::temp_directory_path() / ("kestrel-device-settings-" + std::to_string(getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(scratch_);
    fs::create_directories(scratch_);
  }
  void TearDown() override { fs::remove_all(scratch_); }

  // A program folder of the run's own holding the sample game (the player writes beside it).
  fs::path ProgramFolder(const std::string& name) {
    const fs::path folder = scratch_ / name;
    EXPECT_EQ(sample_data_set::CopyFolder(data_, folder), "");
    return folder;
  }
  // The settings every run here has, for a program folder `folder`.
  std::map<std::string, std::string> Headless(const fs::path& folder) const {
    return {{"KESTREL_DEVICE", "headless"},
            {"KESTREL_AUDIO", "null"},
            {"KESTREL_PROGRAM_DIR", folder.string()},
            {"KESTREL_INSTANCE", folder.string()}};
  }

  static fs::path data_;
  static std::string data_error_;
  fs::path scratch_;
};
fs::path DeviceSettingsRun::data_;
std::string DeviceSettingsRun::data_error_;

// A FIFO with a reader is written as a stream (the event log) or refused at once with what stands
// there (the capture, whose header is rewritten as it grows); one without a reader is refused at
// once, never waited on.
TEST_F(DeviceSettingsRun, AFifoOrDeviceIsWrittenAsAStreamOrRefusedAtOnce) {
  ASSERT_EQ(data_error_, "");
  const fs::path folder = ProgramFolder("program");
  struct Case {
    const char* what;
    const char* setting;
    std::string value;  // "FIFO" for the FIFO of the case
    bool reader;
    int status;
    std::string says;  // after "kestrel device: NAME=VALUE: " ("" for none)
  };
  const std::string notAFile =
      "cannot write the file: a device, pipe or socket stands where a file must be (a capture is "
      "a WAV file whose header is brought up to date as the sound grows)";
  const Case cases[] = {
      {"an event log to a FIFO that is read", "KESTREL_EVENT_LOG", "FIFO", true, 0, ""},
      {"an event log to a FIFO nobody reads", "KESTREL_EVENT_LOG", "FIFO", false, 2,
       "cannot write the file: no program reads the pipe"},
      {"an event log to a device", "KESTREL_EVENT_LOG", "/dev/null", false, 0, ""},
      {"a capture to a FIFO that is read", "KESTREL_AUDIO", "FIFO", true, 2, notAFile},
      {"a capture to a FIFO nobody reads", "KESTREL_AUDIO", "FIFO", false, 2,
       "cannot write the file: no program reads the pipe"},
      {"a capture to a device", "KESTREL_AUDIO", "/dev/null", false, 2, notAFile},
  };
  for (const Case& c : cases) {
    const fs::path fifo = scratch_ / "fifo";
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::string value = c.value == "FIFO" ? fifo.string() : c.value;
    if (std::string(c.setting) == "KESTREL_AUDIO") value = "capture:" + value;
    auto settings = Headless(folder);
    settings["KESTREL_FRAMES"] = "30";
    settings[c.setting] = value;
    std::unique_ptr<FifoReader> reader;
    if (c.reader) {
      reader = std::make_unique<FifoReader>(fifo);
      ASSERT_TRUE(reader->opened());
    }
    PlayerRun player(scratch_, settings);
    const Outcome outcome = player.Wait();
    const std::string read = reader != nullptr ? reader->Finish() : "";
    EXPECT_EQ(outcome.status, c.status) << c.what << "\n" << outcome.said;
    if (c.says.empty()) {
      EXPECT_EQ(outcome.said, "") << c.what;
    } else {
      EXPECT_EQ(Lines(outcome.said),
                std::vector<std::string>{"kestrel device: " + std::string(c.setting) + "=" + value +
                                         ": " + c.says})
          << c.what;
    }
    if (c.reader && c.status == 0) {
      EXPECT_NE(read.find("window\n"), std::string::npos) << c.what << "\n" << read;
      EXPECT_NE(read.find("window gone\n"), std::string::npos) << c.what << "\n" << read;
    }
    if (c.status == 2) EXPECT_EQ(read, "") << c.what;
    struct stat info;
    EXPECT_TRUE(stat(fifo.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) << c.what;
  }
}

// Every setting is checked before any file is made: a refused start leaves none of the files the
// other settings name, and a file that was there before keeps what it held.
TEST_F(DeviceSettingsRun, ARefusedStartLeavesNoFileMade) {
  const fs::path folder = scratch_ / "empty-program";
  fs::create_directories(folder);
  std::ofstream(scratch_ / "in-the-way") << "a file, not a folder";
  const fs::path log = scratch_ / "events.log";
  const fs::path sound = scratch_ / "sound.wav";
  struct Case {
    const char* what;
    std::map<std::string, std::string> settings;
  };
  const Case cases[] = {
      {"a clock offset with a blank", {{"KESTREL_CLOCK_OFFSET", " 5"}}},
      {"a clock offset too large", {{"KESTREL_CLOCK_OFFSET", "4294967296"}}},
      {"a panel that is not there", {{"KESTREL_PANEL", "round"}}},
      {"a capture in a missing folder (after the event log is opened)",
       {{"KESTREL_AUDIO", "capture:" + (scratch_ / "missing" / "x.wav").string()}}},
      {"a screenshot folder that cannot be made (after both files are opened)",
       {{"KESTREL_SHOTS", (scratch_ / "in-the-way" / "shots").string()}}},
  };
  for (const Case& c : cases) {
    for (bool logThere : {false, true}) {
      fs::remove(log);
      fs::remove(sound);
      if (logThere) std::ofstream(log) << "earlier\n";
      auto settings = Headless(folder);
      settings["KESTREL_FRAMES"] = "10";
      settings["KESTREL_EVENT_LOG"] = log.string();
      settings["KESTREL_AUDIO"] = "capture:" + sound.string();
      for (const auto& [name, value] : c.settings) settings[name] = value;
      PlayerRun player(scratch_, settings);
      const Outcome outcome = player.Wait();
      EXPECT_EQ(outcome.status, 2) << c.what << "\n" << outcome.said;
      EXPECT_EQ(Lines(outcome.said).size(), 1u) << c.what << "\n" << outcome.said;
      EXPECT_FALSE(fs::exists(sound)) << c.what;
      EXPECT_EQ(fs::exists(log), logThere) << c.what;
      if (logThere) EXPECT_EQ(shell_test::ReadFile(log.string()), "earlier\n") << c.what;
      EXPECT_TRUE(fs::is_empty(folder)) << c.what << ": the game started";
    }
  }
}

// A write of the capture or the event log that fails during the run is named once with its cause
// and the run ends with 1; the capture keeps a header that counts exactly the sound in the file.
TEST_F(DeviceSettingsRun, AFailedWriteIsNamedOnceAndFailsTheRun) {
  ASSERT_EQ(data_error_, "");
  const fs::path folder = ProgramFolder("program");
  const fs::path sound = scratch_ / "sound.wav";
  // Above the game's own files (its system.dat is about 100 kB), below 200 frames of sound.
  constexpr rlim_t kLimit = 150000;
  {
    auto settings = Headless(folder);
    settings["KESTREL_FRAMES"] = "200";
    settings["KESTREL_AUDIO"] = "capture:" + sound.string();
    PlayerRun player(scratch_, settings, kLimit);
    const Outcome outcome = player.Wait();
    EXPECT_EQ(outcome.status, 1) << outcome.said;
    EXPECT_EQ(Lines(outcome.said),
              std::vector<std::string>{
                  "kestrel device: cannot write the sound capture " + sound.string() +
                  " (the file is larger than the process's file-size limit allows); it keeps "
                  "the sound before this point"});
    const std::string wav = shell_test::ReadFile(sound.string());
    ASSERT_GE(wav.size(), kWavHeaderBytes);
    EXPECT_LE(wav.size(), kLimit);
    EXPECT_EQ(wav.compare(0, 4, kWavRiff), 0);
    EXPECT_EQ(U32(wav, 4), wav.size() - 8);
    EXPECT_EQ(U32(wav, 40), wav.size() - kWavHeaderBytes);
    EXPECT_GT(U32(wav, 40), 0u) << "no sound before the limit";
    EXPECT_EQ(U32(wav, 40) % 4, 0u) << "a sample cut in two";
  }
  {
    auto settings = Headless(folder);
    settings["KESTREL_FRAMES"] = "20";
    settings["KESTREL_EVENT_LOG"] = "/dev/full";
    PlayerRun player(scratch_, settings);
    const Outcome outcome = player.Wait();
    EXPECT_EQ(outcome.status, 1) << outcome.said;
    EXPECT_EQ(Lines(outcome.said),
              std::vector<std::string>{"kestrel device: cannot write the event log /dev/full "
                                       "(disk full); it keeps the lines before this one"});
  }
}

// A value a setting does not take, per setting: a good value with a blank before or after it, a
// sign, or a tail. Each is refused at start by the same line, "must be" and the setting's rule.
TEST_F(DeviceSettingsRun, EverySettingRefusesAWrongValueByTheSameRule) {
  const fs::path folder = scratch_ / "empty-program";
  fs::create_directories(folder);
  // A value each setting takes, and the wrong ones beyond the blanks around it.
  const std::map<std::string, std::vector<std::string>> kWrong = {
      {"KESTREL_DEVICE", {"headless", "Headless", "phone"}},
      {"KESTREL_SCALE", {"2", "9", "0", "+2", "2x"}},
      {"KESTREL_PANEL", {"portrait640", "portrait"}},
      {"KESTREL_AUDIO", {"null", "capture: ", "capture:", "nul"}},
      {"KESTREL_CLOCK_OFFSET", {"5", "+5", "-5", "0x", "0x100000000", "5ms"}},
      {"KESTREL_PLAIN_BLITTERS", {"1", "yes", "2"}},
      {"KESTREL_PLAIN_DECODER", {"1", "on", "01"}},
      {"KESTREL_PLAIN_MIXER", {"1", "true"}},
      {"KESTREL_INPUT", {(scratch_ / "input.txt").string()}},
      {"KESTREL_SHOTS", {(scratch_ / "shots").string()}},
      {"KESTREL_FRAMES", {"5", "+5", "0", "4294967296", "five"}},
      {"KESTREL_EVENT_LOG", {(scratch_ / "events.log").string()}},
      {"KESTREL_AUDIO_FAIL_OPEN", {"1", "-1", "one"}},
      {"KESTREL_AUDIO_FAIL_RATE", {"22050", "22.05k"}},
      {"KESTREL_AUDIO_STALL_MS", {"25", "abc", "60001"}},
      {"KESTREL_THREAD_STALL", {"1:2", "1:2:0", "1", "1:2:3:4", "1::2", "a:2"}},
      {"KESTREL_START_DELAY_MS", {"10", "ten"}},
      {"KESTREL_GX_FAIL_EVERY", {"2", "-2"}},
      {"KESTREL_GX_WATCH", {"1", "yes"}},
  };
  for (const HostDeviceSetting& setting : HostDeviceSettings()) {
    if (setting.rule.empty()) continue;  // any value is taken
    const auto wrong = kWrong.find(setting.name);
    ASSERT_NE(wrong, kWrong.end()) << setting.name << " has no row here";
    const std::string good = wrong->second.front();
    std::vector<std::string> values = {" " + good, good + " ", "\t" + good};
    values.insert(values.end(), wrong->second.begin() + 1, wrong->second.end());
    for (const std::string& value : values) {
      auto settings = Headless(folder);
      settings["KESTREL_FRAMES"] = "10";
      settings[setting.name] = value;
      PlayerRun player(scratch_, settings);
      const Outcome outcome = player.Wait();
      const std::string what = std::string(setting.name) + "=\"" + value + "\"";
      EXPECT_EQ(outcome.status, 2) << what << "\n" << outcome.said;
      EXPECT_EQ(Lines(outcome.said),
                std::vector<std::string>{"kestrel device: " + std::string(setting.name) + "=" +
                                         value + ": must be " + setting.rule})
          << what;
      EXPECT_TRUE(fs::is_empty(folder)) << what << ": the game started";
    }
  }
  // The rules as a person reads them, for the kinds of value.
  const std::map<std::string, std::string> kRules = {
      {"KESTREL_FRAMES", "a whole number of frames from 1 to 4294967295"},
      {"KESTREL_CLOCK_OFFSET",
       "a whole number of milliseconds from 0 to 4294967295, decimal or 0x-hex"},
      {"KESTREL_SCALE", "a whole number from 1 to 8"},
      {"KESTREL_PLAIN_MIXER", "0 or 1"},
      {"KESTREL_EVENT_LOG", "a file name that neither is empty nor begins or ends with a blank"},
  };
  for (const HostDeviceSetting& setting : HostDeviceSettings()) {
    const auto rule = kRules.find(setting.name);
    if (rule != kRules.end()) EXPECT_EQ(setting.rule, rule->second) << setting.name;
  }
}

// --help lists every setting of the table, and the README's section on them names each one and
// none that --help leaves out.
TEST_F(DeviceSettingsRun, HelpAndTheReadmeListEverySetting) {
  std::set<std::string> table;
  for (const HostDeviceSetting& setting : HostDeviceSettings()) table.insert(setting.name);
  for (const char* program : {"kestrelce5", "kestrelce42", "kestrelce30"}) {
    const command_output::Result r =
        command_output::RunShell(shell_test::PlayerProgram(program) + " --help");
    EXPECT_EQ(r.status, 0) << program;
    for (const std::string& name : table) {
      EXPECT_NE(r.output.find("  " + name + "="), std::string::npos) << program << " " << name;
    }
  }
  const std::string readme = shell_test::ReadFile(std::string(KESTREL_SOURCE_DIR) + "/README.md");
  const std::size_t start = readme.find("## Settings of the simulated handheld");
  ASSERT_NE(start, std::string::npos);
  const std::string section = readme.substr(start, readme.find("\n## ", start + 1) - start);
  std::set<std::string> named;
  const std::regex name("KESTREL_[A-Z0-9_]+");
  for (auto it = std::sregex_iterator(section.begin(), section.end(), name);
       it != std::sregex_iterator(); ++it) {
    named.insert(it->str());
  }
  for (const std::string& setting : table) {
    EXPECT_EQ(named.count(setting), 1u) << setting << " is not in the README";
  }
  for (const std::string& setting : named) {
    EXPECT_EQ(table.count(setting), 1u) << setting << " is in the README, not in --help";
  }
}

// The game seeds its random numbers from the clock at start: a headless run's clock reads exactly
// its offset then, however long the start took, so a shot inside the random rule wipe that opens
// a route is the same picture on every run. (A run started at another time is another picture:
// the shot does fall inside the wipe.)
TEST_F(DeviceSettingsRun, AHeadlessRunIsTheSameRunHoweverLongItsStartTook) {
  ASSERT_EQ(data_error_, "");
  // The opening movie skipped, the title's new game, the after stories, the second heroine, her
  // route: its rule wipe begins after frame 714.
  const std::string script =
      "161 tap 8 8\n510 tap 320 160\n514 tap 320 160\n660 tap 320 142\n664 tap 320 142\n"
      "690 tap 548 155\n694 tap 548 155\n710 tap 129 408\n714 tap 129 408\n720 shot\n";
  std::ofstream(scratch_ / "input.txt") << script;
  struct Case {
    const char* name;
    std::map<std::string, std::string> settings;
  };
  const Case cases[] = {
      {"plain", {}},
      {"slow-start", {{"KESTREL_START_DELAY_MS", "300"}}},
      {"slow-start-again", {{"KESTREL_START_DELAY_MS", "40"}}},
      {"other-time", {{"KESTREL_CLOCK_OFFSET", "21"}}},
  };
  std::map<std::string, std::string> shots;
  for (const Case& c : cases) {
    const fs::path folder = ProgramFolder(std::string("program-") + c.name);
    auto settings = Headless(folder);
    settings["KESTREL_INPUT"] = (scratch_ / "input.txt").string();
    settings["KESTREL_SHOTS"] = (scratch_ / c.name).string();
    settings["KESTREL_FRAMES"] = "721";
    for (const auto& [name, value] : c.settings) settings[name] = value;
    PlayerRun player(scratch_, settings);
    const Outcome outcome = player.Wait(300s);
    ASSERT_EQ(outcome.status, 0) << c.name << "\n" << outcome.said;
    shots[c.name] = shell_test::ReadFile((scratch_ / c.name / "frame_000720.png").string());
    ASSERT_FALSE(shots[c.name].empty()) << c.name;
  }
  EXPECT_TRUE(shots["slow-start"] == shots["plain"]);
  EXPECT_TRUE(shots["slow-start-again"] == shots["plain"]);
  EXPECT_FALSE(shots["other-time"] == shots["plain"]) << "the shot is not inside the wipe";
}

// The event log has a line for each window event, in order: a repeated "away" twice, "back".
TEST_F(DeviceSettingsRun, TheEventLogHasALineForEachWindowEvent) {
  ASSERT_EQ(data_error_, "");
  const fs::path folder = ProgramFolder("program");
  std::ofstream(scratch_ / "input.txt") << "10 away\n12 away\n20 back\n24 back\n";
  auto settings = Headless(folder);
  settings["KESTREL_INPUT"] = (scratch_ / "input.txt").string();
  settings["KESTREL_FRAMES"] = "30";
  settings["KESTREL_EVENT_LOG"] = (scratch_ / "events.log").string();
  PlayerRun player(scratch_, settings);
  ASSERT_EQ(player.Wait().status, 0);
  std::vector<std::string> windowEvents;
  for (const std::string& line : Lines(shell_test::ReadFile((scratch_ / "events.log").string()))) {
    if (line == "away" || line == "back" || line.rfind("window", 0) == 0) {
      windowEvents.push_back(line);
    }
  }
  EXPECT_EQ(windowEvents,
            (std::vector<std::string>{"window", "away", "away", "back", "back", "window gone"}));
}

// The last picture of a run is kept however the run ends: after KESTREL_FRAMES, and when the game
// quits by itself before (here at once, for want of its data set).
TEST_F(DeviceSettingsRun, TheLastShotIsTakenHoweverTheRunEnds) {
  ASSERT_EQ(data_error_, "");
  struct Case {
    const char* what;
    bool dataSet;
    int status;
  };
  for (const Case& c : {Case{"the frame limit", true, 0}, Case{"the game quits", false, 1}}) {
    const fs::path folder = scratch_ / (std::string("program-") + (c.dataSet ? "data" : "none"));
    if (c.dataSet) {
      ProgramFolder(folder.filename().string());
    } else {
      fs::create_directories(folder);
    }
    const fs::path shots = folder / "shots";
    auto settings = Headless(folder);
    settings["KESTREL_FRAMES"] = "25";
    settings["KESTREL_SHOTS"] = shots.string();
    PlayerRun player(scratch_, settings);
    EXPECT_EQ(player.Wait().status, c.status) << c.what;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(shots)) {
      names.push_back(entry.path().filename().string());
    }
    ASSERT_EQ(names.size(), 1u) << c.what;
    if (c.dataSet) EXPECT_EQ(names[0], "frame_000025.png") << c.what;
    EXPECT_EQ(shell_test::PngSize((shots / names[0]).string()).first, 640) << c.what;
  }
}

// What stands in the way of a screenshot is named from the table of causes: a screenshot folder
// that is a file stops the start, a shot whose name links into a missing folder is named when
// it is due.
TEST_F(DeviceSettingsRun, AShotThatCannotBeMadeNamesWhatStandsThere) {
  ASSERT_EQ(data_error_, "");
  const fs::path folder = ProgramFolder("program");
  std::ofstream(scratch_ / "a-file") << "not a folder";
  fs::create_directories(scratch_ / "shots");
  fs::create_symlink(scratch_ / "gone" / "shot.png", scratch_ / "shots" / "frame_000020.png");
  struct Case {
    fs::path shots;
    int status;
    std::string line;
  };
  const Case cases[] = {
      {scratch_ / "a-file", 2,
       "kestrel device: cannot make the KESTREL_SHOTS folder " + (scratch_ / "a-file").string() +
           ": a file stands where a folder must be"},
      {scratch_ / "a-file" / "shots", 2,
       "kestrel device: cannot make the KESTREL_SHOTS folder " +
           (scratch_ / "a-file" / "shots").string() + ": a file stands where a folder must be"},
      {scratch_ / "shots", 0,
       "kestrel device: cannot write " + (scratch_ / "shots" / "frame_000020.png").string() +
           " (folder missing)"},
  };
  for (const Case& c : cases) {
    auto settings = Headless(folder);
    settings["KESTREL_FRAMES"] = "20";
    settings["KESTREL_SHOTS"] = c.shots.string();
    PlayerRun player(scratch_, settings);
    const Outcome outcome = player.Wait();
    EXPECT_EQ(outcome.status, c.status) << c.shots << "\n" << outcome.said;
    EXPECT_EQ(Lines(outcome.said), std::vector<std::string>{c.line});
  }
  EXPECT_FALSE(fs::exists(scratch_ / "gone"));
}

// Sound asked for by name that cannot open plays muted with the same note as the default.
TEST_F(DeviceSettingsRun, SoundAskedForByNameThatCannotOpenSaysItRunsMuted) {
  if (!command_output::HaveProgram("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  ASSERT_EQ(data_error_, "");
  const fs::path folder = ProgramFolder("program");
  for (const char* audio : {"", "sdl"}) {
    const command_output::Result r = command_output::RunShell(
        "env SDL_AUDIODRIVER=alsa AUDIODEV=kestrel_no_such_device KESTREL_DEVICE=sdl "
        "KESTREL_AUDIO=" +
        std::string(audio) + " KESTREL_FRAMES=60 KESTREL_PROGRAM_DIR=" + folder.string() +
        " KESTREL_INSTANCE=" + folder.string() +
        " xvfb-run -a -s '-noreset -screen 0 1280x1024x24' " +
        shell_test::PlayerProgram("kestrelce5"));
    EXPECT_EQ(r.status, 0) << audio << "\n" << r.output;
    const std::string line = "kestrelce5: no audio output; running muted\n";
    EXPECT_EQ(r.output.rfind(line, 0), 0u) << audio << "\n" << r.output;
    EXPECT_EQ(r.output.find(line, 1), std::string::npos) << audio << "\n" << r.output;
  }
}

}  // namespace
