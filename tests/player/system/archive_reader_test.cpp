/*
 * Checks CArchiveReader against small archives that are built in memory, sometimes damaged byte by
 * byte, and written to the test's folder. Most loads go through a shared helper that copies the
 * block out and frees it, while LoadInto is called directly to see whose buffer it uses. Besides
 * the bytes, the tests look at the index cache and at the damage reports collected in the host
 * device's records. Those records outlive a reader, so tests that count reports clear them first.
 */
#include "player/system/archive_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/ce/device/device.h"
#include "platform/kernel/heap.h"
#include "tests/player/system/archive_test_support.h"
#include "tests/player/system/lzss_test_packer.h"

namespace {

using archive_test::BuildArchive;
using archive_test::Bytes;
using archive_test::Member;
using archive_test::PutU32;
using archive_test::Stored;

// Keeps the unpacked length beside the packed bytes and sets method 1. The length is taken from
// the input, not from the stream, so the reader has something to check its unpacking against.
Member Packed(std::string name, const Bytes& data) {
  return {std::move(name), lzss_test::Pack(data), static_cast<std::uint32_t>(data.size()), 1};
}

class ArchiveReaderTest : public archive_test::ArchiveFolderTest {
 protected:
  ArchiveReaderTest() : ArchiveFolderTest("kestrel_rlz_") {}

  // Loads a member into a vector; false when the reader gives nothing.
  static bool Load(CArchiveReader* reader, const std::string& path, const char* name, Bytes* out) {
    // A marker value, so the check below can tell that a failed load left the caller's size
    // untouched.
    std::uint32_t size = 0xDEADBEEF;
    std::uint8_t* block = reader->Load(path.c_str(), name, &size);
    if (block == nullptr) {
      EXPECT_EQ(size, 0xDEADBEEFu) << "no size without a block";
      return false;
    }
    // The block belongs to the caller, so its bytes are copied out before it is freed.
    out->assign(block, block + size);
    LocalFree(block);
    return true;
  }
};

TEST_F(ArchiveReaderTest, ReadsStoredAndPackedMembers) {
  Bytes script(5000);
  // The text is exactly 16 characters, so the index never reaches its NUL and the script repeats
  // every 16 bytes, which gives the packer matches to find.
  for (std::size_t i = 0; i < script.size(); ++i) script[i] = "msg \"hello\" ret\n"[i % 16];
  const Bytes picture{1, 2, 3, 4, 5};
  const std::string path =
      Write("grpack.mlz",
            BuildArchive({
                Stored("AdvData\\GRP\\bg01.rbp", picture),
                Packed("AdvData\\mes\\start.mes", script),
                Stored("AdvData\\GRP\\bg01.rbp", Bytes{9, 9}),  // a later duplicate never wins
                Stored("AdvData\\GRP\\\x83\x41.rbp", Bytes{7}),
            }));
  CArchiveReader reader;
  Bytes out;
  // The name differs from the stored one in letter case only. Getting the five picture bytes, not
  // {9, 9}, shows that the first of two equal names is used.
  ASSERT_TRUE(Load(&reader, path, "advdata\\grp\\BG01.RBP", &out));
  EXPECT_EQ(out, picture);
  ASSERT_TRUE(Load(&reader, path, "AdvData\\mes\\start.mes", &out));
  EXPECT_EQ(out, script);
  // The second bytes here and below, 0x41 and 0x61, are 'A' and 'a' in ASCII. A comparison that
  // folded case byte by byte would take the two names for one.
  ASSERT_TRUE(Load(&reader, path, "AdvData\\GRP\\\x83\x41.rbp", &out));
  // A double-byte character differing only in its second byte is another name.
  EXPECT_FALSE(Load(&reader, path, "AdvData\\GRP\\\x83\x61.rbp", &out));
  EXPECT_FALSE(Load(&reader, path, "AdvData\\GRP\\missing.rbp", &out));
  EXPECT_FALSE(Load(&reader, dir_.string() + "/absent.mlz", "x", &out));
}

TEST_F(ArchiveReaderTest, MagicVariants) {
  // The magic is compared exactly: only the digits 2 and 3 pass, and lower case does not, although
  // member names ignore case.
  const std::pair<const char*, bool> cases[] = {
      {"RLZ2", true}, {"RLZ3", true}, {"RLZ4", false}, {"RLZ1", false}, {"rlz2", false}};
  for (auto [magic, accepted] : cases) {
    const std::string path =
        Write(std::string("m_") + magic, BuildArchive({Stored("a", {1})}, magic));
    CArchiveReader reader;
    Bytes out;
    EXPECT_EQ(Load(&reader, path, "a", &out), accepted) << magic;
  }
}

TEST_F(ArchiveReaderTest, CallerBufferTakesStoredMembersThatFit) {
  // One member fills the 8-byte buffer exactly and one is a single byte too long, so an off-by-one
  // in the fit check fails on one side or the other. The packed member unpacks to 4 bytes and
  // would fit, yet it still gets a block of its own.
  const Bytes eight(8, 0x42), nine(9, 0x43);
  const std::string path = Write(
      "a.mlz",
      BuildArchive({Stored("eight", eight), Stored("nine", nine), Packed("packed", Bytes(4, 1))}));
  CArchiveReader reader;
  std::uint8_t buffer[8];
  struct Case {
    const char* name;
    int usedBuffer;
  };
  for (const Case& c : {Case{"eight", 1}, Case{"nine", 0}, Case{"packed", 0}}) {
    // Neither 0 nor 1, so the test notices if LoadInto leaves the flag unwritten.
    int used = 7;
    std::uint32_t size = 0;
    std::uint8_t* block =
        reader.LoadInto(path.c_str(), c.name, &size, buffer, sizeof buffer, &used);
    ASSERT_NE(block, nullptr) << c.name;
    EXPECT_EQ(used, c.usedBuffer) << c.name;
    EXPECT_EQ(block == buffer, c.usedBuffer == 1) << c.name;
    // Only a block the reader allocated may be freed; with the flag set, the pointer is the stack
    // buffer.
    if (!used) LocalFree(block);
  }
  int used = 7;
  // The size pointer may be null, as it is here and in the damage cases.
  EXPECT_EQ(reader.LoadInto(path.c_str(), "none", nullptr, buffer, sizeof buffer, &used), nullptr);
  EXPECT_EQ(used, 0) << "the flag is cleared first in every case";
}

TEST_F(ArchiveReaderTest, CachesAreKeptPerReaderAndSurviveForeignFiles) {
  const std::string graphics = Write("grpack.mlz", BuildArchive({Stored("pic", {1, 2})}));
  const std::string voices = Write("voice.mlz", BuildArchive({Stored("VOICE\\v1.ogg", {3})}));
  const std::string foreign = Write("foreign.mlz", Bytes(100, 'x'));
  CArchiveReader graphicsReader, voiceReader;
  Bytes out;
  ASSERT_TRUE(Load(&graphicsReader, graphics, "pic", &out));
  ASSERT_TRUE(Load(&voiceReader, voices, "voice\\V1.OGG", &out));
  EXPECT_STREQ(graphicsReader.CachedPath(), graphics.c_str());
  EXPECT_STREQ(voiceReader.CachedPath(), voices.c_str());
  // The foreign file has no magic, so the load fails; the index already held for the graphics
  // archive must stay, as the next check shows.
  EXPECT_FALSE(Load(&graphicsReader, foreign, "pic", &out));
  EXPECT_STREQ(graphicsReader.CachedPath(), graphics.c_str()) << "a foreign file evicts nothing";
}

TEST_F(ArchiveReaderTest, DamagedArchivesGiveNothing) {
  const Bytes text(300, 'T');
  // 256 stored bytes: the size field after the name starts with a zero byte, so a reader that
  // ran past an unterminated name would see a terminated 64-character name.
  const std::vector<Member> good{Stored("stored", Bytes(256, 's')), Packed("packed", text)};
  const std::string longName(64, 'x');
  const Bytes base = BuildArchive(good);
  // Offsets of the first two index entries: a 16-byte header with the count at byte 4, then 84
  // bytes an entry, so the second starts at 100. Within an entry the name takes 64 bytes, followed
  // by the size in the file at +64, the unpacked size at +68, the method at +72 and the data
  // offset at +76.
  const std::size_t e0 = 16, e1 = 16 + 84;
  struct Damage {
    const char* what;
    const char* member;
    std::function<void(Bytes*)> apply;
  };
  const Damage damages[] = {
      {"header shorter than 16 bytes", "stored", [](Bytes* b) { b->resize(10); }},
      {"index past the end", "stored", [](Bytes* b) { PutU32(b, 4, 1000); }},
      // 84 * 51130564 + 16 wraps to 96 in 32 bits.
      {"count whose index size wraps", "stored", [](Bytes* b) { PutU32(b, 4, 51130564); }},
      {"no entries", "stored", [](Bytes* b) { PutU32(b, 4, 0); }},
      {"name without its NUL", longName.c_str(),
       [e0](Bytes* b) { std::memset(&(*b)[e0], 'x', 64); }},
      {"offset past the end", "stored", [e0](Bytes* b) { PutU32(b, e0 + 76, 100000); }},
      {"size past the end", "stored", [e0](Bytes* b) { PutU32(b, e0 + 64, 100000); }},
      {"offset and size wrapping", "stored",
       [e0](Bytes* b) {
         // In 32 bits 0xFFFFFFF0 + 0x20 wraps to 0x10, which lies inside the file, so a bounds
         // check on the plain sum would let this entry through.
         PutU32(b, e0 + 76, 0xFFFFFFF0u);
         PutU32(b, e0 + 64, 0x20);
       }},
      {"stored sizes disagreeing", "stored", [e0](Bytes* b) { PutU32(b, e0 + 68, 257); }},
      {"unknown method", "stored", [e0](Bytes* b) { PutU32(b, e0 + 72, 2); }},
      {"empty member", "stored",
       [e0](Bytes* b) {
         // Both sizes become zero and so still agree, leaving emptiness as the only reason to
         // refuse the member.
         PutU32(b, e0 + 64, 0);
         PutU32(b, e0 + 68, 0);
       }},
      {"packed stream shorter than promised", "packed",
       [e1](Bytes* b) { PutU32(b, e1 + 68, 301); }},
      {"packed size beyond any stream", "packed",
       [e1](Bytes* b) { PutU32(b, e1 + 68, 0xFFFFFFFFu); }},
      {"file cut inside the packed member", "packed", [](Bytes* b) { b->resize(b->size() - 3); }},
  };
  for (const Damage& d : damages) {
    // Damage goes into a fresh copy, so the cases do not add up. The reader is new each time as
    // well, because the path stays the same and an index cached from the previous case could
    // answer for this one.
    Bytes bad = base;
    d.apply(&bad);
    const std::string path = Write("damaged.mlz", bad);
    CArchiveReader reader;
    Bytes out;
    EXPECT_FALSE(Load(&reader, path, d.member, &out)) << d.what;
    std::uint8_t buffer[64];
    int used = 1;
    // The same damage has to be refused with a caller's buffer too, where a stored member could
    // otherwise be read straight into 64 bytes of stack.
    EXPECT_EQ(reader.LoadInto(path.c_str(), d.member, nullptr, buffer, sizeof buffer, &used),
              nullptr)
        << d.what;
  }
  // The undamaged archive reads, so each case above fails for its own damage.
  CArchiveReader reader;
  Bytes out;
  const std::string path = Write("good.mlz", base);
  EXPECT_TRUE(Load(&reader, path, "stored", &out));
  EXPECT_TRUE(Load(&reader, path, "packed", &out));
  EXPECT_EQ(out, text);
}

// An archive whose index cannot be read is named once, with what is wrong and what the player
// loses by it; so is one cut short after its index, with how much of it is there and how many
// members are lost. A missing archive or an empty index is not such a case.
TEST_F(ArchiveReaderTest, AnArchiveWhoseIndexCannotBeReadIsNamedOnce) {
  std::vector<Member> members;
  for (int i = 0; i < 20; ++i) members.push_back(Stored("VOICE\\" + std::to_string(i), {1, 2}));
  const Bytes base = BuildArchive(members);  // 16 + 84 * 20 = 1696 bytes of index
  struct Case {
    const char* what;
    std::function<void(Bytes*)> apply;
    std::string says;  // "" when nothing is said
  };
  // The cut cases follow from 1,696 bytes of index plus 20 members of 2 bytes. Cut to 1,716 bytes,
  // the file still holds members 0 to 9 whole, so 10 are lost; with one byte gone only member 19
  // is. Sizes in the cut-short reports have thousands separators, those in the index reports have
  // none.
  const Case cases[] = {
      {"cut to 1,000 bytes", [](Bytes* b) { b->resize(1000); },
       "is damaged: its index of 20 entries needs 1696 bytes, the file has 1000; "
       "voices are silent"},
      {"cut to 100 bytes", [](Bytes* b) { b->resize(100); },
       "is damaged: its index of 20 entries needs 1696 bytes, the file has 100; voices are silent"},
      {"shorter than the header", [](Bytes* b) { b->resize(10); },
       "is damaged: 10 bytes, shorter than the 16-byte header; voices are silent"},
      {"empty file", [](Bytes* b) { b->clear(); },
       "is damaged: 0 bytes, shorter than the 16-byte header; voices are silent"},
      {"foreign file", [](Bytes* b) { std::memcpy(b->data(), "OggS", 4); },
       "is damaged: no RLZ2 header: not an archive; voices are silent"},
      {"no entries", [](Bytes* b) { PutU32(b, 4, 0); }, ""},
      // 20 members of 2 bytes after the index: 1,736 bytes in all.
      {"the last byte cut off", [](Bytes* b) { b->resize(b->size() - 1); },
       "is cut short: 1,735 of 1,736 bytes; 1 of 20 voices are silent"},
      {"cut in the middle of its members", [](Bytes* b) { b->resize(1696 + 20); },
       "is cut short: 1,716 of 1,736 bytes; 10 of 20 voices are silent"},
      {"cut right after its index", [](Bytes* b) { b->resize(1696); },
       "is cut short: 1,696 of 1,736 bytes; 20 of 20 voices are silent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bad = base;
    c.apply(&bad);
    const std::string path = Write("voice.mlz", bad);
    HostDeviceRecordsRef().reports.clear();
    CArchiveReader reader;
    reader.ReportDamageAs("voices are silent", "voices are silent");
    Bytes out;
    // Member 19 is the last in the file, so even a one-byte cut loses it. Loading it three times
    // shows that repeated failures add no further report.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(Load(&reader, path, "VOICE\\19", &out));
    const std::vector<std::string> reports = HostDeviceRecordsRef().reports;
    if (c.says.empty()) {
      // The message is evaluated only when the check fails, so front() is not called on an empty
      // vector.
      EXPECT_TRUE(reports.empty()) << reports.front();
    } else {
      // Stops the test on a wrong count, since the next line indexes the first report.
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_EQ(reports[0], path + " " + c.says);
    }
  }
  HostDeviceRecordsRef().reports.clear();
  CArchiveReader reader;
  reader.ReportDamageAs("voices are silent", "voices are silent");
  Bytes out;
  EXPECT_FALSE(Load(&reader, (dir_ / "absent.mlz").string(), "VOICE\\1", &out));
  // A reader not told what its archive holds says nothing.
  CArchiveReader quiet;
  // The name "x" is in neither archive, so both loads fail in any case; what matters is that the
  // damaged index and the missing last byte go unreported.
  EXPECT_FALSE(Load(&quiet, Write("cut.mlz", Bytes(base.begin(), base.begin() + 100)), "x", &out));
  EXPECT_FALSE(Load(&quiet, Write("tail.mlz", Bytes(base.begin(), base.end() - 1)), "x", &out));
  EXPECT_TRUE(HostDeviceRecordsRef().reports.empty());
}

// In an archive cut short after its index the members before the cut still load; a load of one
// past it fails and says why, while a member that is simply not there says nothing more.
TEST_F(ArchiveReaderTest, AMemberPastTheCutSaysTheArchiveEndsBeforeIt) {
  std::vector<Member> members;
  for (int i = 0; i < 4; ++i) members.push_back(Stored("M" + std::to_string(i), {1, 2, 3}));
  Bytes cut = BuildArchive(members);
  cut.resize(cut.size() - 4);  // M3 whole gone, M2 one byte short
  const std::string path = Write("cut.mlz", cut);
  HostDeviceRecordsRef().reports.clear();
  CArchiveReader reader;
  // The report expected at the end uses the second phrase, placed after the count of lost members.
  // The two differ here so that a mix-up would show.
  reader.ReportDamageAs("no picture or script can be loaded from it",
                        "pictures and scripts cannot be loaded");
  Bytes out;
  // Of the 12 data bytes 8 remain: M1 ends at byte 6 and is whole, while M2 needs byte 9.
  EXPECT_TRUE(Load(&reader, path, "M1", &out));
  EXPECT_FALSE(Load(&reader, path, "M2", &out));
  EXPECT_FALSE(Load(&reader, path, "M3", &out));
  EXPECT_STREQ(reader.CutShortNote(path.c_str(), "M0"), "");
  EXPECT_STREQ(reader.CutShortNote(path.c_str(), "M2"), ": the archive ends before it");
  EXPECT_STREQ(reader.CutShortNote(path.c_str(), "M3"), ": the archive ends before it");
  EXPECT_STREQ(reader.CutShortNote(path.c_str(), "absent"), "");
  // The note depends on the path passed in: the same reader has just described M3 as lost in the
  // other archive, but here the member is all there.
  EXPECT_STREQ(reader.CutShortNote(Write("whole.mlz", BuildArchive(members)).c_str(), "M3"), "");
  const std::vector<std::string> reports = HostDeviceRecordsRef().reports;
  ASSERT_EQ(reports.size(), 1u);
  // The sizes are 360 and 364 bytes, below 1,000, so plain to_string matches the report, which
  // would put a comma into larger numbers.
  EXPECT_EQ(reports[0], path + " is cut short: " + std::to_string(cut.size()) + " of " +
                            std::to_string(cut.size() + 4) +
                            " bytes; 2 of 4 pictures and scripts cannot be loaded");
}

TEST_F(ArchiveReaderTest, RandomArchivesRoundTrip) {
  // A fixed seed gives the same archives on each run, so a failure can be repeated.
  std::mt19937 rng(1109);
  for (int round = 0; round < 4; ++round) {
    std::vector<Member> members;
    std::vector<Bytes> contents;
    const int count = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < count; ++i) {
      // At least one byte, because the reader refuses empty members.
      Bytes data(1 + rng() % 1500);
      for (std::size_t k = 0; k < data.size(); ++k) {
        // About a quarter of the bytes are random and the others come in runs of eight equal
        // values, so packed members hold both repeats and bytes that do not compress.
        data[k] = static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() : k / 8);
      }
      const std::string name = "member" + std::to_string(i) + ".bin";
      members.push_back(rng() % 2 ? Packed(name, data) : Stored(name, data));
      contents.push_back(data);
    }
    const std::string path = Write("random.mlz", BuildArchive(members));
    // One reader serves all the members of a round, so loads after the first can use its cached
    // index. The next round rewrites the same path and therefore starts with a new reader.
    CArchiveReader reader;
    for (int i = 0; i < count; ++i) {
      Bytes out;
      ASSERT_TRUE(Load(&reader, path, members[i].name.c_str(), &out));
      EXPECT_EQ(out, contents[i]);
    }
  }
}

}  // namespace
