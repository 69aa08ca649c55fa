// What a convKestrel run writes into the data set and what its end lines say of it: a run stopped
// part way over an earlier data set, sounds cut short or damaged, and links, FIFOs and folders
// standing where the data set's files go.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/command_output.h"
#include "tests/converter/interrupted_run_support.h"
#include "tools/sample_game.h"

namespace {

namespace fs = std::filesystem;
using command_output::Result;
using command_output::RunShell;

const std::string kProgram = std::string(KESTREL_BINARY_DIR) + "/converter/convKestrel";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The data set's sound files (relative, '/' separated) with their bytes.
std::map<std::string, std::string> SoundFiles(const std::string& out) {
  std::map<std::string, std::string> files;
  for (const char* folder : {"data/bgm", "data/se"}) {
    std::error_code error;
    for (const fs::directory_entry& e : fs::directory_iterator(out + "/" + folder, error)) {
      files[std::string(folder) + "/" + e.path().filename().string()] = ReadAll(e.path());
    }
  }
  return files;
}

// The names of an end line's list ("data/bgm/000.mp3 to 003.mp3, data/voice.mlz"), runs spelt out.
std::set<std::string> ListedNames(const std::string& list) {
  std::set<std::string> names;
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t end = list.find(", ", at);
    if (end == std::string::npos) end = list.size();
    const std::string item = list.substr(at, end - at);
    at = end + 2;
    const std::size_t to = item.find(" to ");
    if (to == std::string::npos) {
      names.insert(item);
      continue;
    }
    // "data/se/004.mp3 to 041.mp3": the same folder, width and extension.
    const std::string first = item.substr(0, to);
    const std::size_t slash = first.rfind('/');
    const std::size_t dot = first.rfind('.');
    const std::string folder = first.substr(0, slash + 1);
    const std::string extension = first.substr(dot);
    const std::size_t width = dot - slash - 1;
    const int from = std::stoi(first.substr(slash + 1, width));
    const int last = std::stoi(item.substr(to + 4, width));
    for (int n = from; n <= last; ++n) {
      std::string number = std::to_string(n);
      number.insert(0, width - number.size(), '0');
      names.insert(folder + number + extension);
    }
  }
  return names;
}

// The text after `start` up to the next "; " or the end of its line.
std::string ListAfter(const std::string& output, const std::string& start) {
  const std::size_t at = output.find(start);
  if (at == std::string::npos) return "";
  const std::size_t from = at + start.size();
  const std::size_t end = output.find_first_of(";\n", from);
  return output.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

class ConvDataSetWritesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/kestrel_writes_XXXXXX";
    root_ = mkdtemp(folder);
    game_ = root_ + "/game";
    out_ = root_ + "/out";
    fs::create_directories(root_ + "/config");
    fs::create_directories(out_);
    env_ = "XDG_CONFIG_HOME=" + root_ + "/config ";
  }
  void TearDown() override { fs::remove_all(root_); }

  Result Batch(const std::string& arguments) {
    return RunShell(env_ + kProgram + " --batch --folder " + game_ + " --output " + out_ + " " +
                    arguments);
  }

  std::string root_, game_, out_, env_;
};

// A run stopped during its sound passes over an earlier data set made with another bit rate:
// every file a worker renamed into place is this run's and is listed as replaced, however far its
// count had come; what is listed as an earlier conversion's is exactly the earlier file.
TEST_F(ConvDataSetWritesTest, StoppedRunListsEveryFileItRenamedAsReplaced) {
  kestrel_tools::SampleGameOptions options;
  options.musicSeconds = 3.0;
  ASSERT_TRUE(kestrel_tools::BuildSampleGame(game_, options));
  // Many numbers, so that the stop comes while several workers are busy.
  char name[32];
  for (int n = 6; n < 60; ++n) {
    std::snprintf(name, sizeof name, "/AdvData/MUSIC/%03d.pcm", n);
    fs::copy_file(game_ + "/AdvData/MUSIC/000.pcm", game_ + name);
  }
  for (int n = 4; n < 242; ++n) {
    std::snprintf(name, sizeof name, "/AdvData/SE/%03d.pcm", n);
    fs::copy_file(game_ + "/AdvData/SE/" + (n % 2 == 0 ? "000.pcm" : "002.pcm"), game_ + name);
  }
  const Result earlier = Batch("--images off --voice off --bgm-bit 48/24kbit");
  ASSERT_EQ(earlier.status, 0) << earlier.output;
  const std::map<std::string, std::string> before = SoundFiles(out_);
  struct stat first {};
  ASSERT_EQ(stat((out_ + "/data/bgm/000.mp3").c_str(), &first), 0);

  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t program = fork();
  if (program == 0) {
    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    setenv("KESTREL_CONVERT_THREADS", "4", 1);
    dup2(pipeFds[1], 1);
    close(pipeFds[0]);
    execl(kProgram.c_str(), kProgram.c_str(), "--batch", "--folder", game_.c_str(), "--output",
          out_.c_str(), "--images", "off", "--voice", "off", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeFds[1]);
  // Stopped as soon as the first sound has taken its name: the workers are on the next ones.
  auto firstReplaced = [&] {
    struct stat now {};
    return stat((out_ + "/data/bgm/000.mp3").c_str(), &now) == 0 && now.st_ino != first.st_ino;
  };
  for (int i = 0; i < 600000 && !firstReplaced(); ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  const interrupted_run::Stopped stopped = interrupted_run::Interrupt(program, pipeFds[0]);
  const std::string& output = stopped.output;
  const int status = stopped.status;
  ASSERT_TRUE(firstReplaced());
  if (output.find("convKestrel: finished,") != std::string::npos) {
    GTEST_SKIP() << "the run ended before the stop";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << output;
  const std::set<std::string> replaced = ListedNames(ListAfter(output, "incomplete; replaced: "));
  const std::set<std::string> kept =
      ListedNames(ListAfter(output, "; still an earlier conversion's: "));
  EXPECT_FALSE(replaced.empty()) << output;
  EXPECT_FALSE(kept.empty()) << output;
  const std::map<std::string, std::string> after = SoundFiles(out_);
  for (const auto& [file, bytes] : after) {
    const auto old = before.find(file);
    const bool changed = old == before.end() || old->second != bytes;
    if (kept.count(file) != 0) EXPECT_FALSE(changed) << file << " is listed as earlier\n" << output;
    if (changed) EXPECT_EQ(replaced.count(file), 1u) << file << " is not listed\n" << output;
  }
}

// Sounds cut short or with a damaged header: each is a failed item that says which, with how much
// is there; the encoder is never blamed for what it was not given whole.
TEST_F(ConvDataSetWritesTest, CutAndDamagedSoundsAreNamedSoNotBlamedOnTheEncoder) {
  const std::string base = root_ + "/base";
  ASSERT_TRUE(kestrel_tools::BuildSampleGame(base));
  const std::string wave = ReadAll(base + "/AdvData/SE/002.pcm");
  ASSERT_EQ(wave.substr(36, 4), "data");
  const std::string waveData = std::to_string(wave.size() - 44);
  const std::string voices = ReadAll(base + "/AdvData/voice.dat");
  // Where the last of its 5 entries starts: the offset after its 60-byte name.
  const std::size_t lastVoice = static_cast<unsigned char>(voices[4 + 4 * 64 + 60]) |
                                static_cast<unsigned char>(voices[4 + 4 * 64 + 61]) << 8 |
                                static_cast<unsigned char>(voices[4 + 4 * 64 + 62]) << 16;
  ASSERT_EQ(voices.substr(lastVoice, 4), "RIFF");
  struct Case {
    const char* what;
    std::string file;   // under the game folder
    std::string bytes;  // its new contents
    std::string line;   // the failure line
  };
  std::string noChannels = wave;
  noChannels[22] = 0;
  noChannels[23] = 0;
  std::string shortFormat = wave;
  shortFormat[16] = 10;
  const std::string music = ReadAll(base + "/AdvData/MUSIC/000.pcm");
  const std::string musicData = std::to_string(music.size() - 28);
  const Case cases[] = {
      {"an effect cut to 46 bytes, one sample", "AdvData/SE/002.pcm", wave.substr(0, 46),
       "failed: AdvData\\SE\\002.pcm: cut short: its sound data has 2 of its " + waveData +
           " bytes\n"},
      {"an effect cut after its header", "AdvData/SE/002.pcm", wave.substr(0, 44),
       "failed: AdvData\\SE\\002.pcm: cut short: its sound data has 0 of its " + waveData +
           " bytes\n"},
      {"an effect cut inside its format chunk", "AdvData/SE/002.pcm", wave.substr(0, 20),
       "failed: AdvData\\SE\\002.pcm: damaged: its WAVE header is cut short at 20 bytes\n"},
      {"an effect cut inside its data chunk's header", "AdvData/SE/002.pcm", wave.substr(0, 40),
       "failed: AdvData\\SE\\002.pcm: damaged: its WAVE header is cut short at 40 bytes\n"},
      {"an effect whose format gives no channels", "AdvData/SE/002.pcm", noChannels,
       "failed: AdvData\\SE\\002.pcm: damaged: its WAVE format chunk gives no channels\n"},
      {"an effect whose format chunk is too short", "AdvData/SE/002.pcm", shortFormat,
       "failed: AdvData\\SE\\002.pcm: damaged: its WAVE format chunk is 10 bytes, too short\n"},
      {"music cut inside its sound", "AdvData/MUSIC/000.pcm", music.substr(0, 128),
       "failed: AdvData\\MUSIC\\000.pcm: cut short: its sound data has 100 of its " + musicData +
           " bytes\n"},
      {"music cut inside its header", "AdvData/MUSIC/000.pcm", music.substr(0, 20),
       "failed: AdvData\\MUSIC\\000.pcm: damaged: its sound header is cut short (20 bytes of "
       "28)\n"},
      {"voice.dat cut 1 byte into its last entry, a WAVE", "AdvData/voice.dat",
       voices.substr(0, voices.size() - 1),
       "failed: AdvData\\voice.dat #4 (sxi\\v0004.pcm): cut short: its sound data has "},
      {"voice.dat cut inside its last entry's header", "AdvData/voice.dat",
       voices.substr(0, lastVoice + 20),
       "failed: AdvData\\voice.dat #4 (sxi\\v0004.pcm): damaged: its WAVE header is cut short "
       "at 20 bytes\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(game_);
    fs::remove_all(out_);
    fs::copy(base, game_, fs::copy_options::recursive);
    WriteAll(game_ + "/" + c.file, c.bytes);
    const Result r = Batch("--images off");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("convKestrel: " + c.line), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(" items, 1 failed\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("encoder"), std::string::npos) << r.output;
  }
}

// What stands where a file of the data set goes. A symbolic link to a plain file stays a link,
// and the file it leads to gets the new bytes, as the player writes through such links; a FIFO or
// a folder is named for what it is, is left as it is, and is no earlier conversion's file.
TEST_F(ConvDataSetWritesTest, LinksAreWrittenThroughAndWhatIsNoFileIsNamed) {
  ASSERT_TRUE(kestrel_tools::BuildSampleGame(game_));
  const std::string elsewhere = root_ + "/elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(out_ + "/data/bgm");
  fs::create_directories(out_ + "/data/se");
  for (const char* name : {"grpack.mlz", "000.mp3", "voice.mlz"}) {
    WriteAll(elsewhere + "/" + name, "an earlier file");
  }
  fs::create_symlink(elsewhere + "/grpack.mlz", out_ + "/data/grpack.mlz");
  // What a killed run left beside the file a link leads to goes with the next run, also of a file
  // this run does not write (voices are off); a file of that suffix beside no linked file is none
  // of the data set's and stays.
  fs::create_symlink(elsewhere + "/voice.mlz", out_ + "/data/voice.mlz");
  WriteAll(elsewhere + "/voice.mlz.convkestrel.tmp", "half");
  WriteAll(elsewhere + "/other.mlz.convkestrel.tmp", "not the data set's");
  // A relative link, through a linked file's own folder.
  fs::create_symlink("../../../elsewhere/000.mp3", out_ + "/data/bgm/000.mp3");
  const Result linked = Batch("--voice off");
  EXPECT_EQ(linked.status, 0) << linked.output;
  for (const std::string& link : {out_ + "/data/grpack.mlz", out_ + "/data/bgm/000.mp3"}) {
    EXPECT_TRUE(fs::is_symlink(link)) << link;
  }
  EXPECT_EQ(ReadAll(elsewhere + "/grpack.mlz").substr(0, 4), "RLZ2");
  EXPECT_NE(ReadAll(elsewhere + "/000.mp3"), "an earlier file");
  EXPECT_EQ(ReadAll(elsewhere + "/000.mp3"), ReadAll(out_ + "/data/bgm/000.mp3"));
  std::vector<std::string> leftBehind;
  for (const std::string& folder : {elsewhere, out_ + "/data", out_ + "/data/bgm"}) {
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
      if (e.path().string().find(".tmp") != std::string::npos) leftBehind.push_back(e.path());
    }
  }
  EXPECT_EQ(leftBehind, std::vector<std::string>{elsewhere + "/other.mlz.convkestrel.tmp"});

  // A FIFO in the voice archive's place and a folder in an effect's.
  EXPECT_EQ(ReadAll(out_ + "/data/voice.mlz"), "an earlier file");
  fs::remove(out_ + "/data/voice.mlz");
  ASSERT_EQ(mkfifo((out_ + "/data/voice.mlz").c_str(), 0644), 0);
  fs::remove(out_ + "/data/se/000.mp3");
  fs::create_directory(out_ + "/data/se/000.mp3");
  const Result blocked = Batch("--images off");
  EXPECT_EQ(blocked.status, 1) << blocked.output;
  EXPECT_NE(blocked.output.find("the archive data/voice.mlz cannot be created: a device, pipe or "
                                "socket stands where a file must be"),
            std::string::npos)
      << blocked.output;
  EXPECT_NE(blocked.output.find("failed: AdvData\\SE\\000.pcm: cannot be written: a folder "
                                "stands where a file must be\n"),
            std::string::npos)
      << blocked.output;
  EXPECT_NE(blocked.output.find("not written: data/se/000.mp3, data/voice.mlz\n"),
            std::string::npos)
      << blocked.output;
  EXPECT_EQ(blocked.output.find("earlier conversion's"), std::string::npos) << blocked.output;
  struct stat info {};
  EXPECT_EQ(lstat((out_ + "/data/voice.mlz").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_TRUE(fs::is_directory(out_ + "/data/se/000.mp3"));
}

}  // namespace
