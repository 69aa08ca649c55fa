/*
 * Writes archives with CRlzWriter and checks them in two ways: byte by byte against the expected
 * header, index and data, and through the player's CArchiveReader. A writer is used in a fixed
 * order, Create with the number of members, one Add call per member, then Finish; the new archive
 * takes the place of the old one only when Finish succeeds. The later tests break that sequence on
 * purpose or make the storage refuse a write, then check that the old archive is unchanged and no
 * temporary file remains.
 */
#include "converter/rlz_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "common/sjis_string.h"
#include "converter/bmp_image.h"
#include "converter/conv_temporary_files.h"
#include "converter/lzss_packer.h"
#include "platform/kernel/kernel.h"
#include "player/system/archive_reader.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<BYTE>;

// Gives each test an empty folder of its own. It is cleared before use as well as after, since
// process numbers come round again and a run that was cut short may have left files behind.
class RlzWriterTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        fs::temp_directory_path() / ("kestrel_rlz_" + std::to_string(getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Path(const char* name) const { return (folder_ / name).string(); }
  // Widens byte by byte, which is right for the ASCII paths used here but does not convert other
  // encodings.
  static std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
  // A file that cannot be opened reads as empty.
  static Bytes ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
  }

  // A finished one-member archive at `path`: what a failed conversion must leave alone.
  static bool WriteOldArchive(const std::string& path) {
    CRlzWriter writer;
    BYTE b = 1;
    return writer.Create(Wide(path).c_str(), 1) && writer.AddStored("old.rbp", &b, 1) &&
           writer.Finish();
  }

  fs::path folder_;
};

// `packed` selects AddPacked or AddStored, and with it the flag and the stored size expected in
// the index.
struct Member {
  std::string name;
  Bytes data;
  bool packed;
};

TEST_F(RlzWriterTest, WritesEveryFieldAsTheReaderExpects) {
  std::string path = Path("grpack.mlz");
  Bytes script(3000);
  // Repeats a ten-character phrase, leaving out its closing zero, so the packer has long matches
  // to find.
  for (size_t i = 0; i < script.size(); ++i) script[i] = static_cast<BYTE>("msg wait\r\n"[i % 10]);
  const std::vector<Member> members = {
      {"chip.rbp", Bytes(500, 0x11), true},
      {"AdvData\\GRP\\bg01.rbp", {1, 2, 3, 4, 5}, false},
      {"AdvData\\mes\\start.mes", script, true},
      {"empty.MAP", {}, true},
  };
  CRlzWriter writer;
  ASSERT_TRUE(writer.Create(Wide(path).c_str(), static_cast<DWORD>(members.size())));
  for (const Member& m : members) {
    ASSERT_TRUE(m.packed ? writer.AddPacked(m.name.c_str(), m.data.data(), m.data.size())
                         : writer.AddStored(m.name.c_str(), m.data.data(), m.data.size()));
  }
  ASSERT_TRUE(writer.Finish());
  // Once Finish has succeeded, the temporary file is gone and only the archive is left.
  EXPECT_FALSE(fs::exists(ConvTemporaryOf(path)));

  Bytes file = ReadAll(path);
  ASSERT_GE(file.size(), 16u + 84u * members.size());
  EXPECT_EQ(0, std::memcmp(file.data(), "RLZ2", 4));
  EXPECT_EQ(le::Read32(&file[4]), members.size());
  // The header records the length of the whole file, so this also catches missing or surplus bytes
  // at the end.
  EXPECT_EQ(le::Read32(&file[8]), file.size());
  EXPECT_EQ(le::Read32(&file[12]), 0u);
  uint32_t expectedOffset = 0;
  // Data begins right after the 16-byte header and one 84-byte entry per member, at byte 352 for
  // these four.
  size_t dataStart = 16 + 84 * members.size();
  for (size_t i = 0; i < members.size(); ++i) {
    SCOPED_TRACE(members[i].name);
    const BYTE* e = &file[16 + 84 * i];
    EXPECT_STREQ(reinterpret_cast<const char*>(e), members[i].name.c_str());
    // The rest of the 64-byte name field has to be zero, not whatever the buffer held before.
    for (size_t k = members[i].name.size(); k < 64; ++k) EXPECT_EQ(e[k], 0) << "name byte " << k;
    uint32_t stored = le::Read32(e + 64);
    EXPECT_EQ(le::Read32(e + 68), members[i].data.size());
    EXPECT_EQ(le::Read32(e + 72), members[i].packed ? 1u : 0u);
    // Offsets count from the start of the data area, not of the file, and members follow one
    // another without gaps: a member after one of 5 stored bytes has an offset 5 higher.
    EXPECT_EQ(le::Read32(e + 76), expectedOffset);
    EXPECT_EQ(le::Read32(e + 80), 0u);
    // Packed data is compared with a separate run of the encoder, so the test relies on LzssEncode
    // giving the same bytes for the same input.
    Bytes expectedStored = members[i].packed
                               ? LzssEncode(members[i].data.data(), members[i].data.size())
                               : members[i].data;
    ASSERT_EQ(stored, expectedStored.size());
    ASSERT_LE(dataStart + expectedOffset + stored, file.size());
    EXPECT_TRUE(std::equal(expectedStored.begin(), expectedStored.end(),
                           file.begin() + static_cast<ptrdiff_t>(dataStart + expectedOffset)));
    expectedOffset += stored;
  }
  EXPECT_EQ(dataStart + expectedOffset, file.size());

  // And the player's reader finds every non-empty member, by name in any ASCII case.
  CArchiveReader reader;
  for (const Member& m : members) {
    // Empty members are left out of the look-up; their index entries were checked above.
    if (m.data.empty()) continue;
    std::string upper = m.name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    uint32_t size = 0;
    uint8_t* block = reader.Load(path.c_str(), upper.c_str(), &size);
    ASSERT_NE(block, nullptr) << m.name;
    EXPECT_EQ(Bytes(block, block + size), m.data);
    // Load hands over a block that the caller frees.
    LocalFree(block);
  }
}

TEST_F(RlzWriterTest, RandomArchivesRoundTripThroughTheReader) {
  // A fixed seed makes a failing round repeatable.
  std::mt19937 rng(99);
  for (int round = 0; round < 4; ++round) {
    // Each round writes over the archive of the round before, so replacing an existing file is
    // tested too. The round number in the member names keeps one round's members from being
    // mistaken for another's.
    std::string path = Path("voice.mlz");
    size_t count = 1 + rng() % 12;
    std::vector<Member> members;
    for (size_t i = 0; i < count; ++i) {
      Member m;
      m.name = "VOICE\\v" + std::to_string(round) + "_" + std::to_string(i) + ".ogg";
      m.data.resize(rng() % 9000);
      BYTE level = static_cast<BYTE>(rng());
      // About three bytes in four share one value and the rest are random, which gives the packer
      // both runs and literals.
      for (BYTE& b : m.data) b = rng() % 4 == 0 ? static_cast<BYTE>(rng()) : level;
      m.packed = rng() % 2 == 0;
      members.push_back(m);
    }
    CRlzWriter writer;
    ASSERT_TRUE(writer.Create(Wide(path).c_str(), static_cast<DWORD>(count)));
    for (const Member& m : members) {
      ASSERT_TRUE(m.packed ? writer.AddPacked(m.name.c_str(), m.data.data(), m.data.size())
                           : writer.AddStored(m.name.c_str(), m.data.data(), m.data.size()));
    }
    ASSERT_TRUE(writer.Finish());
    // A new reader for each round, because the same path now holds a different archive.
    CArchiveReader reader;
    for (const Member& m : members) {
      if (m.data.empty()) continue;
      uint32_t size = 0;
      uint8_t* block = reader.Load(path.c_str(), m.name.c_str(), &size);
      ASSERT_NE(block, nullptr) << m.name;
      EXPECT_EQ(Bytes(block, block + size), m.data) << m.name;
      LocalFree(block);
    }
  }
}

// The converter refuses a member whose folded name equals an earlier one's, because the
// player's look-up would find the earlier one: the two must agree name for name.
TEST_F(RlzWriterTest, TheClashFoldAndThePlayersLookUpAgree) {
  const struct {
    const char* stored;
    const char* asked;
    bool same;
  } cases[] = {
      {"AdvData\\GRP\\bg01.rbp", "ADVDATA\\grp\\BG01.RBP", true},
      {"chip.rbp", "CHIP.rbp", true},
      {"VOICE\\hxe\\v0001.mp3", "VOICE\\hxe\\v0001.mp3", true},
      {"abc.rbp", "abcd.rbp", false},
      {"abcd.rbp", "abc.rbp", false},
      // Separators are not folded: '\\' and '/' are different names.
      {"AdvData\\GRP\\a.rbp", "AdvData/GRP/a.rbp", false},
      // Shift-JIS second bytes that look like letters are kept: ア and ヂ (0x83 0x41, 0x83 0x61),
      // セ and ホ (0x83 0x5A, 0x83 0x7A).
      {"\x83\x41.rbp", "\x83\x61.rbp", false},
      {"\x83\x5A.rbp", "\x83\x7A.rbp", false},
      {"x\x83\x41y.rbp", "X\x83\x41Y.RBP", true},
      // 表紙: the second byte of 表 (0x95 0x5C) is a backslash, never a separator.
      {"\x95\x5C\x8E\x86.rbp", "\x95\x5C\x8E\x86.RBP", true},
      {"\x95\x5C.rbp", "\x95/.rbp", false},
      // Full-width A and a, and half-width katakana: no folding outside ASCII.
      {"\x82\x60.rbp", "\x82\x81.rbp", false},
      {"\xB1.rbp", "\xB1.RBP", true},
      // Neighbours of the letters differ by the case bit but are no letters.
      {"@[.rbp", "`{.rbp", false},
      // A lone lead byte at the end stands alone.
      {"a\x82", "A\x82", true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(std::string(c.stored) + " / " + c.asked);
    // The rule is checked from both sides: the fold used to detect clashes, and below it the
    // player's search in a real archive. If only one of them changes, one of the two checks fails.
    EXPECT_EQ(StrFoldNoCase(c.stored) == StrFoldNoCase(c.asked), c.same);
    // Each case gets an archive with a single member, so a hit can come only from the name being
    // tested.
    const std::string path = Path(("names" + std::to_string(i) + ".mlz").c_str());
    CRlzWriter writer;
    const BYTE b = 1;
    ASSERT_TRUE(writer.Create(Wide(path).c_str(), 1) && writer.AddStored(c.stored, &b, 1) &&
                writer.Finish());
    CArchiveReader reader;
    EXPECT_EQ(reader.Contains(path.c_str(), c.asked), c.same);
  }
}

TEST_F(RlzWriterTest, PlaceholderEntriesKeepTheirPlaceInTheIndex) {
  // The voice archive keeps entry i for voice.dat entry i, also when that entry is not a voice.
  std::string path = Path("voice.mlz");
  CRlzWriter writer;
  ASSERT_TRUE(writer.Create(Wide(path).c_str(), 3));
  BYTE voice[4] = {9, 8, 7, 6};
  ASSERT_TRUE(writer.AddStored("VOICE\\a.ogg", voice, 4));
  // An empty name with a null pointer is accepted because the size is 0; a null pointer with a
  // size above 0 is refused, as the next test shows.
  ASSERT_TRUE(writer.AddStored("", nullptr, 0));
  ASSERT_TRUE(writer.AddStored("VOICE\\c.ogg", voice, 4));
  ASSERT_TRUE(writer.Finish());
  Bytes file = ReadAll(path);
  const BYTE* second = &file[16 + 84];
  EXPECT_EQ(second[0], 0);
  EXPECT_EQ(le::Read32(second + 64), 0u);
  EXPECT_EQ(le::Read32(second + 68), 0u);
  // The placeholder adds no data, so its offset and that of the third entry are both 4, the end of
  // the first voice.
  EXPECT_EQ(le::Read32(second + 76), 4u);
  EXPECT_EQ(le::Read32(&file[16 + 2 * 84 + 76]), 4u);
  EXPECT_EQ(le::Read32(&file[8]), file.size());
}

TEST_F(RlzWriterTest, FailuresLeaveNoArchiveAndKeepTheOldOne) {
  const std::string path = Path("grpack.mlz");
  ASSERT_TRUE(WriteOldArchive(path));
  Bytes old = ReadAll(path);
  // The name field has 64 bytes including a closing zero, so 63 characters is the longest name
  // that fits.
  std::string name63(63, 'n');
  std::string name64(64, 'n');
  BYTE data[3] = {1, 2, 3};
  struct Case {
    const char* what;
    std::function<bool(CRlzWriter&)> add;
  };
  const Case cases[] = {
      {"name of 64 bytes", [&](CRlzWriter& w) { return w.AddStored(name64.c_str(), data, 3); }},
      {"more members than announced",
       [&](CRlzWriter& w) {
         // Two members are announced below, so the third one is the one refused.
         return w.AddStored("a", data, 3) && w.AddStored("b", data, 3) && w.AddStored("c", data, 3);
       }},
      {"data pointer missing", [&](CRlzWriter& w) { return w.AddStored("a", nullptr, 3); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CRlzWriter writer;
    ASSERT_TRUE(writer.Create(Wide(path).c_str(), 2));
    EXPECT_FALSE(c.add(writer));
    // The first failure sticks: even a valid member is refused afterwards, and Finish must not put
    // a partial archive in place.
    EXPECT_FALSE(writer.AddStored("later", data, 3)) << "a failed archive takes nothing more";
    EXPECT_FALSE(writer.Finish());
    EXPECT_EQ(writer.WriteError(), 0u) << "refused by the archive's limits, not by the storage";
    EXPECT_FALSE(fs::exists(ConvTemporaryOf(path)));
    EXPECT_EQ(ReadAll(path), old);
  }
  {
    // A 63-byte name fits exactly.
    CRlzWriter writer;
    // This archive really replaces the old one, which is why the next block reads the file again
    // before comparing.
    ASSERT_TRUE(writer.Create(Wide(path).c_str(), 1));
    EXPECT_TRUE(writer.AddStored(name63.c_str(), data, 3));
    EXPECT_TRUE(writer.Finish());
  }
  {
    // A writer dropped before Finish leaves the previous archive alone.
    Bytes before = ReadAll(path);
    {
      // The inner braces end the writer's life before the checks, so its clean-up has already run.
      CRlzWriter writer;
      ASSERT_TRUE(writer.Create(Wide(path).c_str(), 1));
      EXPECT_TRUE(writer.AddStored("x", data, 3));
    }
    EXPECT_FALSE(fs::exists(ConvTemporaryOf(path)));
    EXPECT_EQ(ReadAll(path), before);
  }
  // A folder that does not exist cannot take the archive.
  CRlzWriter writer;
  EXPECT_FALSE(writer.Create(Wide(Path("missing/grpack.mlz")).c_str(), 1));
  EXPECT_FALSE(writer.Finish());
}

// A file that may grow no more (a file-size limit, as a full disk would): the member fails, the
// old archive stays, and the cause is kept for the converter's failed-item line.
TEST_F(RlzWriterTest, AWriteRefusedByTheStorageKeepsItsCause) {
  const std::string path = Path("grpack.mlz");
  ASSERT_TRUE(WriteOldArchive(path));
  const Bytes old = ReadAll(path);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default this signal ends the process when a file passes the limit. Ignored, it lets the
  // write fail with an error that the writer can report.
  const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered, since a process may raise it again up to the hard limit. 16
  // KiB leaves room for the header and index but not for the 256 KiB member.
  small.rlim_cur = 16 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const Bytes big(256 * 1024, 7);
  CRlzWriter writer;
  // Results are kept in variables instead of being asserted at once: an ASSERT_ that failed here
  // would leave the test with the limit and the signal setting still changed.
  const bool created = writer.Create(Wide(path).c_str(), 1);
  const bool added = created && writer.AddStored("big.rbp", big.data(), big.size());
  const bool finished = created && writer.Finish();
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, savedSignal);
  ASSERT_TRUE(created);
  EXPECT_FALSE(added);
  EXPECT_FALSE(finished);
  // The system's error for an oversized file arrives as the matching Win32 code, and the failed
  // Finish has not overwritten it.
  EXPECT_EQ(writer.WriteError(), static_cast<DWORD>(ERROR_FILE_TOO_LARGE));
  EXPECT_FALSE(fs::exists(ConvTemporaryOf(path)));
  EXPECT_EQ(ReadAll(path), old);
}

}  // namespace
