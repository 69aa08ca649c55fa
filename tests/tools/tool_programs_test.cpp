// The authoring programs make_crx, make_game_sound, make_movie (and mes, which writes the same
// way) run as a user runs them: their command lines by one rule, their outputs written only over a
// plain file or nothing, and a failed write named with its cause, leaving nothing behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "common/file_error_text.h"
#include "common/file_replace.h"
#include "platform/kernel/kernel.h"
#include "tests/whole_file.h"
#include "tools/game_sound_writer.h"
#include "tools/tool_command_line.h"
#include "tools/wave_writer.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
const std::string kTools = std::string(KESTREL_BINARY_DIR) + "/tools/";

struct ToolRun {
  int status = -1;  // the exit code; -1 when a signal ended the program
  int signal = 0;
  std::string out;
  std::string err;
};

// Runs `program` (in the tools' build folder) with `arguments` in `folder`, each output stream
// kept on its own. `fileSizeLimit` >= 0 sets that limit in bytes, with the signal it sends at its
// default (ending the program), so that only the program itself can turn it off.
ToolRun RunTool(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& folder, long fileSizeLimit = -1) {
  int out[2];
  int err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  std::vector<std::string> words = {kTools + program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    std::signal(SIGXFSZ, SIG_DFL);
    if (fileSizeLimit >= 0) {
      const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (chdir(folder.c_str()) != 0) _exit(120);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  ToolRun run;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* into[2] = {&run.out, &run.err};
  int open = 2;
  while (open > 0 && poll(fds, 2, -1) >= 0) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        into[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

using whole_file::Read;
using whole_file::Write;

// The names in `folder`, links and nodes included.
std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

int Lines(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  return lines;
}

// A 24-bit bitmap of a few pixels.
Bytes Bitmap24(int w, int h) {
  const int stride = (w * 3 + 3) & ~3;
  Bytes b(54 + static_cast<std::size_t>(stride) * h, 0);
  auto put = [&b](std::size_t at, std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) b[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put(2, static_cast<std::uint32_t>(b.size()), 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, static_cast<std::uint32_t>(w), 4);
  put(22, static_cast<std::uint32_t>(h), 4);
  put(26, 1, 2);
  put(28, 24, 2);
  for (std::size_t i = 54; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 7);
  return b;
}

// A scratch folder for the outputs and one beside it for the inputs, so that "nothing written"
// is "the scratch folder stays empty".
class ToolPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/kestrel_tool_programs_XXXXXX";
    root_ = mkdtemp(name);
    scratch_ = root_ + "/scratch";
    inputs_ = root_ + "/inputs";
    fs::create_directories(scratch_);
    fs::create_directories(inputs_);
    Write(bmp_ = inputs_ + "/in.bmp", Bitmap24(6, 4));
    Write(wav_ = inputs_ + "/in.wav",
          kestrel_tools::WriteWave(kestrel_tools::MakeTone(440, 22050, 1, 0.2).samples, 1, 22050));
    Write(mesIn_ = inputs_ + "/in.mes", Bytes{0x01, 0x02, 0x00, 0x41, 0x42, 0x00});
  }
  void TearDown() override { fs::remove_all(root_); }

  // One tool writing one output name: the program and its arguments around that name.
  struct Writer {
    const char* program;
    std::vector<std::string> before;
    std::vector<std::string> after;
    const char* extension;  // the file written is the name given + this
  };
  std::vector<Writer> Writers() const {
    return {{"make_crx", {bmp_}, {"--version", "1"}, ""},
            {"make_game_sound", {wav_}, {"effect"}, ""},
            {"make_movie", {}, {"--size", "16x8", "--frames", "2", "--sound", "none"}, ".jmv"},
            {"mes/mes", {"dis", mesIn_}, {}, ""}};
  }
  ToolRun RunWriter(const Writer& w, const std::string& name, long fileSizeLimit = -1) const {
    std::vector<std::string> arguments = w.before;
    arguments.push_back(name);
    arguments.insert(arguments.end(), w.after.begin(), w.after.end());
    return RunTool(w.program, arguments, scratch_, fileSizeLimit);
  }
  static std::string ShortName(const Writer& w) {
    const std::string program = w.program;
    return program.substr(program.rfind('/') + 1);
  }

  std::string root_, scratch_, inputs_, bmp_, wav_, mesIn_;
};

// --help and -h print the usage on standard output with exit 0; an unknown option, a missing or
// bad value and a name too many or too few are refused with the reason and the usage on standard
// error and exit 2. Either way nothing is written.
TEST_F(ToolPrograms, CommandLinesFollowOneRuleAndWriteNothingUnlessTaken) {
  enum Stream { kOut, kErr };
  struct Case {
    const char* program;
    std::vector<std::string> arguments;
    int status;
    Stream usageOn;
    const char* reason;  // the refusal's words after "<program>: "
  };
  const std::string b = bmp_;
  const std::string w = wav_;
  const Case cases[] = {
      {"make_crx", {"--help"}, 0, kOut, ""},
      {"make_crx", {"-h"}, 0, kOut, ""},
      {"make_crx", {b, "out.crx", "-h"}, 0, kOut, ""},
      {"make_crx", {b, "out.crx", "--bogus"}, 2, kErr, "unknown option --bogus"},
      {"make_crx", {b, "out.crx", "--version"}, 2, kErr, "missing value after --version"},
      {"make_crx", {b, "out.crx", "--version", "7"}, 2, kErr, "bad value for --version: 7"},
      {"make_crx", {b, "out.crx", "--filter", "9"}, 2, kErr, "bad value for --filter: 9"},
      {"make_crx", {b, "out.crx", "--filter", "abc"}, 2, kErr, "bad value for --filter: abc"},
      {"make_crx", {b, "out.crx", "extra"}, 2, kErr, "one name too many: extra"},
      {"make_crx", {b}, 2, kErr, "missing OUT.crx"},
      {"make_game_sound", {"--help"}, 0, kOut, ""},
      {"make_game_sound", {"-h"}, 0, kOut, ""},
      {"make_game_sound", {w, "out.pcm", "--bogus"}, 2, kErr, "unknown option --bogus"},
      {"make_game_sound", {w, "out.pcm", "mp4"}, 2, kErr, "bad form: mp4"},
      {"make_game_sound", {w, "out.pcm", "raw", "extra"}, 2, kErr, "one name too many: extra"},
      {"make_game_sound", {}, 2, kErr, "missing IN.wav"},
      {"make_movie", {"--help"}, 0, kOut, ""},
      {"make_movie", {"-h"}, 0, kOut, ""},
      {"make_movie", {"m", "--bogus"}, 2, kErr, "unknown option --bogus"},
      {"make_movie", {"m", "--frames"}, 2, kErr, "missing value after --frames"},
      {"make_movie", {"m", "--frames", "-1"}, 2, kErr, "bad value for --frames: -1"},
      {"make_movie", {"m", "--frames", "abc"}, 2, kErr, "bad value for --frames: abc"},
      {"make_movie", {"m", "--frames", " 5"}, 2, kErr, "bad value for --frames:  5"},
      {"make_movie", {"m", "--rate", "0"}, 2, kErr, "bad value for --rate: 0"},
      {"make_movie", {"m", "--divisor", "0"}, 2, kErr, "bad value for --divisor: 0"},
      {"make_movie", {"m", "--size", "3x5x"}, 2, kErr, "bad value for --size: 3x5x"},
      {"make_movie", {"m", "--quality", "500"}, 2, kErr, "bad value for --quality: 500"},
      {"make_movie",
       {"m", "--frames", "3601", "--rate", "1"},
       2,
       kErr,
       "the sound track would last 3601 seconds"},
      {"make_movie", {"m", "n"}, 2, kErr, "one name too many: n"},
  };
  for (const Case& c : cases) {
    std::string line = c.program;
    for (const std::string& a : c.arguments) line += " " + a;
    SCOPED_TRACE(line);
    const ToolRun run = RunTool(c.program, c.arguments, scratch_);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    const std::string usage = std::string("usage: ") + c.program + " ";
    if (c.usageOn == kOut) {
      EXPECT_EQ(run.out.rfind(usage, 0), 0u) << run.out;
      EXPECT_EQ(run.err, "");
    } else {
      const std::string said = std::string(c.program) + ": " + c.reason;
      EXPECT_EQ(run.err.rfind(said, 0), 0u) << run.err;
      EXPECT_NE(run.err.find("\n" + usage), std::string::npos) << run.err;
      EXPECT_EQ(run.out, "");
    }
    EXPECT_TRUE(Entries(scratch_).empty());
  }
}

// The reader of the numbers: digits alone (a '-' in front), in the range, nothing around them.
TEST(ToolNumbers, DigitsAloneInTheirRange) {
  struct Case {
    const char* text;
    bool taken;
    std::int64_t value;
  };
  const Case cases[] = {
      {"5", true, 5},     {"0", true, 0},
      {"-3", true, -3},   {"100", true, 100},
      {"101", false, 0},  {"-4", false, 0},
      {" 5", false, 0},   {"+5", false, 0},
      {"5 ", false, 0},   {"5x", false, 0},
      {"", false, 0},     {"-", false, 0},
      {"0x10", false, 0}, {"99999999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    std::int64_t value = 77;
    EXPECT_EQ(kestrel_tools::ReadWholeNumber(c.text, -3, 100, &value), c.taken) << c.text;
    EXPECT_EQ(value, c.taken ? c.value : 77) << c.text;
  }
}

// An output name where a FIFO or a device stands is refused with its cause and left as it is; a
// link to a plain file is written through and stays a link; a name the system would take for
// another file (it differs from one only in case) is refused before anything is written.
TEST_F(ToolPrograms, OnlyAPlainFileOrNothingIsReplaced) {
  const std::string notAFile = FileReplaceCause(FileReplaceFailure::kNotAFile, ERROR_BAD_FILE_TYPE);
  for (const Writer& w : Writers()) {
    SCOPED_TRACE(w.program);
    const std::string tool = ShortName(w);
    // What the tool writes into a plain file, to compare with what it writes through a link.
    ASSERT_EQ(RunWriter(w, "plain").status, 0);
    const Bytes expected = Read(scratch_ + "/plain" + w.extension);
    ASSERT_FALSE(expected.empty());
    fs::remove(scratch_ + "/plain" + w.extension);

    for (const char* kind : {"fifo", "device"}) {
      SCOPED_TRACE(kind);
      const std::string node = scratch_ + "/out" + w.extension;
      const bool made = std::string(kind) == "fifo"
                            ? mkfifo(node.c_str(), 0644) == 0
                            : mknod(node.c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;
      if (!made) {
        std::printf("[ SKIPPED  ] %s %s: the system refuses to make one here\n", tool.c_str(),
                    kind);
        continue;
      }
      const ToolRun run = RunWriter(w, "out");
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out + run.err, tool + ": " + (tool == "mes" ? "cannot" : "could not") +
                                       " write out" + w.extension + ": " + notAFile + "\n");
      struct stat info {};
      ASSERT_EQ(lstat(node.c_str(), &info), 0);
      EXPECT_TRUE(std::string(kind) == "fifo" ? S_ISFIFO(info.st_mode) : S_ISCHR(info.st_mode));
      EXPECT_EQ(Entries(scratch_), std::set<std::string>{"out" + std::string(w.extension)});
      fs::remove(node);
    }

    {
      SCOPED_TRACE("link");
      Write(scratch_ + "/target", Bytes{'o', 'l', 'd'});
      fs::create_symlink("target", scratch_ + "/out" + w.extension);
      const ToolRun run = RunWriter(w, "out");
      EXPECT_EQ(run.status, 0) << run.out << run.err;
      EXPECT_TRUE(fs::is_symlink(scratch_ + "/out" + w.extension));
      EXPECT_EQ(Read(scratch_ + "/target"), expected);
      EXPECT_EQ(Entries(scratch_),
                (std::set<std::string>{"out" + std::string(w.extension), "target"}));
      fs::remove(scratch_ + "/out" + w.extension);
      fs::remove(scratch_ + "/target");
    }

    {
      SCOPED_TRACE("another file's name in other case");
      const std::string other = "OUT" + std::string(w.extension);
      Write(scratch_ + "/" + other, Bytes{'m', 'i', 'n', 'e'});
      const ToolRun run = RunWriter(w, "out");
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.err.find(FileReplaceCause(FileReplaceFailure::kBadPath, ERROR_SUCCESS) +
                             " (the system would take it for " + scratch_ + "/" + other + ")"),
                std::string::npos)
          << run.err;
      EXPECT_EQ(Read(scratch_ + "/" + other), (Bytes{'m', 'i', 'n', 'e'}));
      EXPECT_EQ(Entries(scratch_), std::set<std::string>{other});
      fs::remove(scratch_ + "/" + other);
    }
  }
}

// An input that cannot be read (a folder, a missing file) is named with its cause, exit 1, before
// anything is written.
TEST_F(ToolPrograms, AnInputThatCannotBeReadIsNamed) {
  struct Case {
    const char* program;
    std::string input;
    std::vector<std::string> arguments;
    std::string cause;
  };
  const std::string missing = inputs_ + "/missing";
  const std::string folderCause = DescribeFileError(ERROR_DIRECTORY_NOT_SUPPORTED);
  const std::string missingCause = DescribeFileError(ERROR_FILE_NOT_FOUND);
  const Case cases[] = {
      {"make_crx", inputs_, {inputs_, "out.crx"}, folderCause},
      {"make_crx", missing, {missing, "out.crx"}, missingCause},
      {"make_game_sound", inputs_, {inputs_, "out.pcm"}, folderCause},
      {"mes/mes", inputs_, {"dis", inputs_, "out.txt"}, folderCause},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.input);
    const ToolRun run = RunTool(c.program, c.arguments, scratch_);
    EXPECT_EQ(run.status, 1);
    const std::string program = c.program;
    EXPECT_EQ(run.out + run.err, program.substr(program.rfind('/') + 1) + ": cannot read " +
                                     c.input + ": " + c.cause + "\n");
    EXPECT_TRUE(Entries(scratch_).empty());
  }
}

// The tools write through a temporary name of the system's own: a user's "OUT.tmp" is neither
// overwritten nor removed, by a run that succeeds or by one that fails.
TEST_F(ToolPrograms, AUsersTmpFileIsKept) {
  const Bytes mine = {'m', 'i', 'n', 'e'};
  for (const Writer& w : Writers()) {
    SCOPED_TRACE(w.program);
    const std::string output = scratch_ + "/out" + w.extension;
    Write(output + ".tmp", mine);
    EXPECT_EQ(RunWriter(w, "out").status, 0);
    EXPECT_GT(fs::file_size(output), 0u);
    EXPECT_EQ(Read(output + ".tmp"), mine);
    fs::remove(output);
    ASSERT_EQ(mkfifo(output.c_str(), 0644), 0);
    EXPECT_EQ(RunWriter(w, "out").status, 1);
    EXPECT_EQ(Read(output + ".tmp"), mine);
    fs::remove_all(scratch_);
    fs::create_directories(scratch_);
  }
}

// Under a file-size limit the write fails instead of the signal ending the program: one line names
// the file and the cause, the exit code is 1 and nothing is left.
TEST_F(ToolPrograms, AFileSizeLimitIsNamedAndLeavesNothing) {
  std::vector<Writer> writers = Writers();
  writers.push_back({"make_movie", {}, {"--size", "16x8", "--frames", "2"}, ".jmv"});  // with sound
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.program);
    const ToolRun run = RunWriter(w, "out", 4);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 1);
    const std::string all = run.out + run.err;
    EXPECT_EQ(Lines(all), 1) << all;
    EXPECT_EQ(all.rfind(ShortName(w) + ": c", 0), 0u) << all;
    EXPECT_NE(all.find(" write out"), std::string::npos) << all;
    EXPECT_NE(all.find("(" + DescribeFileError(ERROR_FILE_TOO_LARGE) + ")\n"), std::string::npos)
        << all;
    EXPECT_TRUE(Entries(scratch_).empty());
  }
}

// make_movie's MP3 track comes from the encoder library the build puts beside it. A run whose
// track or movie cannot be written leaves none of the files it made; a track that stood there
// before it is not removed.
TEST_F(ToolPrograms, MakeMovieWritesAnMp3TrackAndAFailedRunLeavesNoFileOfIts) {
  const std::vector<std::string> small = {"--size", "16x8", "--frames", "3", "--sound", "mp3"};
  auto runMovie = [&] {
    std::vector<std::string> arguments = {"m"};
    arguments.insert(arguments.end(), small.begin(), small.end());
    return RunTool("make_movie", arguments, scratch_);
  };
  const ToolRun made = runMovie();
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  const Bytes movie = Read(scratch_ + "/m.jmv");
  const Bytes track = Read(scratch_ + "/m.mp3");
  ASSERT_GE(movie.size(), 4u);
  EXPECT_EQ(std::string(movie.begin(), movie.begin() + 4), "JMV1");
  ASSERT_GE(track.size(), 2u);
  EXPECT_TRUE(track[0] == 0xFF && (track[1] & 0xE0) == 0xE0) << "no MP3 frame at the start";
  fs::remove(scratch_ + "/m.jmv");
  fs::remove(scratch_ + "/m.mp3");

  // The track cannot be written (a folder has its name): no movie is written either.
  fs::create_directory(scratch_ + "/m.mp3");
  ToolRun run = runMovie();
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("make_movie: could not write m.mp3: "), std::string::npos) << run.err;
  EXPECT_EQ(Entries(scratch_), std::set<std::string>{"m.mp3"});
  fs::remove(scratch_ + "/m.mp3");

  // The movie cannot be written (a FIFO has its name): the track this run made goes again.
  ASSERT_EQ(mkfifo((scratch_ + "/m.jmv").c_str(), 0644), 0);
  run = runMovie();
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("make_movie: could not write m.jmv: "), std::string::npos) << run.err;
  EXPECT_EQ(Entries(scratch_), std::set<std::string>{"m.jmv"});

  // A track that stood there before is replaced, not removed.
  Write(scratch_ + "/m.mp3", Bytes{'o', 'l', 'd'});
  run = runMovie();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Entries(scratch_), (std::set<std::string>{"m.jmv", "m.mp3"}));
  EXPECT_EQ(Read(scratch_ + "/m.mp3"), track);
}

}  // namespace
