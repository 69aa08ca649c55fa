// The MP3 stream over Mirrowen.ovl, checked against the mpg123 program on lame fixtures, and on
// damaged data.
#include "player/sound/mp3_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tests/player/sound/sound_fixtures.h"
#include "tests/player/sound/tag_fixtures.h"

namespace {

using sound_test::TempFolder;

constexpr DWORD kChunk = 10000;

// Room for a request plus one decoded frame, as the mixer gives.
std::vector<BYTE> ReadBuffer(DWORD wanted) {
  return std::vector<BYTE>(wanted + kMp3MaxFramePcmBytes);
}

// Everything a non-looping stream delivers, read in requests of `chunk` bytes.
std::vector<std::int16_t> ReadAll(CMp3Stream& stream, DWORD chunk = kChunk) {
  std::vector<std::int16_t> samples;
  std::vector<BYTE> buffer = ReadBuffer(chunk);
  for (int guard = 0; guard < 100000 && !stream.IsFinished(); ++guard) {
    DWORD got = stream.Read(buffer.data(), chunk, 0);
    EXPECT_LE(got, chunk);
    EXPECT_EQ(got % 2, 0u);
    const auto* pcm = reinterpret_cast<const std::int16_t*>(buffer.data());
    samples.insert(samples.end(), pcm, pcm + got / 2);
    if (got < chunk) {
      EXPECT_TRUE(stream.IsFinished());
    }
  }
  return samples;
}

// Device paths use backslashes; the device maps them back.
std::string DevicePath(const std::string& host) {
  std::string path = host;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

class Mp3StreamTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sound_test::BindDecoders(); }
  void SetUp() override { ASSERT_TRUE(IsMp3Bound()); }
  TempFolder folder_;
};

TEST_F(Mp3StreamTest, DecodesLameFixturesAsTheMpg123ProgramDoes) {
  struct Case {
    const char* what;
    unsigned rate, channels;
    const char* options;
    unsigned frameSamples;  // per channel
  };
  const Case cases[] = {
      {"44.1 kHz stereo with Info frame", 44100, 2, "-b 128", 1152},
      {"44.1 kHz stereo without Info frame", 44100, 2, "-b 128 -t", 1152},
      {"22.05 kHz mono", 22050, 1, "-b 48", 576},
      {"VBR", 44100, 2, "-V 4", 1152},
      {"ID3v1 tag", 44100, 2, "-b 96 --id3v1-only --tt Kestrel --ta Starwell", 1152},
      {"ID3v2 tag", 44100, 2, "-b 96 --id3v2-only --tt Kestrel --pad-id3v2-size 300", 1152},
      {"32 kHz stereo", 32000, 2, "-b 96", 1152},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = folder_.File("fixture.mp3");
    ASSERT_TRUE(sound_test::EncodeMp3(path, c.rate, c.channels, 700, c.options));
    std::vector<std::int16_t> reference = sound_test::ReferenceMp3(path);
    ASSERT_FALSE(reference.empty());
    std::vector<std::uint8_t> bytes = sound_test::ReadBytes(path);

    CMp3Stream stream;
    ASSERT_EQ(stream.OpenMemory(bytes.data(), static_cast<DWORD>(bytes.size())), 0);
    EXPECT_EQ(stream.GetFormat()->nChannels, c.channels);
    EXPECT_EQ(stream.GetFormat()->nSamplesPerSec, c.rate);
    EXPECT_EQ(stream.GetFormat()->nBlockAlign, 2 * c.channels);
    std::vector<std::int16_t> ours = ReadAll(stream);
    // An Info frame that the program recognises plays here as one silent frame.
    ASSERT_GE(ours.size(), reference.size());
    std::size_t skip = ours.size() - reference.size();
    EXPECT_TRUE(skip == 0 || skip == c.frameSamples * c.channels) << skip;
    if ((" " + std::string(c.options) + " ").find(" -t ") != std::string::npos) {
      EXPECT_EQ(skip, 0u);
    }
    EXPECT_TRUE(std::all_of(ours.begin(), ours.begin() + static_cast<long>(skip),
                            [](std::int16_t s) { return s == 0; }));
    EXPECT_TRUE(
        std::equal(reference.begin(), reference.end(), ours.begin() + static_cast<long>(skip)));

    // The same file mapped gives the same samples.
    CMp3Stream mapped;
    ASSERT_EQ(mapped.OpenFile(DevicePath(path).c_str(), 0, 0), 0);
    EXPECT_EQ(ReadAll(mapped, 7000), ours);
  }
}

TEST_F(Mp3StreamTest, SkipsAThousandByteId3v2TagAndATrailingId3v1Tag) {
  std::string path = folder_.File("plain.mp3");
  ASSERT_TRUE(sound_test::EncodeMp3(path, 44100, 2, 300, "-b 128 -t"));
  std::vector<std::uint8_t> plain = sound_test::ReadBytes(path);
  std::vector<std::uint8_t> tagged = {'I', 'D', '3', 3, 0, 0, 0x00, 0x00, 0x07, 0x68};
  tagged.resize(1010, 0);
  tagged.insert(tagged.end(), plain.begin(), plain.end());
  std::vector<std::uint8_t> trailer(128, 0);
  std::memcpy(trailer.data(), "TAG", 3);
  tagged.insert(tagged.end(), trailer.begin(), trailer.end());

  CMp3Stream reference;
  ASSERT_EQ(reference.OpenMemory(plain.data(), static_cast<DWORD>(plain.size())), 0);
  CMp3Stream stream;
  ASSERT_EQ(stream.OpenMemory(tagged.data(), static_cast<DWORD>(tagged.size())), 0);
  EXPECT_EQ(stream.DataStart(), 1010u);
  EXPECT_EQ(stream.DataEnd(), tagged.size() - 128);
  EXPECT_EQ(ReadAll(stream), ReadAll(reference));

  // In a file, at an offset, the same.
  std::vector<std::uint8_t> withPrefix(333, 0x55);
  withPrefix.insert(withPrefix.end(), tagged.begin(), tagged.end());
  sound_test::WriteBytes(path, withPrefix);
  CMp3Stream mapped;
  ASSERT_EQ(mapped.OpenFile(DevicePath(path).c_str(), 333, static_cast<DWORD>(tagged.size())), 0);
  EXPECT_EQ(mapped.DataStart(), 333u + 1010u);
  EXPECT_EQ(mapped.DataEnd(), 333u + tagged.size() - 128);
}

TEST_F(Mp3StreamTest, ARequestEndingInsideAFrameKeepsTheRestForTheNextRead) {
  std::string path = folder_.File("carry.mp3");
  ASSERT_TRUE(sound_test::EncodeMp3(path, 44100, 2, 500, "-b 128 -t"));
  std::vector<std::uint8_t> bytes = sound_test::ReadBytes(path);
  CMp3Stream whole;
  ASSERT_EQ(whole.OpenMemory(bytes.data(), static_cast<DWORD>(bytes.size())), 0);
  std::vector<std::int16_t> expected = ReadAll(whole, 4608);

  CMp3Stream stream;
  ASSERT_EQ(stream.OpenMemory(bytes.data(), static_cast<DWORD>(bytes.size())), 0);
  std::vector<BYTE> buffer = ReadBuffer(10000);
  ASSERT_EQ(stream.Read(buffer.data(), 10000, 0), 10000u);
  EXPECT_EQ(stream.CarryBytes(), 3 * 4608u - 10000u);
  std::vector<std::int16_t> got(reinterpret_cast<std::int16_t*>(buffer.data()),
                                reinterpret_cast<std::int16_t*>(buffer.data()) + 5000);
  // Requests smaller than the carry come from it alone.
  ASSERT_EQ(stream.Read(buffer.data(), 1000, 0), 1000u);
  EXPECT_EQ(stream.CarryBytes(), 3 * 4608u - 11000u);
  got.insert(got.end(), reinterpret_cast<std::int16_t*>(buffer.data()),
             reinterpret_cast<std::int16_t*>(buffer.data()) + 500);
  std::vector<std::int16_t> rest = ReadAll(stream, 3000);
  got.insert(got.end(), rest.begin(), rest.end());
  EXPECT_EQ(got, expected);
}

TEST_F(Mp3StreamTest, ALoopingReadContinuesFromTheFirstFrameWithinTheSameRead) {
  std::string path = folder_.File("loop.mp3");
  ASSERT_TRUE(sound_test::EncodeMp3(path, 44100, 2, 300, "-b 128 -t"));
  std::vector<std::uint8_t> bytes = sound_test::ReadBytes(path);
  CMp3Stream once;
  ASSERT_EQ(once.OpenMemory(bytes.data(), static_cast<DWORD>(bytes.size())), 0);
  std::vector<std::int16_t> single = ReadAll(once);
  const DWORD length = static_cast<DWORD>(single.size() * 2);

  CMp3Stream stream;
  ASSERT_EQ(stream.OpenMemory(bytes.data(), static_cast<DWORD>(bytes.size())), 0);
  const DWORD wanted = length + 5 * 4608;
  std::vector<BYTE> buffer = ReadBuffer(wanted);
  ASSERT_EQ(stream.Read(buffer.data(), wanted, 1), wanted);
  EXPECT_FALSE(stream.IsFinished());
  const auto* pcm = reinterpret_cast<const std::int16_t*>(buffer.data());
  EXPECT_TRUE(std::equal(single.begin(), single.end(), pcm));
  // After the first frame of the second pass (whose overlap still holds the end of the first
  // pass) the samples repeat the first pass exactly.
  const std::size_t frame = 1152 * 2;
  EXPECT_TRUE(
      std::equal(single.begin() + frame, single.begin() + 4 * frame, pcm + single.size() + frame));
  // Without the loop flag the next read ends the stream.
  std::vector<std::int16_t> rest = ReadAll(stream);
  EXPECT_TRUE(stream.IsFinished());
  EXPECT_LT(rest.size(), single.size());
}

// Music files often carry bytes after their last frame. The tags and zero padding that files
// end with end a pass like the end of the data, however short the sound: looping, it is the
// frames twice back to back, as the mpg123 program decodes the frames written out twice; not
// looping, once and then the end. Other bytes do the same after a second of sound; before that
// they end a looping stream too (see the damaged data below).
TEST_F(Mp3StreamTest, WhateverFollowsTheLastFrameEndsAPassThatLoops) {
  using sound_test::Append;
  using sound_test::Bytes;
  using sound_test::Id3v1Tag;
  const Bytes ape = sound_test::ApeTag("Loop");
  Bytes apeId3v1 = ape;
  Append(&apeId3v1, Id3v1Tag("Kestrel"));
  Bytes lyrics2 = sound_test::Lyrics3v2Block("la la", "Starwell");
  Append(&lyrics2, Id3v1Tag("Kestrel"));
  Bytes lyrics1 = sound_test::Lyrics3v1Block("la la");
  Append(&lyrics1, Id3v1Tag("Kestrel"));
  Bytes allTags = ape;
  Append(&allTags, lyrics2);
  Bytes twoTags = Id3v1Tag("first");
  Append(&twoTags, Id3v1Tag("second"));
  Bytes junk(3000);
  std::uint32_t random = 99;
  for (std::uint8_t& b : junk) {
    random = random * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(random >> 16);
  }
  junk[0] = 0x5A;  // not the start of a frame
  Bytes id3v2Start = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
  id3v2Start.resize(30, 0);

  struct Case {
    const char* what;
    Bytes before;
    Bytes after;
    std::size_t kept;  // bytes of `after` that stay in the data
    bool loopsWhenShort;
  };
  const Case cases[] = {
      {"nothing", {}, {}, 0, true},
      {"an ID3v1 tag", {}, Id3v1Tag("Kestrel"), 0, true},
      {"an ID3v2 tag at the start", id3v2Start, {}, 0, true},
      {"an APEv2 tag", {}, ape, 0, true},
      {"an APEv2 tag and an ID3v1 tag", {}, apeId3v1, 0, true},
      {"an APEv2 tag without header", {}, sound_test::ApeTag("Loop", 2000, false), 0, true},
      {"an APEv1 tag", {}, sound_test::ApeTag("Loop", 1000), 0, true},
      {"zero padding", {}, Bytes(2000, 0), 2000, true},
      {"a Lyrics3 v2 block and an ID3v1 tag", {}, lyrics2, 0, true},
      {"a Lyrics3 v1 block and an ID3v1 tag", {}, lyrics1, 0, true},
      {"an APEv2 tag, a Lyrics3 v2 block and an ID3v1 tag", {}, allTags, 0, true},
      {"two ID3v1 tags", {}, twoTags, 128, false},
      {"junk", {}, junk, junk.size(), false},
  };
  // The short sound is a single pass of less than a second.
  for (unsigned ms : {1500u, 500u}) {
    SCOPED_TRACE(ms);
    const std::string path = folder_.File("frames.mp3");
    ASSERT_TRUE(sound_test::EncodeMp3(path, 44100, 2, ms, "-b 128 -t"));
    const Bytes frames = sound_test::ReadBytes(path);
    const std::vector<std::int16_t> once = sound_test::ReferenceMp3(path);
    Bytes doubled = frames;
    Append(&doubled, frames);
    sound_test::WriteBytes(path, doubled);
    const std::vector<std::int16_t> twice = sound_test::ReferenceMp3(path);
    ASSERT_EQ(once.size() > 44100u * 2, ms > 1000);
    ASSERT_EQ(twice.size(), 2 * once.size());

    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      Bytes data = c.before;
      Append(&data, frames);
      Append(&data, c.after);

      CMp3Stream stream;
      ASSERT_EQ(stream.OpenMemory(data.data(), static_cast<DWORD>(data.size())), 0);
      EXPECT_EQ(stream.DataEnd(), c.before.size() + frames.size() + c.kept);
      EXPECT_EQ(ReadAll(stream), once);

      const std::string file = folder_.File("ending.mp3");
      sound_test::WriteBytes(file, data);
      CMp3Stream looping;
      ASSERT_EQ(looping.OpenFile(DevicePath(file).c_str(), 0, 0), 0);
      if (ms < 1000 && !c.loopsWhenShort) {
        const auto wanted = static_cast<DWORD>(4 * once.size());
        std::vector<BYTE> buffer = ReadBuffer(wanted);
        const DWORD got = looping.Read(buffer.data(), wanted, 1);
        EXPECT_TRUE(looping.IsFinished());
        const auto* pcm = reinterpret_cast<const std::int16_t*>(buffer.data());
        EXPECT_EQ(std::vector<std::int16_t>(pcm, pcm + got / 2), once);
        continue;
      }
      std::vector<std::int16_t> played;
      std::vector<BYTE> buffer = ReadBuffer(kChunk);
      while (played.size() < twice.size()) {
        if (looping.Read(buffer.data(), kChunk, 1) != kChunk) {
          ADD_FAILURE() << "the loop ended after " << played.size() << " samples";
          break;
        }
        const auto* pcm = reinterpret_cast<const std::int16_t*>(buffer.data());
        played.insert(played.end(), pcm, pcm + kChunk / 2);
      }
      EXPECT_FALSE(looping.IsFinished());
      EXPECT_TRUE(played.size() >= twice.size() &&
                  std::equal(twice.begin(), twice.end(), played.begin()));
    }
  }
}

TEST_F(Mp3StreamTest, WhileSuspendedAReadGivesSilence) {
  std::string path = folder_.File("suspend.mp3");
  ASSERT_TRUE(sound_test::EncodeMp3(path, 44100, 2, 300, "-b 128 -t"));
  std::vector<std::uint8_t> bytes = sound_test::ReadBytes(path);
  CMp3Stream stream;
  ASSERT_EQ(stream.OpenMemory(bytes.data(), static_cast<DWORD>(bytes.size())), 0);
  std::vector<BYTE> buffer = ReadBuffer(6000);
  std::fill(buffer.begin(), buffer.end(), 0x77);
  stream.Suspend();
  ASSERT_EQ(stream.Read(buffer.data(), 6000, 0), 6000u);
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + 6000, [](BYTE b) { return b == 0; }));
  EXPECT_EQ(stream.Position(), stream.DataStart());
  stream.Resume();
  EXPECT_EQ(stream.Read(buffer.data(), 6000, 0), 6000u);
  EXPECT_GT(stream.Position(), stream.DataStart());
}

TEST_F(Mp3StreamTest, AMappedFileThatIsGoneAfterASuspendEndsTheStream) {
  std::string path = folder_.File("gone.mp3");
  ASSERT_TRUE(sound_test::EncodeMp3(path, 44100, 2, 300, "-b 128 -t"));
  CMp3Stream stream;
  ASSERT_EQ(stream.OpenFile(DevicePath(path).c_str(), 0, 0), 0);
  std::vector<BYTE> buffer = ReadBuffer(4000);
  ASSERT_EQ(stream.Read(buffer.data(), 4000, 1), 4000u);
  stream.Suspend();
  std::remove(path.c_str());
  stream.Resume();
  // Looping, and still no spinning: what is left in the carry, then the end.
  DWORD got = stream.Read(buffer.data(), 4000, 1);
  EXPECT_LT(got, 4000u);
  EXPECT_TRUE(stream.IsFinished());
}

TEST_F(Mp3StreamTest, DamagedDataGivesNoDecoderOrEndsTheStream) {
  std::string path = folder_.File("good.mp3");
  ASSERT_TRUE(sound_test::EncodeMp3(path, 44100, 2, 400, "-b 128 -t"));
  const std::vector<std::uint8_t> good = sound_test::ReadBytes(path);
  const std::size_t frameBytes = 417;  // 128 kbit/s at 44.1 kHz, unpadded

  struct Case {
    const char* what;
    std::vector<std::uint8_t> data;
    int openResult;
    // A looping read starts again at the end; not after damage that comes within the first
    // second (all of these are shorter).
    bool loops;
  };
  std::vector<std::uint8_t> tagPastEnd = {'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
  tagPastEnd.insert(tagPastEnd.end(), good.begin(), good.end());
  std::vector<std::uint8_t> truncated(good.begin(),
                                      good.begin() + static_cast<long>(good.size() / 2 + 100));
  std::vector<std::uint8_t> headerOnly(good.begin(), good.begin() + 4);
  std::vector<std::uint8_t> freeFormatAfter(good.begin(),
                                            good.begin() + 3 * static_cast<long>(frameBytes));
  freeFormatAfter.insert(freeFormatAfter.end(), {0xFF, 0xFB, 0x00, 0x44});
  freeFormatAfter.resize(freeFormatAfter.size() + 2000, 0x11);
  std::vector<std::uint8_t> garbage(5000);
  for (std::size_t i = 0; i < garbage.size(); ++i)
    garbage[i] = static_cast<std::uint8_t>(i * 37 + 11);
  std::vector<std::uint8_t> tagOnly = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0};

  std::vector<std::uint8_t> garbageAfter(good.begin(),
                                         good.begin() + 3 * static_cast<long>(frameBytes));
  garbageAfter.insert(garbageAfter.end(), garbage.begin(), garbage.end());
  // The tags and padding that end music do not make the garbage before them an ending.
  std::vector<std::uint8_t> garbageThenPadding = garbageAfter;
  garbageThenPadding.resize(garbageThenPadding.size() + 1000, 0);
  std::vector<std::uint8_t> garbageThenApe = garbageAfter;
  sound_test::Append(&garbageThenApe, sound_test::ApeTag("Loop"));
  sound_test::Append(&garbageThenApe, sound_test::Id3v1Tag("Kestrel"));
  // A footer whose size does not fit is no tag, only more bytes that are no frame.
  std::vector<std::uint8_t> apeSizePastStart(good.begin(),
                                             good.begin() + 3 * static_cast<long>(frameBytes));
  sound_test::Append(&apeSizePastStart, sound_test::ApeFooter(2000, 0xFFFFFFF0u, 1, 0));

  const Case cases[] = {
      {"empty", {}, 1, false},
      {"shorter than a header", {0xFF, 0xFB, 0x90}, 1, false},
      {"ID3 size past the end", tagPastEnd, 1, false},
      {"only a tag", tagOnly, 1, false},
      {"garbage", garbage, 1, false},
      {"truncated inside a frame", truncated, 0, true},
      {"a header and nothing else", headerOnly, 0, false},
      {"a free-format frame after three frames", freeFormatAfter, 0, false},
      {"garbage after three frames", garbageAfter, 0, false},
      {"garbage and zero padding after three frames", garbageThenPadding, 0, false},
      {"garbage and tags after three frames", garbageThenApe, 0, false},
      {"an APE footer sized past the start after three frames", apeSizePastStart, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> data = c.data;
    CMp3Stream stream;
    ASSERT_EQ(stream.OpenMemory(data.data(), static_cast<DWORD>(data.size())), c.openResult);
    if (c.openResult != 0) continue;
    std::vector<std::int16_t> once = ReadAll(stream);
    EXPECT_TRUE(stream.IsFinished());
    EXPECT_LE(once.size() * 2, (data.size() / frameBytes + 1) * 4608);
    // A looping read keeps delivering only when the data ends cleanly; damaged within its first
    // second, it gives what a single pass gives and ends. It never spins.
    CMp3Stream looping;
    ASSERT_EQ(looping.OpenMemory(data.data(), static_cast<DWORD>(data.size())), 0);
    std::vector<BYTE> buffer = ReadBuffer(40000);
    DWORD got = looping.Read(buffer.data(), 40000, 1);
    if (c.loops && !once.empty()) {
      EXPECT_EQ(got, 40000u);
      EXPECT_FALSE(looping.IsFinished());
    } else {
      EXPECT_EQ(got, once.size() * 2);
      EXPECT_TRUE(looping.IsFinished());
    }
  }
}

TEST_F(Mp3StreamTest, PcmSizeFollowsTheBitRate) {
  std::string path = folder_.File("size.mp3");
  ASSERT_TRUE(sound_test::EncodeMp3(path, 44100, 2, 2000, "-b 128 -t"));
  std::vector<std::uint8_t> bytes = sound_test::ReadBytes(path);
  CMp3Stream stream;
  ASSERT_EQ(stream.OpenMemory(bytes.data(), static_cast<DWORD>(bytes.size())), 0);
  DWORD size = 0;
  stream.GetPcmSize(&size);
  DWORD playMs = static_cast<DWORD>(bytes.size()) * 8 / 128;
  EXPECT_EQ(size, (playMs / 1000 + 1) * 176400u);
}

// Damaged copies of a real file (bytes changed, cut, tags with wild sizes): every read stays
// inside its buffer and ends; a looping read delivers or ends, never spins.
TEST_F(Mp3StreamTest, RandomlyDamagedFilesAreReadSafely) {
  std::string path = folder_.File("seed.mp3");
  ASSERT_TRUE(sound_test::EncodeMp3(path, 22050, 1, 300, "-b 32"));
  const std::vector<std::uint8_t> good = sound_test::ReadBytes(path);
  std::uint32_t random = 12345;
  auto next = [&random] {
    random = random * 1103515245u + 12345u;
    return random >> 8;
  };
  for (int seed = 0; seed < 60; ++seed) {
    std::vector<std::uint8_t> data = good;
    int changes = 1 + static_cast<int>(next() % 40);
    for (int i = 0; i < changes; ++i)
      data[next() % data.size()] = static_cast<std::uint8_t>(next());
    if (seed % 3 == 0) data.resize(next() % data.size());
    if (seed % 5 == 0 && data.size() >= 10) {
      const std::uint8_t tag[10] = {'I',
                                    'D',
                                    '3',
                                    4,
                                    0,
                                    0,
                                    static_cast<std::uint8_t>(next() & 0x7F),
                                    static_cast<std::uint8_t>(next() & 0x7F),
                                    0,
                                    0};
      std::copy(tag, tag + 10, data.begin());
    }
    // Exactly the damaged bytes, so that a read past them is caught by the sanitizers.
    std::vector<std::uint8_t> exact(data);
    CMp3Stream stream;
    if (stream.OpenMemory(exact.data(), static_cast<DWORD>(exact.size())) != 0) continue;
    ReadAll(stream, 3000);
    CMp3Stream looping;
    ASSERT_EQ(looping.OpenMemory(exact.data(), static_cast<DWORD>(exact.size())), 0);
    std::vector<BYTE> buffer = ReadBuffer(30000);
    DWORD got = looping.Read(buffer.data(), 30000, 1);
    EXPECT_TRUE(got == 30000u || looping.IsFinished()) << "seed " << seed;
  }
}

TEST_F(Mp3StreamTest, AStreamEndsWhereTheFormatChanges) {
  std::string first = folder_.File("first.mp3");
  std::string second = folder_.File("second.mp3");
  ASSERT_TRUE(sound_test::EncodeMp3(first, 44100, 2, 300, "-b 128 -t"));
  ASSERT_TRUE(sound_test::EncodeMp3(second, 22050, 1, 300, "-b 64 -t"));
  std::vector<std::uint8_t> joined = sound_test::ReadBytes(first);
  std::vector<std::uint8_t> tail = sound_test::ReadBytes(second);
  const std::size_t firstBytes = joined.size();
  joined.insert(joined.end(), tail.begin(), tail.end());
  CMp3Stream alone;
  ASSERT_EQ(alone.OpenMemory(joined.data(), static_cast<DWORD>(firstBytes)), 0);
  std::vector<std::int16_t> expected = ReadAll(alone);
  // Samples in another rate and channel count would be played as the first format's.
  CMp3Stream stream;
  ASSERT_EQ(stream.OpenMemory(joined.data(), static_cast<DWORD>(joined.size())), 0);
  EXPECT_EQ(ReadAll(stream), expected);
  EXPECT_EQ(stream.Position(), firstBytes);
}

}  // namespace
