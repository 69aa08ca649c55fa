// Finding the tags and zero padding after the last MP3 frame, with sizes that fit and sizes
// that do not. Every case runs on exactly its bytes, so that a read past them is caught by the
// sanitizers.
#include "player/sound/mp3_tail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>

#include "tests/player/sound/tag_fixtures.h"

namespace {

using sound_test::ApeFooter;
using sound_test::ApeTag;
using sound_test::Append;
using sound_test::Bytes;
using sound_test::Lyrics3v1Block;
using sound_test::Lyrics3v2Block;

constexpr std::uint32_t kHasHeader = 0x80000000u;
constexpr std::uint32_t kIsHeader = 0x20000000u;

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) Append(&all, part);
  return all;
}

TEST(Mp3TailTest, TakesOffTheTagsThatEndTheDataAndNothingThatOnlyLooksLikeOne) {
  const Bytes frames(600, 0x55);
  const Bytes ape = ApeTag("Loop");
  // A header where the footer's size puts it, then an APEv2 footer announcing it.
  Bytes headerNotThere = ape;
  headerNotThere[0] = 'X';
  Bytes lyricsNoNumber = Lyrics3v2Block("la", "Starwell");
  lyricsNoNumber[lyricsNoNumber.size() - 10] = 'x';
  Bytes lyricsTooLong = Lyrics3v2Block("la", "Starwell");
  std::copy_n("999999", 6, lyricsTooLong.end() - 15);
  Bytes lyricsShort = Lyrics3v2Block("la", "Starwell");
  std::copy_n("000012", 6, lyricsShort.end() - 15);  // LYRICSBEGIN is not 12 bytes back
  const std::string longest(5100, 'a');

  struct Case {
    const char* what;
    Bytes tail;
    std::size_t taken;  // bytes at the end that are tags
  };
  const Case cases[] = {
      {"nothing", {}, 0},
      {"an APEv2 tag", ape, ape.size()},
      {"an APEv2 tag without header", ApeTag("Loop", 2000, false), ape.size() - 32},
      {"an APEv1 tag", ApeTag("Loop", 1000), ape.size() - 32},
      {"a Lyrics3 v2 block", Lyrics3v2Block("la la", "Starwell"),
       Lyrics3v2Block("la la", "Starwell").size()},
      {"a Lyrics3 v1 block", Lyrics3v1Block("la la"), 25},
      {"a Lyrics3 v1 block with the longest lyrics", Lyrics3v1Block(longest), 5120},
      {"an APEv2 tag, then a Lyrics3 v2 block", Join({ape, Lyrics3v2Block("la", "x")}),
       ape.size() + Lyrics3v2Block("la", "x").size()},
      {"a Lyrics3 v2 block, then an APEv2 tag", Join({Lyrics3v2Block("la", "x"), ape}),
       ape.size() + Lyrics3v2Block("la", "x").size()},
      {"junk, then an APEv2 tag", Join({Bytes(50, 0x77), ape}), ape.size()},
      // Not tags: the data ends where it did.
      {"an APEv2 footer whose size is larger than the data", ApeFooter(2000, 0xFFFFFFFFu, 1, 0), 0},
      {"an APEv2 footer whose size is one past the data", ApeFooter(2000, 633, 1, 0), 0},
      {"an APEv2 footer whose size is smaller than a footer", ApeFooter(2000, 31, 0, 0), 0},
      {"an APEv2 footer whose header is not there", headerNotThere, 0},
      {"an APEv2 footer whose header would lie before the data",
       ApeFooter(2000, 620, 1, kHasHeader), 0},
      {"an APE header at the end", ApeFooter(2000, 32, 0, kHasHeader | kIsHeader), 0},
      {"an APE footer of an unknown version", ApeFooter(3000, 32, 0, 0), 0},
      {"a Lyrics3 v2 size that is no number", lyricsNoNumber, 0},
      {"a Lyrics3 v2 size larger than the data", lyricsTooLong, 0},
      {"a Lyrics3 v2 size that misses its start", lyricsShort, 0},
      {"a Lyrics3 v1 block with lyrics longer than a block holds", Lyrics3v1Block(longest + "a"),
       0},
      {"a Lyrics3 v1 end without its start", Text("LYRICSEND"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes data = Join({frames, c.tail});
    const auto end = static_cast<std::uint32_t>(data.size());
    EXPECT_EQ(EndBeforeTrailingTags(data.data(), 0, end), end - c.taken);
  }
}

TEST(Mp3TailTest, ATagIsLookedForOnlyAfterTheStart) {
  // The whole data a tag: taken off to the start, and no further.
  const Bytes ape = ApeTag("Loop", 1000);
  EXPECT_EQ(EndBeforeTrailingTags(ape.data(), 0, static_cast<std::uint32_t>(ape.size())), 0u);
  // The same tag with its first byte before the start is no tag of this data.
  EXPECT_EQ(EndBeforeTrailingTags(ape.data(), 1, static_cast<std::uint32_t>(ape.size())),
            ape.size());
  // Bytes past the end are not looked at.
  Bytes more = Join({Bytes(100, 0x55), ape, Bytes(40, 0x66)});
  EXPECT_EQ(EndBeforeTrailingTags(more.data(), 0, static_cast<std::uint32_t>(more.size() - 40)),
            100u);
  // No data: nothing to look at.
  EXPECT_EQ(EndBeforeTrailingTags(nullptr, 0, 0), 0u);
  EXPECT_EQ(EndBeforeTrailingTags(ape.data(), 20, 10), 10u);
}

TEST(Mp3TailTest, ZeroPaddingStartsAfterTheLastByteThatIsNotZero) {
  struct Case {
    const char* what;
    Bytes data;
    std::uint32_t start;
    std::uint32_t padding;
  };
  const Case cases[] = {
      {"no padding", {1, 2, 3}, 0, 3},
      {"padding", {1, 2, 0, 0, 0}, 0, 2},
      {"zeros inside, not at the end", {1, 0, 0, 3}, 0, 4},
      {"all zeros", {0, 0, 0, 0}, 1, 1},
      {"empty", {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ZeroPaddingStart(c.data.data(), c.start, static_cast<std::uint32_t>(c.data.size())),
              c.padding);
  }
}

}  // namespace
