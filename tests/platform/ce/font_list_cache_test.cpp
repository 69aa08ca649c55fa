// The saved font list's file: what is written reads back the same, and damaged files are refused.
#include "platform/ce/device/font_list_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Pins down the saved-file format of the font list and of the font resolutions. Both are made from
// the same record type, and each test encodes a record, decodes the bytes and compares the two.
// The refusal tests then cut, extend or patch an intact file and expect the decoder to return
// false. The patches use fixed byte offsets, so a size check comes before them and must fail first
// if the layout changes.
HostFontListRecord Sample() {
  HostFontListRecord record;
  record.key = "fontconfig 21401\nHOME=/home/reader";
  HostWatchedPath folder;
  folder.path = "/usr/share/fonts";
  folder.exists = true;
  folder.inode = 0x0102030405060708ull;
  folder.size = 4096;
  folder.modifiedSeconds = -2;  // before 1970: the sign survives
  folder.modifiedNanoseconds = 999999999;
  folder.changedSeconds = 1765000000;
  folder.changedNanoseconds = 1;
  HostWatchedPath missing;
  missing.path = "/home/reader/.fonts";
  record.watched = {folder, missing};
  record.faces = {{"IPAゴシック", 80, 0, 90, true, true},
                  {"DejaVu Sans", 200, 100, 0, false, true},
                  {"Bitmap Only", -1, 0, 0, false, false}};
  return record;
}

// Compares field by field with EXPECT, so one run reports every part that differs. A field added
// to the record needs a line here, or its loss in the file would go unnoticed.
void ExpectSame(const HostFontListRecord& a, const HostFontListRecord& b) {
  EXPECT_EQ(a.key, b.key);
  EXPECT_EQ(a.watched, b.watched);
  EXPECT_EQ(a.faces, b.faces);
  EXPECT_EQ(a.resolutions, b.resolutions);
}

// The resolutions' file: the sample's key and paths with two resolutions, no faces.
HostFontListRecord SampleResolutions() {
  HostFontListRecord record = Sample();
  record.faces.clear();
  // The first key is joined from two literals because a hex escape takes in every hex digit that
  // follows: "\x1F400" would be one oversized escape. The second has an empty key, which must
  // survive, whereas an empty face file is refused further down.
  record.resolutions = {
      {std::string("IPAGothic\x1F") + "400", "/usr/share/fonts/ipag.ttf", 0, false},
      {"", "/fonts/collection.ttc", 3, true}};
  return record;
}

using Bytes = std::vector<std::uint8_t>;

// A little-endian 32-bit field written over a file's bytes.
void Put32(Bytes* b, std::size_t at, std::uint32_t v) {
  // Lowest byte first: the value 2 at offset 13 becomes 02 00 00 00 in bytes 13 to 16. The caller
  // must make sure that four bytes exist there, as nothing is checked.
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The function gets the vector itself, not just its data, so a case can also remove bytes and
// change the file's size.
struct Damage {
  const char* what;
  std::function<void(Bytes*)> damage;
};

// Each damage done to an intact file makes the decoder refuse it.
template <typename Decode>
void ExpectEachDamageRefused(const Bytes& bytes, const std::vector<Damage>& cases, Decode decode) {
  HostFontListRecord out;
  for (const Damage& c : cases) {
    // A fresh copy for each case keeps one damage from hiding the effect of the next.
    Bytes damaged = bytes;
    c.damage(&damaged);
    EXPECT_FALSE(decode(damaged.data(), damaged.size(), &out)) << c.what;
  }
}

TEST(FontListFile, ReadsBackWhatWasWritten) {
  const HostFontListRecord record = Sample();
  const std::vector<std::uint8_t> bytes = HostEncodeFontList(record);
  HostFontListRecord back;
  ASSERT_TRUE(HostDecodeFontList(bytes.data(), bytes.size(), &back));
  ExpectSame(back, record);

  HostFontListRecord empty;
  const std::vector<std::uint8_t> none = HostEncodeFontList(empty);
  // The target still holds the sample from the first decode, so this also shows that decoding
  // replaces old contents, down to empty lists, and does not add to them.
  ASSERT_TRUE(HostDecodeFontList(none.data(), none.size(), &back));
  ExpectSame(back, empty);
}

TEST(FontListFile, EveryCutOrExtendedFileIsRefused) {
  const std::vector<std::uint8_t> bytes = HostEncodeFontList(Sample());
  HostFontListRecord untouched = Sample();
  // Every shorter length is tried, from 0 to one byte less than the whole, so a cut inside any
  // field or between two fields is covered.
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    EXPECT_FALSE(HostDecodeFontList(bytes.data(), size, &untouched)) << size;
  }
  std::vector<std::uint8_t> longer = bytes;
  longer.push_back(0);
  EXPECT_FALSE(HostDecodeFontList(longer.data(), longer.size(), &untouched));
  EXPECT_FALSE(HostDecodeFontList(nullptr, 4, &untouched));
  // The same record went through all the refused calls: a failed decode must leave the caller's
  // record as it was.
  ExpectSame(untouched, Sample());
}

TEST(FontListFile, DamagedFieldsAreRefused) {
  // One watched path "p" and one face "F" under key "k": the fields lie at fixed offsets.
  HostFontListRecord small;
  small.key = "k";
  small.watched = {HostWatchedPath{"p"}};
  small.faces = {HostFaceTraits{"F"}};
  const std::vector<std::uint8_t> bytes = HostEncodeFontList(small);
  // Offsets: key length at 8, "k" at 12, watched count at 13, path length at 17, "p" at 21, exists
  // flag at 22, face count at 63, family length at 67, "F" at 71, face flags at 84.
  ASSERT_EQ(bytes.size(), 85u);
  const std::vector<Damage> cases = {
      {"magic", [](Bytes* b) { (*b)[0] = 'X'; }},
      {"format version", [](Bytes* b) { Put32(b, 4, 2); }},
      {"key length past the end", [](Bytes* b) { Put32(b, 8, 0xFFFFFFFF); }},
      {"watched count past the end", [](Bytes* b) { Put32(b, 13, 2); }},
      {"watched count huge", [](Bytes* b) { Put32(b, 13, 0xFFFFFFFF); }},
      {"path length past the end", [](Bytes* b) { Put32(b, 17, 1000); }},
      {"exists flag", [](Bytes* b) { (*b)[22] = 2; }},
      {"face count past the end", [](Bytes* b) { Put32(b, 63, 2); }},
      {"face count huge", [](Bytes* b) { Put32(b, 63, 0x7FFFFFFF); }},
      {"family length past the end", [](Bytes* b) { Put32(b, 67, 20); }},
      {"empty family",
       [](Bytes* b) {
         Put32(b, 67, 0);
         // The name's only byte goes along with its length, so the fields after it still line up.
         // The refusal must then come from the empty name and not from a size that doesn't add up.
         b->erase(b->begin() + 71);
       }},
      {"unknown face flag", [](Bytes* b) { (*b)[84] = 4; }},
  };
  HostFontListRecord out;
  // The intact file has to decode first; otherwise the refusals below would prove nothing about
  // the damage.
  ASSERT_TRUE(HostDecodeFontList(bytes.data(), bytes.size(), &out));
  ExpectEachDamageRefused(bytes, cases, HostDecodeFontList);
}

TEST(FontResolutionsFile, ReadsBackWhatWasWrittenAndIsNeverTakenForTheList) {
  const HostFontListRecord record = SampleResolutions();
  const std::vector<std::uint8_t> bytes = HostEncodeFontResolutions(record);
  HostFontListRecord back;
  ASSERT_TRUE(HostDecodeFontResolutions(bytes.data(), bytes.size(), &back));
  ExpectSame(back, record);
  // Each file has its own magic.
  EXPECT_FALSE(HostDecodeFontList(bytes.data(), bytes.size(), &back));
  const std::vector<std::uint8_t> list = HostEncodeFontList(Sample());
  // The refusal is checked in both directions, since the two files share the layout of key and
  // watched paths and differ only after them.
  EXPECT_FALSE(HostDecodeFontResolutions(list.data(), list.size(), &back));

  for (std::size_t size = 0; size < bytes.size(); ++size) {
    EXPECT_FALSE(HostDecodeFontResolutions(bytes.data(), size, &back)) << size;
  }
  std::vector<std::uint8_t> longer = bytes;
  longer.push_back(0);
  EXPECT_FALSE(HostDecodeFontResolutions(longer.data(), longer.size(), &back));
  ExpectSame(back, record);
}

TEST(FontResolutionsFile, DamagedFieldsAreRefused) {
  // Key "k", one watched path "p", one resolution "r" -> "f": fields at fixed offsets.
  HostFontListRecord small;
  small.key = "k";
  small.watched = {HostWatchedPath{"p"}};
  small.resolutions = {HostFontResolution{"r", "f", 1, true}};
  const std::vector<std::uint8_t> bytes = HostEncodeFontResolutions(small);
  // The layout matches the list's up to offset 63. From there: resolution count at 63, key length
  // at 67, "r" at 71, file length at 72, "f" at 76, face index at 77, embolden flag at 81.
  ASSERT_EQ(bytes.size(), 82u);
  const std::vector<Damage> cases = {
      {"format version", [](Bytes* b) { Put32(b, 4, 2); }},
      {"resolution count past the end", [](Bytes* b) { Put32(b, 63, 2); }},
      {"resolution count huge", [](Bytes* b) { Put32(b, 63, 0xFFFFFFFF); }},
      {"key length past the end", [](Bytes* b) { Put32(b, 67, 30); }},
      {"empty face file",
       [](Bytes* b) {
         Put32(b, 72, 0);
         // As with the empty family, the byte is removed too, so that only the emptiness is wrong.
         b->erase(b->begin() + 76);
       }},
      {"negative face index", [](Bytes* b) { Put32(b, 77, 0xFFFFFFFF); }},
      {"embolden flag", [](Bytes* b) { (*b)[81] = 2; }},
  };
  HostFontListRecord out;
  ASSERT_TRUE(HostDecodeFontResolutions(bytes.data(), bytes.size(), &out));
  EXPECT_EQ(out.resolutions, small.resolutions);
  ExpectEachDamageRefused(bytes, cases, HostDecodeFontResolutions);
}

}  // namespace
