// Sound and movie files that another program cuts short while they play (a data set copied over
// the running game): no fault, the sound or movie ends where its file now ends (a sound loaded
// whole plays on as it was loaded), and the file is named once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ce/device/device.h"
#include "player/sound/jmv_reader.h"
#include "player/sound/mp3_stream.h"
#include "player/sound/ogg_stream.h"
#include "tests/player/sound/sound_fixtures.h"
#include "tools/jmv_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr off_t kCutTo = 1000;
constexpr DWORD kChunk = 8192;

// Room for a request plus what either stream may write past it.
std::vector<BYTE> ReadBuffer() { return std::vector<BYTE>(kChunk + 65536); }

// A stream of either kind behind one face, opened from its file or from a block loaded whole
// (and told which file that was, as the mixer does).
struct Stream {
  std::function<DWORD(BYTE*, DWORD, int)> read;
  std::function<bool()> finished;
};

std::string Grouped(std::uintmax_t value) {
  std::string digits = std::to_string(value);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
  return digits;
}

class PlayedFileCutTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sound_test::BindDecoders(); }
  void SetUp() override {
    ASSERT_TRUE(IsMp3Bound());
    ASSERT_TRUE(IsOggBound());
    HostDeviceRecordsRef().reports.clear();
  }
  // The lines that name `path`.
  static std::vector<std::string> LinesNaming(const std::string& path) {
    std::vector<std::string> lines;
    for (const std::string& line : HostDeviceRecordsRef().reports) {
      if (line.find(path) != std::string::npos) lines.push_back(line);
    }
    return lines;
  }
  sound_test::TempFolder files_;
};

// `count` movie frames of 3,000 bytes, frame i all i.
std::vector<Bytes> Frames(std::uint32_t count) {
  std::vector<Bytes> frames;
  for (std::uint32_t i = 0; i < count; ++i)
    frames.push_back(Bytes(3000, static_cast<std::uint8_t>(i)));
  return frames;
}

// A 320x240 movie of `frames` at 15 frames a second.
Bytes Movie(const std::vector<Bytes>& frames) {
  kestrel_tools::JmvOptions options;
  options.frameRate = 15;
  return kestrel_tools::WriteJmvFrames(frames, 320, 240, options);
}

TEST_F(PlayedFileCutTest, ASoundCutShortWhileItPlaysEndsOrPlaysOnFromMemoryAndIsNamedOnce) {
  struct Case {
    const char* what;
    const char* name;
    bool ogg;
    bool wholeFile;
    const char* consequence;
  };
  const Case cases[] = {
      {"a mapped MP3", "025.mp3", false, false, "the sound ends"},
      {"an MP3 loaded whole", "026.mp3", false, true, "the sound is played as it was loaded"},
      {"an Ogg read from its file", "027.ogg", true, false, "the sound ends"},
      {"an Ogg loaded whole", "028.ogg", true, true, "the sound is played as it was loaded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = files_.File(c.name);
    ASSERT_TRUE(c.ogg ? sound_test::EncodeOgg(path, 44100, 2, 3000)
                      : sound_test::EncodeMp3(path, 44100, 2, 3000));
    const Bytes whole = sound_test::ReadBytes(path);
    CMp3Stream mp3;
    COggStream ogg;
    if (c.ogg) {
      ASSERT_EQ(c.wholeFile ? ogg.OpenMemory(whole.data(), static_cast<DWORD>(whole.size()))
                            : ogg.OpenFile(path.c_str(), 0, 0),
                0);
      if (c.wholeFile) ogg.WatchFile(path.c_str(), static_cast<DWORD>(whole.size()));
    } else {
      ASSERT_EQ(c.wholeFile ? mp3.OpenMemory(whole.data(), static_cast<DWORD>(whole.size()))
                            : mp3.OpenFile(path.c_str(), 0, 0),
                0);
      if (c.wholeFile) mp3.WatchFile(path.c_str(), static_cast<DWORD>(whole.size()));
    }
    auto read = [&](BYTE* out) {
      return c.ogg ? ogg.Read(out, kChunk, 1) : mp3.Read(out, kChunk, 1);
    };
    auto finished = [&] { return (c.ogg ? ogg.IsFinished() : mp3.IsFinished()) != 0; };
    std::vector<BYTE> buffer = ReadBuffer();
    // Half a second of the song, then the file loses all but its first 1,000 bytes.
    for (int i = 0; i < 11; ++i) ASSERT_EQ(read(buffer.data()), kChunk);
    ASSERT_EQ(truncate(path.c_str(), kCutTo), 0);
    // Ten seconds more of a looping stream: three passes of the song as it was.
    DWORD delivered = 0;
    for (int i = 0; i < 220 && !finished(); ++i) delivered += read(buffer.data());
    if (c.wholeFile) {
      EXPECT_FALSE(finished());
      EXPECT_EQ(delivered, 220 * kChunk);
    } else {
      EXPECT_TRUE(finished());
      // What was left of the pass before the cut at most: the lost part is not played.
      EXPECT_LT(delivered, 3u * 176400u);
    }
    const std::vector<std::string> lines = LinesNaming(path);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], path + " changed while it played: " + Grouped(kCutTo) + " of " +
                            Grouped(whole.size()) + " bytes are left; " + c.consequence);
  }
}

// A mapped song whose file is copied over in place by a longer one: the pages lost while the
// file was empty end the song; the next play of the file takes the new one without a word.
TEST_F(PlayedFileCutTest, AMappedSongCopiedOverEndsAndTheNextPlayTakesTheNewFile) {
  const std::string path = files_.File("030.mp3");
  const std::string longer = files_.File("longer.mp3");
  ASSERT_TRUE(sound_test::EncodeMp3(path, 44100, 2, 3000));
  ASSERT_TRUE(sound_test::EncodeMp3(longer, 44100, 2, 6000, "-b 128", 7));
  const std::size_t size = sound_test::ReadBytes(path).size();
  CMp3Stream stream;
  ASSERT_EQ(stream.OpenFile(path.c_str(), 0, 0), 0);
  std::vector<BYTE> buffer = ReadBuffer();
  for (int i = 0; i < 11; ++i) ASSERT_EQ(stream.Read(buffer.data(), kChunk, 1), kChunk);
  // cp's way: the file emptied, then written anew.
  ASSERT_EQ(truncate(path.c_str(), 0), 0);
  std::vector<BYTE> emptied = ReadBuffer();
  for (int i = 0; i < 220 && !stream.IsFinished(); ++i) stream.Read(emptied.data(), kChunk, 1);
  EXPECT_TRUE(stream.IsFinished());
  sound_test::WriteBytes(path, sound_test::ReadBytes(longer));
  EXPECT_EQ(LinesNaming(path),
            std::vector<std::string>{path + " changed while it played: 0 of " + Grouped(size) +
                                     " bytes are left; the sound ends"});

  CMp3Stream again;
  ASSERT_EQ(again.OpenFile(path.c_str(), 0, 0), 0);
  DWORD delivered = 0;
  for (int i = 0; i < 400 && !again.IsFinished(); ++i) {
    delivered += again.Read(buffer.data(), kChunk, 0);
  }
  EXPECT_GT(delivered, 5u * 176400u);  // the new six seconds
  EXPECT_EQ(LinesNaming(path).size(), 1u);
}

// The line says what became of the file when the loss was seen: gone, shorter, or emptied and
// written again by then; and a path is named once in a run, whichever watch sees it.
TEST_F(PlayedFileCutTest, TheLineSaysWhatBecameOfTheFileAndComesOncePerPath) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> change;
    bool shrank;
    const char* says;
  };
  const Case cases[] = {
      {"removed", [](const std::string& p) { unlink(p.c_str()); }, true, "it is gone"},
      {"cut", [](const std::string& p) { truncate(p.c_str(), 1000); }, true,
       "1,000 of 2,000 bytes are left"},
      {"written again, longer",
       [](const std::string& p) { sound_test::WriteBytes(p, Bytes(3000, 1)); }, false,
       "it was emptied and written again (3,000 bytes now, 2,000 before)"},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = files_.File("se" + std::to_string(++number) + ".mp3");
    sound_test::WriteBytes(path, Bytes(2000, 7));
    CPlayedFile first;
    CPlayedFile second;
    first.Watch(path.c_str(), 2000);
    second.Watch(path.c_str(), 2000);
    EXPECT_FALSE(first.Shrank());
    c.change(path);
    EXPECT_EQ(first.Shrank(), c.shrank);
    first.Report("the sound ends");
    first.Report("the sound ends");
    second.Report("the sound ends");
    EXPECT_EQ(LinesNaming(path), std::vector<std::string>{path + " changed while it played: " +
                                                          c.says + "; the sound ends"});
  }
}

// A mapped song suspended (its file let go) and resumed after the cut ends at the resume.
TEST_F(PlayedFileCutTest, ASongResumedAfterItsFileWasCutEndsThere) {
  const std::string path = files_.File("031.mp3");
  ASSERT_TRUE(sound_test::EncodeMp3(path, 44100, 2, 3000));
  const std::uintmax_t size = sound_test::ReadBytes(path).size();
  CMp3Stream stream;
  ASSERT_EQ(stream.OpenFile(path.c_str(), 0, 0), 0);
  std::vector<BYTE> buffer = ReadBuffer();
  ASSERT_EQ(stream.Read(buffer.data(), kChunk, 1), kChunk);
  stream.Suspend();
  ASSERT_EQ(truncate(path.c_str(), kCutTo), 0);
  stream.Resume();
  EXPECT_TRUE(stream.IsFinished());
  const std::vector<std::string> lines = LinesNaming(path);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], path + " changed while it played: 1,000 of " + Grouped(size) +
                          " bytes are left; the sound ends");
}

// A movie whose file is cut short behind the frames read so far: the reader stops at the next
// read, says the file was cut and names it once; the frames it had read stay good.
TEST_F(PlayedFileCutTest, AMovieCutShortWhileItPlaysStopsItsReaderAndIsNamedOnce) {
  const std::vector<Bytes> frames = Frames(40);
  const std::string path = files_.File("op_grd.jmv");
  const Bytes movie = Movie(frames);
  sound_test::WriteBytes(path, movie);
  CJmvReader reader(path.c_str(), 8192);  // two frames a buffer
  ASSERT_TRUE(reader.IsUsable());
  ASSERT_EQ(reader.Start(), 1u);
  std::uint32_t size = 0;
  const std::uint8_t* first = reader.GetFrame(0, &size);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Bytes(first, first + size), frames[0]);
  ASSERT_EQ(truncate(path.c_str(), kCutTo), 0);
  // Every later frame is asked for; the reader's next read meets the new end.
  for (std::uint32_t i = 1; i < frames.size(); ++i) reader.GetFrame(i, &size);
  EXPECT_TRUE(reader.FileCut());
  const std::vector<std::string> lines = LinesNaming(path);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], path + " changed while it played: 1,000 of " + Grouped(movie.size()) +
                          " bytes are left; the movie ends");
}

// A read that fails on a file of unchanged size is a damaged frame, skipped as before: the reader
// does not take it for a cut.
TEST_F(PlayedFileCutTest, AMovieThatKeepsItsSizeIsNotCut) {
  const std::vector<Bytes> frames = Frames(10);
  const std::string path = files_.File("ed.jmv");
  sound_test::WriteBytes(path, Movie(frames));
  CJmvReader reader(path.c_str(), 8192);
  ASSERT_TRUE(reader.IsUsable());
  ASSERT_EQ(reader.Start(), 1u);
  std::uint32_t size = 0;
  for (std::uint32_t i = 0; i < frames.size(); ++i) reader.GetFrame(i, &size);
  EXPECT_FALSE(reader.FileCut());
  EXPECT_TRUE(LinesNaming(path).empty());
}

}  // namespace
