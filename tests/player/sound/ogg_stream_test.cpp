// The Ogg stream over Quendrel.ovl, checked against the oggdec program on oggenc fixtures, and
// on damaged data.
#include "player/sound/ogg_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "tests/player/sound/sound_fixtures.h"

namespace {

using sound_test::TempFolder;

// Encodes short Ogg files, takes the oggdec program's samples as the reference and expects
// COggStream to deliver the same ones from memory or from a file. Read buffers have
// kOggMaxOverrunBytes more room than the request, because a read may write past the bytes it
// reports. ReadAll drains a stream without looping and joins the chunks for comparison. The later
// tests loop, cut, corrupt, suspend and chain the data; there a read is expected either to fill
// the request or to leave the stream finished.
std::vector<BYTE> ReadBuffer(DWORD wanted) {
  return std::vector<BYTE>(wanted + kOggMaxOverrunBytes);
}

// Collects the 16-bit samples of one pass; got counts bytes, so a full chunk of 10,000 adds 5,000
// samples.
std::vector<std::int16_t> ReadAll(COggStream& stream, DWORD chunk = 10000) {
  std::vector<std::int16_t> samples;
  std::vector<BYTE> buffer = ReadBuffer(chunk);
  // The guard turns a stream that never finishes into a failed comparison instead of a hung test.
  for (int guard = 0; guard < 100000 && !stream.IsFinished(); ++guard) {
    DWORD got = stream.Read(buffer.data(), chunk, 0);
    EXPECT_LE(got, chunk);
    const auto* pcm = reinterpret_cast<const std::int16_t*>(buffer.data());
    samples.insert(samples.end(), pcm, pcm + got / 2);
  }
  return samples;
}

// Turns a host path into the backslash form passed to OpenFile; the host form is still needed for
// the fixture helpers and std::remove.
std::string DevicePath(const std::string& host) {
  std::string path = host;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

class OggStreamTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sound_test::BindDecoders(); }
  // A fatal failure here keeps the test body from running without a bound decoder.
  void SetUp() override { ASSERT_TRUE(IsOggBound()); }
  TempFolder folder_;
};

TEST_F(OggStreamTest, DecodesOggencFixturesAsTheOggdecProgramDoes) {
  struct Case {
    unsigned rate, channels;
  };
  const Case cases[] = {{44100, 2}, {22050, 1}, {22050, 2}, {32000, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
    std::string path = folder_.File("fixture.ogg");
    ASSERT_TRUE(sound_test::EncodeOgg(path, c.rate, c.channels, 800));
    std::vector<std::int16_t> reference = sound_test::ReferenceOgg(path);
    ASSERT_FALSE(reference.empty());
    std::vector<std::uint8_t> bytes = sound_test::ReadBytes(path);

    COggStream stream;
    ASSERT_EQ(stream.OpenMemory(bytes.data(), static_cast<DWORD>(bytes.size())), 0);
    const WAVEFORMATEX* format = stream.GetFormat();
    EXPECT_EQ(format->nChannels, c.channels);
    EXPECT_EQ(format->nSamplesPerSec, c.rate);
    EXPECT_EQ(format->wBitsPerSample, 16);
    DWORD size = 0;
    stream.GetPcmSize(&size);
    // The PCM size is in bytes and the reference in 16-bit samples, hence the factor of two.
    EXPECT_EQ(size, reference.size() * 2);
    // The open has decoded the first sample frame already (the library's set-up done by the
    // opener, not by the sound callback's first read); reads still start at the first sample.
    EXPECT_EQ(stream.CarryBytes(), 2u * c.channels);
    // An odd 4,001 frames a read (16,004 bytes in stereo) keeps the read ends off the decoder's
    // power-of-two block sizes, so samples left over from one read must carry into the next.
    EXPECT_EQ(ReadAll(stream, 4001 * 2 * c.channels), reference);

    COggStream file;
    // Offset 0 with size 0 takes the whole file.
    ASSERT_EQ(file.OpenFile(DevicePath(path).c_str(), 0, 0), 0);
    EXPECT_EQ(ReadAll(file), reference);
  }
}

TEST_F(OggStreamTest, AFileMemberAtAnOffsetIsReadWithinItsRange) {
  std::string ogg = folder_.File("member.ogg");
  ASSERT_TRUE(sound_test::EncodeOgg(ogg, 44100, 2, 300));
  std::vector<std::uint8_t> member = sound_test::ReadBytes(ogg);
  // Filler on both sides of the member shows a wrong range: starting early meets 0xAB bytes,
  // running on meets 0xCD bytes.
  std::vector<std::uint8_t> pack(1234, 0xAB);
  pack.insert(pack.end(), member.begin(), member.end());
  pack.resize(pack.size() + 999, 0xCD);
  std::string packPath = folder_.File("Pack.bin");
  sound_test::WriteBytes(packPath, pack);
  COggStream stream;
  // Names are matched without regard to case, as on a card copied from the desktop.
  ASSERT_EQ(stream.OpenFile(DevicePath(folder_.File("PACK.BIN")).c_str(), 1234,
                            static_cast<DWORD>(member.size())),
            0);
  EXPECT_EQ(ReadAll(stream), sound_test::ReferenceOgg(ogg));
}

TEST_F(OggStreamTest, ALoopingReadStartsAgainWithoutAGap) {
  std::string path = folder_.File("loop.ogg");
  ASSERT_TRUE(sound_test::EncodeOgg(path, 22050, 1, 300));
  std::vector<std::int16_t> reference = sound_test::ReferenceOgg(path);
  std::vector<std::uint8_t> bytes = sound_test::ReadBytes(path);
  COggStream stream;
  ASSERT_EQ(stream.OpenMemory(bytes.data(), static_cast<DWORD>(bytes.size())), 0);
  // Two whole passes and 1,000 bytes of a third. With a reference of 6,615 samples that is 26,460
  // + 1,000 = 27,460 bytes, so this one read has to cross the end of the sound twice.
  const DWORD wanted = static_cast<DWORD>(reference.size() * 2 * 2 + 1000);
  std::vector<BYTE> buffer = ReadBuffer(wanted);
  ASSERT_EQ(stream.Read(buffer.data(), wanted, 1), wanted);
  EXPECT_FALSE(stream.IsFinished());
  const auto* pcm = reinterpret_cast<const std::int16_t*>(buffer.data());
  EXPECT_TRUE(std::equal(reference.begin(), reference.end(), pcm));
  EXPECT_TRUE(std::equal(reference.begin(), reference.end(), pcm + reference.size()));
  // The 500 samples left after two passes must be the beginning of the sound again.
  EXPECT_TRUE(std::equal(pcm + 2 * reference.size(), pcm + wanted / 2, reference.begin()));
}

TEST_F(OggStreamTest, ANonLoopingStreamEndsWithAShortRead) {
  std::string path = folder_.File("end.ogg");
  ASSERT_TRUE(sound_test::EncodeOgg(path, 44100, 2, 200));
  std::vector<std::uint8_t> bytes = sound_test::ReadBytes(path);
  COggStream stream;
  ASSERT_EQ(stream.OpenMemory(bytes.data(), static_cast<DWORD>(bytes.size())), 0);
  DWORD total = 0;
  stream.GetPcmSize(&total);
  // Asks for 4,000 bytes more than the sound holds, so the count returned has to be the exact PCM
  // size and not the request.
  std::vector<BYTE> buffer = ReadBuffer(total + 4000);
  EXPECT_EQ(stream.Read(buffer.data(), total + 4000, 0), total);
  EXPECT_TRUE(stream.IsFinished());
  // Once finished, a further read delivers nothing and does not start over.
  EXPECT_EQ(stream.Read(buffer.data(), 4000, 0), 0u);
}

TEST_F(OggStreamTest, DamagedDataIsRefusedOrEndsWithoutSpinning) {
  std::string path = folder_.File("good.ogg");
  ASSERT_TRUE(sound_test::EncodeOgg(path, 44100, 2, 1500));
  const std::vector<std::uint8_t> good = sound_test::ReadBytes(path);
  std::vector<std::uint8_t> corruptPages = good;
  // Spoils 200 bytes in every 3,000. XOR with a nonzero value changes each byte it touches, and
  // starting at 6,000 spares the headers at the front, which the open needs to succeed.
  for (std::size_t at = 6000; at + 200 < corruptPages.size(); at += 3000) {
    for (std::size_t i = 0; i < 200; ++i) corruptPages[at + i] ^= 0x5A;
  }
  std::vector<std::uint8_t> truncated(good.begin(),
                                      good.begin() + static_cast<long>(good.size() / 2));
  // A fixed byte pattern (7, 98, 189, 24, ...), the same on every run.
  std::vector<std::uint8_t> garbage(4000);
  for (std::size_t i = 0; i < garbage.size(); ++i)
    garbage[i] = static_cast<std::uint8_t>(i * 91 + 7);

  struct Case {
    const char* what;
    std::vector<std::uint8_t> data;
    // What OpenMemory must return: 1 when the data is refused, 0 when it opens and the damage
    // shows up only while reading.
    int openResult;
  };
  const Case cases[] = {
      {"empty", {}, 1},
      {"garbage", garbage, 1},
      {"truncated", truncated, 0},
      {"corrupt pages", corruptPages, 0},
  };
  std::vector<std::int16_t> reference = sound_test::ReferenceOgg(path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> data = c.data;
    COggStream stream;
    // An empty block still has an address.
    std::uint8_t none = 0;
    ASSERT_EQ(
        stream.OpenMemory(data.empty() ? &none : data.data(), static_cast<DWORD>(data.size())),
        c.openResult);
    if (c.openResult != 0) continue;
    std::vector<std::int16_t> once = ReadAll(stream);
    EXPECT_TRUE(stream.IsFinished());
    // Damage may lose samples but must not add any beyond the intact sound.
    EXPECT_LE(once.size(), reference.size());
    COggStream looping;
    ASSERT_EQ(looping.OpenMemory(data.data(), static_cast<DWORD>(data.size())), 0);
    // 1,500 ms of 44,100 Hz stereo is 264,600 bytes, so filling 300,000 takes at least one
    // restart.
    std::vector<BYTE> buffer = ReadBuffer(300000);
    DWORD got = looping.Read(buffer.data(), 300000, 1);
    // A pass that yields no samples would make a loop restart forever; such a stream must finish
    // instead. With even a few samples a pass, the loop has to fill the request.
    if (once.empty()) {
      EXPECT_TRUE(looping.IsFinished());
    } else {
      EXPECT_EQ(got, 300000u);
    }
  }
}

TEST_F(OggStreamTest, AFileLetGoWhileSuspendedIsTakenUpWhereItStood) {
  std::string path = folder_.File("resume.ogg");
  ASSERT_TRUE(sound_test::EncodeOgg(path, 44100, 2, 600));
  std::vector<std::int16_t> reference = sound_test::ReferenceOgg(path);
  COggStream stream;
  ASSERT_EQ(stream.OpenFile(DevicePath(path).c_str(), 0, 0), 0);
  std::vector<BYTE> buffer = ReadBuffer(20000);
  // 20,000 bytes are 10,000 samples, the point at which the stream must later continue.
  ASSERT_EQ(stream.Read(buffer.data(), 20000, 0), 20000u);
  stream.Suspend();
  // Nonzero filler proves that the zeros found afterwards were written by the suspended read.
  std::fill(buffer.begin(), buffer.end(), 0x33);
  // While suspended, a read reports the full count in silence and does not move the position: the
  // remainder below still starts at sample 10,000.
  ASSERT_EQ(stream.Read(buffer.data(), 8000, 0), 8000u);
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + 8000, [](BYTE b) { return b == 0; }));
  stream.Resume();
  std::vector<std::int16_t> rest = ReadAll(stream);
  ASSERT_EQ(rest.size(), reference.size() - 10000);
  EXPECT_TRUE(std::equal(rest.begin(), rest.end(), reference.begin() + 10000));

  // A file that is gone meanwhile ends the stream, looping or not.
  COggStream gone;
  ASSERT_EQ(gone.OpenFile(DevicePath(path).c_str(), 0, 0), 0);
  // Reads once before the file goes, so the stream is already playing when it is suspended.
  ASSERT_EQ(gone.Read(buffer.data(), 4000, 1), 4000u);
  gone.Suspend();
  std::remove(path.c_str());
  gone.Resume();
  // The loop flag is set, yet the read comes up short, because there is no file left to start
  // again from.
  EXPECT_LT(gone.Read(buffer.data(), 4000, 1), 4000u);
  EXPECT_TRUE(gone.IsFinished());
}

TEST_F(OggStreamTest, RandomlyDamagedFilesAreReadSafely) {
  std::string path = folder_.File("seed.ogg");
  ASSERT_TRUE(sound_test::EncodeOgg(path, 22050, 1, 400));
  const std::vector<std::uint8_t> good = sound_test::ReadBytes(path);
  // A fixed start value makes the same damage on every run, so a reported seed can be repeated.
  std::uint32_t random = 777;
  auto next = [&random] {
    random = random * 1103515245u + 12345u;
    // Drops the low bits, which repeat after short periods in a generator of this kind.
    return random >> 8;
  };
  for (int seed = 0; seed < 40; ++seed) {
    std::vector<std::uint8_t> data = good;
    // Between 1 and 30 bytes are overwritten; a position may be drawn twice.
    int changes = 1 + static_cast<int>(next() % 30);
    for (int i = 0; i < changes; ++i)
      data[next() % data.size()] = static_cast<std::uint8_t>(next());
    // Every third seed also cuts the data, to a length from 1 byte to the full size, never to
    // nothing.
    if (seed % 3 == 0) data.resize(1 + next() % data.size());
    COggStream stream;
    // Refusing damaged data is a valid outcome; only data that opens is read on.
    if (stream.OpenMemory(data.data(), static_cast<DWORD>(data.size())) != 0) continue;
    // The samples are not compared, since damage may change them; what counts is that the stream
    // comes to an end.
    ReadAll(stream, 3000);
    EXPECT_TRUE(stream.IsFinished());
    COggStream looping;
    ASSERT_EQ(looping.OpenMemory(data.data(), static_cast<DWORD>(data.size())), 0);
    std::vector<BYTE> buffer = ReadBuffer(30000);
    DWORD got = looping.Read(buffer.data(), 30000, 1);
    EXPECT_TRUE(got == 30000u || looping.IsFinished()) << "seed " << seed;
  }
}

TEST_F(OggStreamTest, AChainedStreamEndsWhereTheFormatChanges) {
  std::string first = folder_.File("first.ogg");
  std::string same = folder_.File("same.ogg");
  std::string other = folder_.File("other.ogg");
  ASSERT_TRUE(sound_test::EncodeOgg(first, 44100, 2, 300, 1));
  ASSERT_TRUE(sound_test::EncodeOgg(same, 44100, 2, 200, 2));
  ASSERT_TRUE(sound_test::EncodeOgg(other, 22050, 1, 300, 3));
  std::vector<std::int16_t> firstPcm = sound_test::ReferenceOgg(first);
  std::vector<std::int16_t> samePcm = sound_test::ReferenceOgg(same);
  // A link in the same format plays on; one in another format ends the stream.
  std::vector<std::uint8_t> chained = sound_test::ReadBytes(first);
  // The order matters: the link in the same format comes first, so it must play before the format
  // change ends the stream.
  for (const std::string& link : {same, other}) {
    std::vector<std::uint8_t> bytes = sound_test::ReadBytes(link);
    chained.insert(chained.end(), bytes.begin(), bytes.end());
  }
  COggStream stream;
  ASSERT_EQ(stream.OpenMemory(chained.data(), static_cast<DWORD>(chained.size())), 0);
  // Nothing of the third link is expected, so a single sample of it would fail the comparison.
  std::vector<std::int16_t> expected = firstPcm;
  expected.insert(expected.end(), samePcm.begin(), samePcm.end());
  EXPECT_EQ(ReadAll(stream), expected);
}

}  // namespace
