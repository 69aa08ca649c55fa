// Binding of the decoder libraries, and the entry contracts of our Mirrowen.ovl as the MP3
// stream relies on them.
#include "player/sound/decoder_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "player/sound/mp3_stream.h"
#include "player/sound/ogg_stream.h"
#include "player/sound/sound_stream.h"
#include "tests/player/sound/sound_fixtures.h"

namespace {

using sound_test::TempFolder;

// Checks how the two decoder libraries are found, bound and released, and what the MP3 library's
// entries promise about frame headers. Each loader looks in the folder named by an environment
// variable and fills a process-wide table of entry points, which the streams and the version text
// then depend on. The first fixture therefore picks a folder, loads, and frees both libraries
// after each test. The second binds the real libraries once for its whole suite and calls the MP3
// entries directly through the table.
class DecoderLibraryTest : public ::testing::Test {
 protected:
  // Runs after failed assertions too, so no binding leaks into the next test. Some tests have
  // nothing bound by then, so both calls must accept that.
  void TearDown() override {
    FreeMp3Overlay();
    FreeOggOverlay();
  }
  // The variable belongs to the process and is not put back, so a test has to set its folder
  // before it loads anything.
  void UseProgramFolder(const std::string& folder) {
    setenv("KESTREL_PROGRAM_DIR", folder.c_str(), 1);
  }
  std::string VersionText() {
    char text[kOggVersionTextSize];
    // The filler makes an empty result meaningful: it can only come from a terminator the call
    // wrote itself.
    std::memset(text, 'x', sizeof text);
    GetOggVersionText(text);
    return text;
  }
};

TEST_F(DecoderLibraryTest, MissingLibrariesLeaveBothFormatsUnbound) {
  TempFolder empty;
  UseProgramFolder(empty.path());
  EXPECT_EQ(LoadMp3Overlay(), 1);
  EXPECT_EQ(LoadOggOverlay(), 1);
  EXPECT_FALSE(IsMp3Bound());
  EXPECT_FALSE(IsOggBound());
  EXPECT_EQ(g_mp3Library.create, nullptr);
  EXPECT_EQ(VersionText(), "");
}

TEST_F(DecoderLibraryTest, AnOggLibraryWithoutItsEndEntryIsFreedAndShowsNoVersion) {
  TempFolder folder;
  std::string copy = folder.File("Quendrel.ovl");
  std::filesystem::copy_file(KESTREL_BINARY_DIR "/tests/incomplete_overlay/Quendrel.ovl", copy);
  UseProgramFolder(folder.path());
  EXPECT_EQ(LoadOggOverlay(), 0);  // the file loaded; the binding did not
  EXPECT_FALSE(IsOggBound());
  EXPECT_EQ(g_oggLibrary.create, nullptr);
  EXPECT_EQ(VersionText(), "");
  // Freed again: the shared object is no longer in the process.
  EXPECT_EQ(dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST_F(DecoderLibraryTest, CompleteLibrariesBindEveryEntryAndKeepTheVersionText) {
  UseProgramFolder(KESTREL_BINARY_DIR "/player");
  EXPECT_EQ(LoadMp3Overlay(), 0);
  EXPECT_EQ(LoadOggOverlay(), 0);
  ASSERT_TRUE(IsMp3Bound());
  ASSERT_TRUE(IsOggBound());
  EXPECT_NE(g_mp3Library.getDecVer, nullptr);
  EXPECT_NE(g_oggLibrary.inputFileMap, nullptr);
  EXPECT_NE(g_oggLibrary.suspend, nullptr);
  EXPECT_NE(g_oggLibrary.resume, nullptr);
  std::string version = VersionText();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test;
  // what follows the bracket is left open.
  EXPECT_EQ(version.rfind("1.0.0 (", 0), 0u) << version;
  EXPECT_LT(version.size(), kOggVersionTextSize);
  // A short buffer gets the text cut and terminated.
  char shortText[5];
  GetOggVersionText(shortText, sizeof shortText);
  // Five bytes hold four characters and the terminator.
  EXPECT_STREQ(shortText, "1.0.");

  FreeOggOverlay();
  EXPECT_FALSE(IsOggBound());
  EXPECT_EQ(VersionText(), "");
}

TEST_F(DecoderLibraryTest, StreamsOfAnUnboundFormatRefuseToOpenInsteadOfCallingIt) {
  TempFolder empty;
  UseProgramFolder(empty.path());
  ASSERT_EQ(LoadMp3Overlay(), 1);
  ASSERT_EQ(LoadOggOverlay(), 1);
  // A frame header the library would accept, then silence; and the start of an Ogg page.
  std::vector<BYTE> mp3(1024, 0);
  const BYTE header[4] = {0xFF, 0xFB, 0x90, 0x44};
  std::memcpy(mp3.data(), header, sizeof header);
  const BYTE ogg[] = {'O', 'g', 'g', 'S', 0, 2, 0, 0};
  // Room for the 64 bytes asked for plus the most a read may write beyond them.
  BYTE out[64 + kOggMaxOverrunBytes] = {};

  CMp3Stream mp3Stream;
  EXPECT_EQ(mp3Stream.OpenMemory(mp3.data(), static_cast<DWORD>(mp3.size())), 1);
  COggStream oggStream;
  EXPECT_EQ(oggStream.OpenMemory(ogg, sizeof ogg), 1);
  EXPECT_EQ(oggStream.Read(out, 64, 1), 0u);
  EXPECT_NE(oggStream.IsFinished(), 0u);
}

TEST_F(DecoderLibraryTest, TheVersionTextKeepsAtMost127Characters) {
  std::string longText(300, 'v');
  SetOggVersionText(longText.c_str());
  EXPECT_EQ(VersionText(), std::string(127, 'v'));
}

// The MP3 library's header contract: the handle's fixed fields describe the first frame, and
// predecode accepts only frames of the same stream whose length it can tell.
class Mp3LibraryContractTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sound_test::BindDecoders(); }
  static void TearDownTestSuite() {
    FreeMp3Overlay();
    FreeOggOverlay();
  }
  // The handle is opaque, so its fields are read as little-endian 32-bit values at fixed byte
  // offsets.
  static std::uint32_t Field(void* handle, std::size_t offset) {
    return ReadLe32(static_cast<const BYTE*>(handle) + offset);
  }
};

TEST_F(Mp3LibraryContractTest, CreateDescribesTheFirstFrame) {
  ASSERT_TRUE(IsMp3Bound());
  struct Case {
    BYTE header[4];
    std::uint32_t channels, bitRate, sampleRate, frameLength;
  };
  // Frame length is 144 * bit rate / sample rate for MPEG-1 and 72 * for the lower versions,
  // rounded down: 144 * 128000 / 44100 gives 417, and the padding bit adds one byte.
  const Case cases[] = {
      {{0xFF, 0xFB, 0x90, 0x44}, 2, 128, 44100, 417},   // MPEG-1, 128 kbit/s, joint stereo
      {{0xFF, 0xFB, 0x92, 0x44}, 2, 128, 44100, 418},   // padded
      {{0xFF, 0xF3, 0x80, 0xC4}, 1, 64, 22050, 208},    // MPEG-2, 64 kbit/s, mono
      {{0xFF, 0xE3, 0x88, 0xC4}, 1, 64, 8000, 576},     // MPEG-2.5, 8000 Hz
      {{0xFF, 0xFB, 0xE8, 0x00}, 2, 320, 32000, 1440},  // the longest frame
  };
  for (const Case& c : cases) {
    void* handle = g_mp3Library.create(c.header);
    ASSERT_NE(handle, nullptr);
    // Only the low 16 bits hold the channel count being checked.
    EXPECT_EQ(Field(handle, kMp3HandleChannelsOffset) & 0xFFFF, c.channels);
    EXPECT_EQ(Field(handle, kMp3HandleBitRateOffset), c.bitRate);
    EXPECT_EQ(Field(handle, kMp3HandleSampleRateOffset), c.sampleRate);
    // Predecode comes before the frame length is read, while the other fields are already checked
    // after create.
    EXPECT_EQ(g_mp3Library.predecode(handle, c.header), 0);
    EXPECT_EQ(Field(handle, kMp3HandleFrameLengthOffset), c.frameLength);
    g_mp3Library.destroy(handle);
  }
}

TEST_F(Mp3LibraryContractTest, CreateAndPredecodeRefuseWhatIsNoFrameOfTheStream) {
  const BYTE first[4] = {0xFF, 0xFB, 0x90, 0x44};
  void* handle = g_mp3Library.create(first);
  ASSERT_NE(handle, nullptr);
  struct Case {
    const char* what;
    BYTE header[4];
  };
  // The first five headers are refused on their own account; the last three are valid frames that
  // differ from the first one in sample rate, channel mode or version.
  const Case cases[] = {
      {"no sync", {0x49, 0x44, 0x33, 0x04}},
      {"free format", {0xFF, 0xFB, 0x00, 0x44}},
      {"bad bit rate", {0xFF, 0xFB, 0xF0, 0x44}},
      {"reserved rate", {0xFF, 0xFB, 0x9C, 0x44}},
      {"layer II", {0xFF, 0xFD, 0x90, 0x44}},
      {"other sample rate", {0xFF, 0xFB, 0x94, 0x44}},
      {"mono in a stereo stream", {0xFF, 0xFB, 0x90, 0xC4}},
      {"MPEG-2 in an MPEG-1 stream", {0xFF, 0xF3, 0x90, 0x44}},
  };
  for (const Case& c : cases) {
    EXPECT_NE(g_mp3Library.predecode(handle, c.header), 0) << c.what;
  }
  // Create has no earlier frame to compare with, so only headers bad in themselves are tried. The
  // indexes follow the table's order.
  EXPECT_EQ(g_mp3Library.create(cases[0].header), nullptr);
  EXPECT_EQ(g_mp3Library.create(cases[1].header), nullptr);
  EXPECT_EQ(g_mp3Library.create(cases[4].header), nullptr);
  g_mp3Library.destroy(handle);
}

}  // namespace
