// The three player programs as real processes on the headless handheld: scripted runs end
// cleanly, screenshots have the build's screen size, and a second start raises the first.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "process_runner.h"
#include "tests/player/game/game_test_support.h"
#include "shell_test_support.h"

namespace {

using shell_test::ChildProcess;
using namespace std::chrono_literals;

std::map<std::string, std::string> HeadlessEnvironment(const std::filesystem::path& folder) {
  return {{"KESTREL_DEVICE", "headless"},
          {"KESTREL_AUDIO", "null"},
          {"KESTREL_PROGRAM_DIR", folder.string()},
          {"KESTREL_INSTANCE", folder.string()},
          {"KESTREL_EVENT_LOG", (folder / "events.log").string()}};
}

struct ProgramCase {
  const char* program;
  int width;
  int height;
};

void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.program; }

class PlayerProgram : public testing::TestWithParam<ProgramCase> {};

TEST_P(PlayerProgram, EndsCleanlyAfterTheScriptedFramesWithScreenshots) {
  const ProgramCase& c = GetParam();
  const auto folder = shell_test::MakeProgramFolder(std::string("program-") + c.program);
  // The title's pictures: a picture that cannot be loaded ends the program.
  game_test::WriteDataSet(folder, {});
  game_test::WriteSmallPictures(folder);
  std::filesystem::create_directories(folder / "shots");
  {
    std::ofstream script(folder / "input.txt");
    script << "# a press and a tap on the way\n5 press start\n10 tap 100 100\n30 shot\n";
  }
  auto env = HeadlessEnvironment(folder);
  env["KESTREL_FRAMES"] = "60";
  env["KESTREL_SHOTS"] = (folder / "shots").string();
  env["KESTREL_INPUT"] = (folder / "input.txt").string();
  ChildProcess player({shell_test::PlayerProgram(c.program)}, env);
  ASSERT_EQ(player.Wait(30s), 0);
  for (const char* shot : {"frame_000030.png", "frame_000060.png"}) {
    const auto size = shell_test::PngSize((folder / "shots" / shot).string());
    EXPECT_EQ(size.first, c.width) << shot;
    EXPECT_EQ(size.second, c.height) << shot;
  }
  const std::string events = shell_test::ReadFile((folder / "events.log").string());
  EXPECT_NE(events.find("key down 0x0D"), std::string::npos) << events;
  EXPECT_NE(events.find("pen down"), std::string::npos) << events;
  EXPECT_NE(events.find("window gone"), std::string::npos) << events;
}

INSTANTIATE_TEST_SUITE_P(Builds, PlayerProgram,
                         testing::Values(ProgramCase{"kestrelce5", 640, 480},
                                         ProgramCase{"kestrelce42", 640, 480},
                                         ProgramCase{"kestrelce30", 320, 240}),
                         [](const testing::TestParamInfo<ProgramCase>& info) {
                           return std::string(info.param.program);
                         });

// A screenshot folder that is not there is made, parents and all, so that the run keeps its
// pictures; one that cannot be made stops the run before it plays, in one line.
TEST(PlayerProgram, TheScreenshotFolderIsMadeOrRefusedAtStart) {
  const auto folder = shell_test::MakeProgramFolder("shots-folder");
  game_test::WriteDataSet(folder, {});
  game_test::WriteSmallPictures(folder);
  std::ofstream(folder / "in-the-way") << "a file, not a folder";
  struct Case {
    std::filesystem::path shots;
    int status;
  };
  const Case cases[] = {
      {folder / "new" / "deeper" / "shots", 0},
      {folder / "in-the-way" / "shots", 2},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(folder / "events.log");
    auto env = HeadlessEnvironment(folder);
    env["KESTREL_FRAMES"] = "10";
    env["KESTREL_SHOTS"] = c.shots.string();
    const std::string log = (folder / "stderr.txt").string();
    ChildProcess player(
        {"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", shell_test::PlayerProgram("kestrelce5"), log},
        env);
    EXPECT_EQ(player.Wait(30s), c.status) << c.shots;
    const std::string said = shell_test::ReadFile(log);
    if (c.status == 0) {
      EXPECT_EQ(shell_test::PngSize((c.shots / "frame_000010.png").string()).first, 640)
          << c.shots << "\n"
          << said;
      EXPECT_EQ(said.find("cannot write"), std::string::npos) << said;
    } else {
      EXPECT_NE(said.find("KESTREL_SHOTS"), std::string::npos) << said;
      EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
      EXPECT_EQ(shell_test::ReadFile((folder / "events.log").string()).find("window"),
                std::string::npos)
          << "the game started";
    }
  }
}

TEST(PlayerProgram, BadInputScriptIsRefused) {
  const auto folder = shell_test::MakeProgramFolder("bad-script");
  {
    std::ofstream script(folder / "input.txt");
    script << "5 press nosuchbutton\n";
  }
  auto env = HeadlessEnvironment(folder);
  env["KESTREL_INPUT"] = (folder / "input.txt").string();
  ChildProcess player({shell_test::PlayerProgram("kestrelce5")}, env);
  EXPECT_EQ(player.Wait(30s), 2);
}

TEST(PlayerProgram, SecondStartRaisesTheFirstAndExitsZero) {
  const auto folder = shell_test::MakeProgramFolder("single");
  game_test::WriteDataSet(folder, {});
  auto env = HeadlessEnvironment(folder);
  env["KESTREL_FRAMES"] = "100000000";  // runs until we stop it
  ChildProcess first({shell_test::PlayerProgram("kestrelce5")}, env);
  const std::string firstLog = (folder / "events.log").string();
  ASSERT_TRUE(shell_test::WaitForText(firstLog, "window\n", 20s));

  auto secondEnv = env;
  secondEnv["KESTREL_EVENT_LOG"] = (folder / "second.log").string();
  ChildProcess second({shell_test::PlayerProgram("kestrelce5")}, secondEnv);
  EXPECT_EQ(second.Wait(20s), 0);
  EXPECT_TRUE(shell_test::WaitForText(firstLog, "raise request", 20s));
  // The second start never made a window of its own.
  EXPECT_EQ(shell_test::ReadFile((folder / "second.log").string()).find("window"),
            std::string::npos);
  // A start from another program folder is another device: it runs on its own.
  const auto otherFolder = shell_test::MakeProgramFolder("single-other");
  game_test::WriteDataSet(otherFolder, {});
  auto otherEnv = HeadlessEnvironment(otherFolder);
  otherEnv["KESTREL_FRAMES"] = "5";
  ChildProcess other({shell_test::PlayerProgram("kestrelce5")}, otherEnv);
  EXPECT_EQ(other.Wait(20s), 0);
  EXPECT_NE(shell_test::ReadFile((otherFolder / "events.log").string()).find("window"),
            std::string::npos);
}

}  // namespace

namespace {

TEST(PlayerProgram, RunsOnAcrossTheWrapOfTheClock) {
  // The device clock starts 200 ms before its u32 wrap and stalls across it at frame 5. A pacer
  // comparing times without regard to the wrap would wait for the clock to come round again.
  const auto folder = shell_test::MakeProgramFolder("clock-wrap");
  // The title's pictures: without them the game ends at once, before the wrap is reached.
  game_test::WriteDataSet(folder, {});
  {
    std::ofstream script(folder / "input.txt");
    script << "5 wait 300\n";
  }
  auto env = HeadlessEnvironment(folder);
  env["KESTREL_CLOCK_OFFSET"] = "0xFFFFFF38";
  env["KESTREL_FRAMES"] = "100";
  env["KESTREL_INPUT"] = (folder / "input.txt").string();
  ChildProcess player({shell_test::PlayerProgram("kestrelce5")}, env);
  EXPECT_EQ(player.Wait(30s), 0);
}

}  // namespace
