// The snapshot's bytes on disk against the save format's own offsets (written out here by hand,
// not taken from the writer's table), and the reader's refusals of damaged snapshots.
#include "player/game/save_snapshot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low n bytes of v, least significant first. With n = 2, 0x0405 becomes 05 04. Negative
// numbers are cast by the caller, so -3 in four bytes is FD FF FF FF.
void Put(Bytes& b, std::size_t at, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Copies the NUL too and leaves the rest of the field at zero. The text must fit its field, since
// nothing is cut here.
void PutText(Bytes& b, std::size_t at, const char* text) {
  std::memcpy(b.data() + at, text, std::strlen(text) + 1);
}

// A snapshot whose every field holds a value of its own, and the file bytes the format gives it.
struct Golden {
  std::unique_ptr<CSaveSnapshot> snapshot = std::make_unique<CSaveSnapshot>();
  Bytes bytes = Bytes(26968, 0);
};

// Fills the snapshot and the expected bytes side by side, each offset written as a number. A new
// field needs both a member and a Put here, or the byte comparison fails.
Golden MakeGolden() {
  Golden g;
  CSaveSnapshot& s = *g.snapshot;
  // The bytes behind each text's NUL are compared as well, so they must be zero in the struct just
  // as they are in the expected bytes.
  std::memset(&s, 0, sizeof s);
  Bytes& b = g.bytes;
  std::memcpy(s.magic, "QSN0", 4);
  std::memcpy(b.data(), "QSN0", 4);
  s.size = 26968;
  Put(b, 4, 26968, 4);
  std::strcpy(s.date, "2010-03-01 12:30:05");
  PutText(b, 8, s.date);
  std::strcpy(s.caption,
              "-4\x8C\x8E"
              "5\x93\xFA[x]-");
  PutText(b, 28, s.caption);
  s.icon = 3;
  Put(b, 92, 3, 4);
  s.pc = 0x01020304;
  Put(b, 96, 0x01020304, 4);
  // Zero, so it needs no Put: bytes 100 to 103, between pc and dateCode, are already zero.
  s.framesOnOp = 0;
  s.dateCode = 0x0405;
  Put(b, 104, 0x0405, 2);
  std::strcpy(s.scriptName, "sample_01");
  PutText(b, 106, "sample_01");
  std::strcpy(s.voiceName, "VOICE\\hxe\\v0001");
  PutText(b, 138, "VOICE\\hxe\\v0001");
  std::strcpy(s.nameLine, "\x83\x7E\x83\x69");
  PutText(b, 202, "\x83\x7E\x83\x69");
  // The values go past the 16-bit range and wrap alike on both sides. The last one is 12799 * 7 -
  // 30000 = 59593, stored as -5943. The array ends at 25834, and the two bytes before the next
  // words stay zero.
  for (int i = 0; i < 12800; ++i) {
    s.variables[i] = static_cast<std::int16_t>(i * 7 - 30000);
    Put(b, 234 + 2 * i, static_cast<std::uint16_t>(i * 7 - 30000), 2);
  }
  const std::uint32_t words[] = {11, 1, static_cast<std::uint32_t>(-3), 1, 1, 1, 0, 1, 5, 1};
  // Must be in the same order as the values above and as on disk, since the loop uses one index
  // for all three. weatherDensity is the third, so it goes to 25836 + 8 = 25844.
  std::uint32_t* members[] = {&s.messageNo,
                              &s.weatherType,
                              reinterpret_cast<std::uint32_t*>(&s.weatherDensity),
                              &s.condition,
                              &s.windowShown,
                              &s.indicatorShown,
                              reinterpret_cast<std::uint32_t*>(&s.bgmNo),
                              &s.bgmLoop,
                              reinterpret_cast<std::uint32_t*>(&s.seNo),
                              &s.seLoop};
  for (int i = 0; i < 10; ++i) {
    *members[i] = words[i];
    Put(b, 25836 + 4 * i, words[i], 4);
  }
  for (int p = 0; p < 4; ++p) {
    CharacterRecord& c = s.characters[p];
    // A record takes 112 bytes: the used word, two names of 32 and eleven numbers. Four of them
    // end at 26324, where the event picture starts.
    const std::size_t at = 25876 + 112 * p;
    c.used = p % 2;
    Put(b, at, c.used, 4);
    std::snprintf(c.characterName, sizeof c.characterName, "chara%d", p);
    PutText(b, at + 4, c.characterName);
    std::snprintf(c.faceName, sizeof c.faceName, "face%d", p);
    PutText(b, at + 36, c.faceName);
    // In the order on disk. The number depends on both record and place, so swapped fields or
    // records show up: the last one in record 3 is -(300 + 10 + 1) = -311.
    std::int32_t* ints[] = {&c.x,     &c.y,     &c.trimX, &c.trimY,   &c.faceTrimX, &c.faceTrimY,
                            &c.scale, &c.baseX, &c.baseY, &c.offsetX, &c.offsetY};
    for (int k = 0; k < 11; ++k) {
      *ints[k] = -(p * 100 + k + 1);
      Put(b, at + 68 + 4 * k, static_cast<std::uint32_t>(-(p * 100 + k + 1)), 4);
    }
  }
  std::strcpy(s.eventPicture.name, "bg\\room");
  PutText(b, 26324, "bg\\room");
  s.eventPicture.x = -40;
  Put(b, 26356, static_cast<std::uint32_t>(-40), 4);
  s.eventPicture.y = 25;
  Put(b, 26360, 25, 4);
  ChoiceState& c = s.choice;
  // Seven words, four texts of 48 and four labels of 24 bytes lead to the last message at 316 and
  // the last name at 572. Its 32 bytes end the snapshot at 26968.
  const std::size_t at = 26364;
  std::int32_t* choiceWords[] = {reinterpret_cast<std::int32_t*>(&c.active),
                                 reinterpret_cast<std::int32_t*>(&c.count),
                                 reinterpret_cast<std::int32_t*>(&c.chosen),
                                 &c.boxX,
                                 &c.boxY,
                                 &c.reserved,
                                 &c.boxStep};
  const std::int32_t choiceValues[] = {1, 2, 1, 160, 224, -9, 56};
  for (int k = 0; k < 7; ++k) {
    *choiceWords[k] = choiceValues[k];
    Put(b, at + 4 * k, static_cast<std::uint32_t>(choiceValues[k]), 4);
  }
  for (int e = 0; e < 4; ++e) {
    std::snprintf(c.entryText[e], sizeof c.entryText[e], "entry %d", e);
    PutText(b, at + 28 + 48 * e, c.entryText[e]);
    std::snprintf(c.entryLabel[e], sizeof c.entryLabel[e], "label%d", e);
    PutText(b, at + 220 + 24 * e, c.entryLabel[e]);
  }
  std::strcpy(c.lastMessage, "the question");
  PutText(b, at + 316, c.lastMessage);
  std::strcpy(c.lastName, "who");
  PutText(b, at + 572, c.lastName);
  return g;
}

TEST(SaveSnapshot, WrittenBytesMatchTheFormatsOffsets) {
  const Golden g = MakeGolden();
  // No golden byte the encoder might skip would match by luck with a zero start, so the buffer is
  // filled with a value that stands out. Padding must be written as zero too.
  Bytes written(26968, 0xEE);
  EncodeSaveSnapshot(*g.snapshot, written.data());
  for (std::size_t i = 0; i < written.size(); ++i) {
    // Stops at the first difference, because one misplaced field would otherwise report every byte
    // behind it.
    ASSERT_EQ(written[i], g.bytes[i]) << "first difference at offset " << i;
  }
}

TEST(SaveSnapshot, GoldenBytesReadBackIntoEveryField) {
  const Golden g = MakeGolden();
  auto read = std::make_unique<CSaveSnapshot>();
  // A member the decoder forgets keeps this pattern, and writing the snapshot out again below
  // brings it to light.
  std::memset(read.get(), 0x5A, sizeof *read);
  ASSERT_EQ(
      DecodeSaveSnapshot(g.bytes.data(), static_cast<std::uint32_t>(g.bytes.size()), read.get()),
      SaveReadFailure::kNone);
  // Writing what was read gives the same bytes, and the fields a test can name directly agree.
  Bytes again(26968);
  EncodeSaveSnapshot(*read, again.data());
  EXPECT_EQ(again, g.bytes);
  EXPECT_EQ(read->pc, 0x01020304u);
  EXPECT_EQ(read->weatherDensity, -3);
  EXPECT_EQ(read->bgmNo, 0);
  // The last variable, which wraps to -5943, shows that the whole array is read and its sign kept.
  EXPECT_EQ(read->variables[12799], static_cast<std::int16_t>(12799 * 7 - 30000));
  EXPECT_EQ(read->characters[3].offsetY, -311);
  EXPECT_STREQ(read->choice.entryLabel[3], "label3");
  EXPECT_STREQ(read->choice.lastName, "who");
}

// Each field must start where the one before it ended, so the table has to be in file order. A
// missing or wrongly sized field is reported at the name that follows it.
TEST(SaveSnapshot, FieldTableCoversTheSnapshotWithoutGapsOrOverlaps) {
  std::uint32_t expected = 0;
  for (const SnapshotField& field : SnapshotFields()) {
    EXPECT_EQ(field.offset, expected) << field.name;
    expected = field.offset + field.size;
  }
  EXPECT_EQ(expected, kSnapshotSize);
}

// Each case damages a fresh copy of bytes that the test above reads back without failure, so the
// expected reason belongs to that one change.
TEST(SaveSnapshot, DamagedSnapshotsAreRefusedForTheReasonTheyWereDamaged) {
  struct Case {
    const char* name;
    void (*damage)(Bytes&);
    SaveReadFailure expected;
  };
  // A text counts as unterminated only when its whole field is filled. The last face, the last
  // choice label and the last message are used so that a check covering only the first elements is
  // noticed. Five choices are one more than the four entries the arrays hold.
  const Case cases[] = {
      {"empty", [](Bytes& b) { b.clear(); }, SaveReadFailure::kShort},
      {"one byte short", [](Bytes& b) { b.resize(26967); }, SaveReadFailure::kShort},
      {"other magic digit", [](Bytes& b) { b[3] = '1'; }, SaveReadFailure::kBadMagic},
      {"foreign file", [](Bytes& b) { std::memcpy(b.data(), "BM\0\0", 4); },
       SaveReadFailure::kBadMagic},
      {"thumbnail offset moved", [](Bytes& b) { Put(b, 4, 26970, 4); },
       SaveReadFailure::kBadSnapshotSize},
      {"date without NUL", [](Bytes& b) { std::memset(b.data() + 8, '9', 20); },
       SaveReadFailure::kUnterminatedText},
      {"script name without NUL", [](Bytes& b) { std::memset(b.data() + 106, 'a', 32); },
       SaveReadFailure::kUnterminatedText},
      {"voice name without NUL", [](Bytes& b) { std::memset(b.data() + 138, 'a', 64); },
       SaveReadFailure::kUnterminatedText},
      {"name line without NUL", [](Bytes& b) { std::memset(b.data() + 202, 'a', 32); },
       SaveReadFailure::kUnterminatedText},
      {"last character's face without NUL",
       [](Bytes& b) { std::memset(b.data() + 25876 + 3 * 112 + 36, 'a', 32); },
       SaveReadFailure::kUnterminatedText},
      {"event picture without NUL", [](Bytes& b) { std::memset(b.data() + 26324, 'a', 32); },
       SaveReadFailure::kUnterminatedText},
      {"last choice label without NUL",
       [](Bytes& b) { std::memset(b.data() + 26364 + 220 + 72, 'a', 24); },
       SaveReadFailure::kUnterminatedText},
      {"last message without NUL", [](Bytes& b) { std::memset(b.data() + 26364 + 316, 'a', 256); },
       SaveReadFailure::kUnterminatedText},
      {"five choices", [](Bytes& b) { Put(b, 26364 + 4, 5, 4); }, SaveReadFailure::kBadChoiceCount},
  };
  for (const Case& c : cases) {
    Bytes bytes = MakeGolden().bytes;
    c.damage(bytes);
    auto out = std::make_unique<CSaveSnapshot>();
    std::memset(out.get(), 0x5A, sizeof *out);
    // For the empty case data() may be null, so the size has to be judged before any byte is read.
    EXPECT_EQ(DecodeSaveSnapshot(bytes.data(), static_cast<std::uint32_t>(bytes.size()), out.get()),
              c.expected)
        << c.name;
    // pc serves as the sample member: it still holds the pattern set above, so the decoder didn't
    // fill it before refusing the bytes.
    EXPECT_EQ(out->pc, 0x5A5A5A5Au) << c.name << ": nothing is taken from a refused file";
  }
}

}  // namespace
