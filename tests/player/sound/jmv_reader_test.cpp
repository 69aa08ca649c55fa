// The JMV reader with its worker thread. The test names carry "Thread" so that the
// ThreadSanitizer run picks them.
#include "player/sound/jmv_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel/host_clock.h"
#include "platform/kernel/kernel.h"
#include "tests/player/sound/sound_fixtures.h"
#include "tools/jmv_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using kestrel_tools::JmvOptions;
using kestrel_tools::WriteJmvFrames;

// Frames that are not pictures: every byte says which frame it belongs to.
std::vector<Bytes> NumberedFrames(std::uint32_t count, std::uint32_t size) {
  std::vector<Bytes> frames;
  for (std::uint32_t i = 0; i < count; ++i) {
    Bytes frame(size + i % 5);
    for (std::size_t b = 0; b < frame.size(); ++b) {
      frame[b] = static_cast<std::uint8_t>(i * 7 + b);
    }
    frames.push_back(frame);
  }
  return frames;
}

class JmvReaderThreadTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const Bytes& bytes) {
    const std::string path = files_.File(name);
    sound_test::WriteBytes(path, bytes);
    return path;
  }
  std::string WriteMovie(const std::string& name, const std::vector<Bytes>& frames,
                         std::uint32_t width, std::uint32_t height, std::uint32_t rate,
                         bool version2 = false) {
    JmvOptions options;
    options.frameRate = rate;
    options.version2 = version2;
    return Write(name, WriteJmvFrames(frames, width, height, options));
  }
  // Takes every frame in order and checks its bytes; returns how many came back as frames.
  std::uint32_t ReadAll(CJmvReader* reader, const std::vector<Bytes>& frames) {
    std::uint32_t good = 0;
    for (std::uint32_t i = 0; i < frames.size(); ++i) {
      std::uint32_t size = 0;
      const std::uint8_t* bytes = reader->GetFrame(i, &size);
      if (bytes == nullptr) continue;
      EXPECT_EQ(Bytes(bytes, bytes + size), frames[i]) << "frame " << i;
      ++good;
    }
    return good;
  }

  sound_test::TempFolder files_;
};

TEST_F(JmvReaderThreadTest, HeadSizesArePlainInBothVersions) {
  const auto frames = NumberedFrames(3, 100);
  for (bool version2 : {false, true}) {
    CJmvReader reader(WriteMovie("m.jmv", frames, 480, 272, 15, version2).c_str(), 65536);
    ASSERT_TRUE(reader.IsUsable());
    EXPECT_EQ(reader.IsVersion2(), version2 ? 1u : 0u);
    EXPECT_EQ(reader.Head().frameWidth, 480u);
    EXPECT_EQ(reader.Head().frameHeight, 272u);
    EXPECT_EQ(reader.Head().frameCount, 3u);
    EXPECT_EQ(reader.Head().frameRate, 15u);
  }
}

// Buffer sizes and chunk lengths by frame size and rate, seen in what the preload takes.
TEST_F(JmvReaderThreadTest, BuffersAndChunksFollowFrameSizeAndRate) {
  struct Case {
    std::uint32_t width, height, rate;
    std::uint32_t bufferSize, chunk;
  };
  const Case cases[] = {
      {320, 240, 15, 65536, 2}, {320, 240, 30, 65536, 4}, {320, 240, 24, 65536, 4},
      {480, 640, 15, 262144, 8}, {640, 480, 30, 262144, 8}, {240, 320, 23, 65536, 2},
  };
  const auto frames = NumberedFrames(40, 1000);
  for (const Case& c : cases) {
    CJmvReader reader(WriteMovie("m.jmv", frames, c.width, c.height, c.rate).c_str(), 65536);
    ASSERT_TRUE(reader.IsUsable());
    EXPECT_EQ(reader.BufferSize(), c.bufferSize) << c.width << "x" << c.height;
    EXPECT_EQ(reader.ChunkLength(), c.chunk) << c.width << "x" << c.height << "@" << c.rate;
    EXPECT_EQ(reader.Range(0).first, 0u);
    EXPECT_EQ(reader.Range(0).count, c.chunk);
    EXPECT_EQ(reader.Range(1).first, c.chunk);
    EXPECT_EQ(reader.Range(1).count, c.chunk);
    EXPECT_EQ(reader.NextFrame(), 2 * c.chunk);
  }
}

// A chunk also ends where the next frame would overflow the buffer.
TEST_F(JmvReaderThreadTest, ChunksStopAtTheBufferSize) {
  const auto frames = NumberedFrames(10, 30000);
  CJmvReader reader(WriteMovie("m.jmv", frames, 320, 240, 30).c_str(), 65536);
  ASSERT_TRUE(reader.IsUsable());
  EXPECT_EQ(reader.Range(0).count, 2u);  // a third would make 90000 bytes
  ASSERT_EQ(reader.Start(), 1u);
  EXPECT_EQ(ReadAll(&reader, frames), 10u);
}

TEST_F(JmvReaderThreadTest, PlayingForwardReadsEveryFrameOnce) {
  const auto frames = NumberedFrames(101, 700);
  CJmvReader reader(WriteMovie("m.jmv", frames, 320, 240, 15).c_str(), 65536);
  ASSERT_EQ(reader.Start(), 1u);
  EXPECT_EQ(reader.Start(), 1u);  // a second start does nothing
  EXPECT_EQ(ReadAll(&reader, frames), 101u);
  // 2 frames a chunk: 51 reads, no chunk read twice.
  EXPECT_EQ(reader.ChunkReads(), 51u);
  std::uint32_t size = 1;
  EXPECT_EQ(reader.GetFrame(101, &size), nullptr);
  EXPECT_EQ(size, 0u);
}

// Asking for frame 10 while 0-7 are loaded and 8 is next reloads buffer 0 from frame 10.
TEST_F(JmvReaderThreadTest, AFarFrameReloadsFromThere) {
  const auto frames = NumberedFrames(40, 500);
  CJmvReader reader(WriteMovie("m.jmv", frames, 320, 240, 30).c_str(), 65536);
  ASSERT_EQ(reader.NextFrame(), 8u);
  ASSERT_EQ(reader.Start(), 1u);
  std::uint32_t size = 0;
  const std::uint8_t* bytes = reader.GetFrame(10, &size);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(Bytes(bytes, bytes + size), frames[10]);
  EXPECT_EQ(reader.Range(0).first, 10u);
  // Going on from there reads the rest.
  for (std::uint32_t i = 11; i < 40; ++i) {
    bytes = reader.GetFrame(i, &size);
    ASSERT_NE(bytes, nullptr) << i;
    EXPECT_EQ(Bytes(bytes, bytes + size), frames[i]) << i;
  }
  // A frame already passed gives the last result again.
  bytes = reader.GetFrame(3, &size);
  EXPECT_EQ(Bytes(bytes, bytes + size), frames[39]);
}

// On the virtual clock: destroying the reader while its thread waits ends the thread within its
// 5 ms poll.
TEST_F(JmvReaderThreadTest, DestroyingEndsTheThreadWithinItsPoll) {
  const auto frames = NumberedFrames(40, 500);
  const std::string path = WriteMovie("m.jmv", frames, 320, 240, 15);
  HostClockUseVirtual(true);
  for (std::uint32_t waitFirst : {0u, 1u, 3u, 7u}) {
    auto* reader = new CJmvReader(path.c_str(), 65536);
    ASSERT_EQ(reader->Start(), 1u);
    HostClockSleep(waitFirst);
    const std::uint32_t before = GetTickCount();
    delete reader;
    EXPECT_LE(GetTickCount() - before, 5u) << "after " << waitFirst << " ms";
  }
  HostClockUseVirtual(false);
}

// Damaged files: every one either is refused at open or reads to its end, without reading
// outside the file or waiting for ever.
TEST_F(JmvReaderThreadTest, DamagedFilesEndEveryTime) {
  const auto frames = NumberedFrames(12, 400);
  JmvOptions options;
  options.frameRate = 15;
  const Bytes good = WriteJmvFrames(frames, 320, 240, options);
  auto patched = [&](std::size_t at, std::uint32_t value) {
    Bytes b = good;
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return b;
  };
  std::vector<Bytes> oneHuge = frames;
  oneHuge[5].assign(70000, 0x55);  // larger than a buffer
  JmvOptions zero;
  zero.frameRate = 0;
  zero.rateDivisor = 0;
  struct Case {
    const char* name;
    Bytes bytes;
    JmvReaderStatus status;
    std::uint32_t framesBack;
  };
  const std::size_t record5 = 48 + 5 * 24;
  const Case cases[] = {
      {"empty file", Bytes{}, JmvReaderStatus::kShortHead, 0},
      {"short head", Bytes(good.begin(), good.begin() + 40), JmvReaderStatus::kShortHead, 0},
      {"huge count", patched(8, 0xFFFFFFFFu), JmvReaderStatus::kTooManyFrames, 0},
      {"index past the end", patched(8, 200000), JmvReaderStatus::kTooManyFrames, 0},
      {"index cut", Bytes(good.begin(), good.begin() + 48 + 24 * 7), JmvReaderStatus::kTooManyFrames,
       0},
      {"offset past the end", patched(record5 + 16, 0x7FFFFFF0u), JmvReaderStatus::kFrameOutsideFile,
       0},
      {"size past the end", patched(record5 + 4, 0xFFFFFFFFu), JmvReaderStatus::kFrameOutsideFile,
       0},
      {"frame larger than a buffer", WriteJmvFrames(oneHuge, 320, 240, options),
       JmvReaderStatus::kOk, 11},
      {"zero rate and divisor", WriteJmvFrames(frames, 320, 240, zero), JmvReaderStatus::kOk, 12},
      {"frames out of order", patched(record5 + 16, 0), JmvReaderStatus::kOk, 11},
      {"no frames", WriteJmvFrames({}, 320, 240, options), JmvReaderStatus::kOk, 0},
  };
  for (const Case& c : cases) {
    CJmvReader reader(Write("d.jmv", c.bytes).c_str(), 65536);
    EXPECT_EQ(reader.Status(), c.status) << c.name;
    if (!reader.IsUsable()) {
      EXPECT_EQ(reader.Start(), 0u) << c.name;
      std::uint32_t size = 1;
      EXPECT_EQ(reader.GetFrame(0, &size), nullptr) << c.name;
      continue;
    }
    ASSERT_EQ(reader.Start(), 1u) << c.name;
    std::uint32_t back = 0;
    for (std::uint32_t i = 0; i < reader.Head().frameCount; ++i) {
      std::uint32_t size = 0;
      const std::uint8_t* bytes = reader.GetFrame(i, &size);
      if (bytes == nullptr) continue;
      if (Bytes(bytes, bytes + size) == frames[i]) ++back;
    }
    EXPECT_EQ(back, c.framesBack) << c.name;
  }
  CJmvReader missing(files_.File("none.jmv").c_str(), 65536);
  EXPECT_EQ(missing.Status(), JmvReaderStatus::kCannotOpen);
}

}  // namespace
