// The real player while another program cuts short the file it plays (a data set copied over the
// running game): the title's song, mapped and loaded whole, and the opening movie. The input
// script cuts the file at a frame of its own, while it is in use; the player lives on, ends with
// 0 and names the file once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/command_output.h"
#include "tests/sample_data_set.h"
#include "tools/sample_game.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kCutTo = 1000;

// How often `needle` occurs in `text`.
int Count(const std::string& text, const std::string& needle) {
  int count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

class PlayedFileCutProgram : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = fs::temp_directory_path() / ("kestrel-cut-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    const sample_data_set::Kept kept = sample_data_set::Converted({"--screen 640 --encoder mp3"});
    error_ = kept.error;
    game_ = kept.game;
    out_ = kept.out;
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }

  struct Run {
    int status;
    std::string output;
  };
  // Runs kestrelce5 headless on `program` for `frames` frames with `script` as its input.
  static Run Play(const fs::path& program, const std::string& script, int frames) {
    const fs::path run = program.parent_path() / (program.filename().string() + "-run");
    fs::create_directories(run);
    std::ofstream(run / "input.txt") << script;
    const command_output::Result result = command_output::RunShell(
        "env KESTREL_DEVICE=headless KESTREL_PROGRAM_DIR=" + program.string() +
        " KESTREL_INSTANCE=" + run.string() + " KESTREL_AUDIO=capture:" +
        (run / "sound.wav").string() + " KESTREL_INPUT=" + (run / "input.txt").string() +
        " KESTREL_FRAMES=" + std::to_string(frames) + " timeout 600 " + KESTREL_BINARY_DIR +
        "/player/kestrelce5");
    return {result.status, result.output};
  }
  // A copy of the data set that the test may change.
  static fs::path Program(const std::string& name) {
    const fs::path program = root_ / name;
    EXPECT_EQ(sample_data_set::CopyFolder(out_, program), "");
    return program;
  }

  static fs::path root_;
  static fs::path game_;
  static fs::path out_;
  static std::string error_;
};
fs::path PlayedFileCutProgram::root_;
fs::path PlayedFileCutProgram::game_;
fs::path PlayedFileCutProgram::out_;
std::string PlayedFileCutProgram::error_;

// The title's song (data/bgm/025.mp3, eight seconds) is cut to 1,000 bytes two seconds after the
// title came. Mapped, it ends at once; loaded whole, it plays on from memory and its file is
// named when the song comes round.
TEST_F(PlayedFileCutProgram, TheTitleSongCutWhileItPlaysIsNamedOnceAndThePlayerGoesOn) {
  ASSERT_EQ(error_, "");
  struct Case {
    const char* what;
    const char* settings;  // kestrel.cfg
    const char* consequence;
  };
  const Case cases[] = {
      {"mapped", "", "the sound ends"},
      {"loaded whole", "[MUSIC_CONFIG]\r\nMEM_STREAM=1\r\n",
       "the sound is played as it was loaded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path program = Program(std::string("bgm-") + (c.settings[0] ? "whole" : "mapped"));
    if (c.settings[0] != '\0')
      std::ofstream(program / "kestrel.cfg", std::ios::binary) << c.settings;
    const fs::path song = program / "data" / "bgm" / "025.mp3";
    const std::uintmax_t size = fs::file_size(song);
    // The logo ends at frame 160 and the title's song starts with the title; 700 frames after the
    // cut are more than a pass of the song.
    const Run run = Play(program, "300 cut 1000 " + song.string() + "\n", 1000);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(fs::file_size(song), kCutTo);
    EXPECT_EQ(Count(run.output, "changed while it played"), 1) << run.output;
    EXPECT_EQ(Count(run.output, song.string() + " changed while it played: 1,000 of " +
                                    std::to_string(size / 1000) + ","),
              1)
        << run.output;
    EXPECT_NE(run.output.find(std::string("bytes are left; ") + c.consequence), std::string::npos)
        << run.output;
  }
}

// The opening movie (frame 160 on, two seconds) is cut to 1,000 bytes in its first second: it
// ends there, the title comes, and the movie file is named once.
TEST_F(PlayedFileCutProgram, TheOpeningMovieCutWhileItPlaysEndsAndIsNamedOnce) {
  ASSERT_EQ(error_, "");
  const fs::path program = Program("movie");
  for (const char* extension : {".jmv", ".ogg"}) {
    fs::copy_file(game_ / (std::string(kestrel_tools::kSampleOpeningMovie) + extension),
                  program / "data" / (std::string("op_grd") + extension),
                  fs::copy_options::overwrite_existing);
  }
  const fs::path movie = program / "data" / "op_grd.jmv";
  const Run run = Play(program, "200 cut 1000 " + movie.string() + "\n", 400);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(fs::file_size(movie), kCutTo);
  EXPECT_EQ(Count(run.output, "changed while it played"), 1) << run.output;
  EXPECT_EQ(Count(run.output, movie.string() + " changed while it played: 1,000 of "), 1)
      << run.output;
  EXPECT_NE(run.output.find("bytes are left; the movie ends"), std::string::npos) << run.output;
}

// Archives that are FIFOs are named for what they are and never opened (an open for reading
// would wait for a writer that never comes); the game then ends at its first picture.
TEST_F(PlayedFileCutProgram, ArchivesThatAreFifosAreNamedAsSuchAndNeverWaitedOn) {
  ASSERT_EQ(error_, "");
  const fs::path program = root_ / "fifos";
  fs::create_directories(program / "data");
  for (const char* archive : {"grpack_v.mlz", "voice.mlz"}) {
    ASSERT_EQ(mkfifo((program / "data" / archive).c_str(), 0666), 0);
  }
  const Run run = Play(program, "", 100);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find((program / "data" / "grpack_v.mlz").string() +
                            " cannot be read: a device, pipe or socket stands where a file must "
                            "be; no picture or script can be loaded from it"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("shorter than the 16-byte header"), std::string::npos) << run.output;
}

}  // namespace
