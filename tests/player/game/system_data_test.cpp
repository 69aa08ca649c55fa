// The read lists and system.dat: the pool limits, the file's bytes for empty lists, a round trip
// with every pool full, a table of damaged files that restore only their sound parts, and the
// game keeping a damaged file beside as system.dat.bad.
#include "player/game/system_data.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/file_replace.h"
#include "platform/kernel/heap.h"
#include "player/game/game.h"
#include "player/game/read_lists.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks the read lists and the bytes of system.dat at three levels: CReadLists alone,
// BuildSystemData and ParseSystemData on memory buffers, and CGame reading and writing a real file
// in a temporary folder. HandFile writes the format independently of the code under test, and the
// damage cases patch its bytes at fixed offsets. The format is a magic, the variables, then
// pictures, scripts and message records, each list led by its count and its total of bytes.
// Parsing goes in that order, so a damaged list costs itself and what follows it, while the parts
// before it are restored.
void PutU32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A system.dat made by hand: the variables (value i % 1000 - 500 at global i), then the lists.
struct HandFile {
  std::vector<std::string> pictures, scripts;
  // The 64 bytes are a bit set with one bit for each of a script's 512 messages.
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> messages;  // name, 64 bytes

  Bytes Make() const {
    Bytes b = {'Q', 'S', 'S', '0'};
    for (std::uint32_t i = 0; i < kGlobalVariableCount; ++i) {
      // The value repeats every 1000 variables, so a test can work out any of them: global 1001
      // holds 1 - 500 = -499, stored low byte first as 0D FE.
      const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(i % 1000) - 500);
      b.push_back(static_cast<std::uint8_t>(v));
      b.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    for (const auto* list : {&pictures, &scripts}) {
      std::uint32_t total = 0;
      // The total counts each name with its NUL: "ev_room" and "ev_street" give 8 + 10 = 18.
      for (const auto& name : *list) total += static_cast<std::uint32_t>(name.size() + 1);
      PutU32(b, static_cast<std::uint32_t>(list->size()));
      PutU32(b, total);
      for (const auto& name : *list)
        b.insert(b.end(), name.c_str(), name.c_str() + name.size() + 1);
    }
    std::uint32_t total = 0;
    // 65 is the NUL and the 64 bytes of bits, so the record of "sample_01" takes 9 + 65 = 74
    // bytes.
    for (const auto& [name, bits] : messages) total += static_cast<std::uint32_t>(name.size() + 65);
    PutU32(b, static_cast<std::uint32_t>(messages.size()));
    PutU32(b, total);
    for (const auto& [name, bits] : messages) {
      b.insert(b.end(), name.c_str(), name.c_str() + name.size() + 1);
      b.insert(b.end(), bits.begin(), bits.end());
    }
    return b;
  }
};

HandFile SmallFile() {
  HandFile f;
  f.pictures = {"ev_room", "ev_street"};
  f.scripts = {"sample_01"};
  std::vector<std::uint8_t> bits(64, 0);
  // Message n is bit n % 8 of byte n / 8, counted from the lowest bit: 0x05 sets bits 0 and 2 of
  // byte 0, and 511 is bit 7 of byte 63.
  bits[0] = 0x05;   // messages 0 and 2
  bits[63] = 0x80;  // message 511
  f.messages = {{"sample_01", bits}};
  return f;
}

// Offsets in SmallFile's bytes.
constexpr std::uint32_t kPictures = 105476;
// Each list starts with 8 bytes of count and total, so the total is at the list's offset + 4 and
// the first name at + 8. These offsets hold for SmallFile's names as they are; changing a name
// there means changing them here.
constexpr std::uint32_t kScripts = kPictures + 8 + 8 + 10;  // "ev_room\0ev_street\0"
constexpr std::uint32_t kMessages = kScripts + 8 + 10;      // "sample_01\0"

// Overwrites four bytes in place in the order PutU32 appends them; the buffer must already reach
// past at + 3.
void SetU32(Bytes& b, std::uint32_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::string Numbered(char tag, std::uint32_t i) {
  char text[16];
  std::snprintf(text, sizeof text, "%c%u", tag, i);
  return text;
}

TEST(ReadLists, NamesAreKeptOnceWithAsciiCaseIgnoredAndPerList) {
  auto lists = std::make_unique<CReadLists>();
  EXPECT_EQ(lists->AddName(0, "EV_Room"), 1u);
  // AddName returns 1 when it stores a name and 0 when it stores nothing, whether because the name
  // is listed, the list number is wrong or the pool is full.
  EXPECT_EQ(lists->AddName(0, "ev_room"), 0u);
  EXPECT_EQ(lists->IsNameListed(0, "EV_ROOM"), 1u);
  EXPECT_EQ(lists->IsNameListed(1, "ev_room"), 0u);
  EXPECT_EQ(lists->AddName(1, "ev_room"), 1u);  // the other list keeps its own
  EXPECT_EQ(lists->AddName(2, "x"), 0u);
  // Double-byte characters compare exactly: a trail byte that looks like a letter is not folded.
  EXPECT_EQ(lists->AddName(0, "\x83\x41"), 1u);
  // 0x41 and 0x61 are 'A' and 'a' in ASCII. Here they are the second bytes of two different
  // characters, so folding them would wrongly merge two names.
  EXPECT_EQ(lists->AddName(0, "\x83\x61"), 1u);
}

TEST(ReadLists, PoolLimitsStopRecordingAndMarkReportsNull) {
  auto lists = std::make_unique<CReadLists>();
  for (std::uint32_t i = 0; i < kNameEntryCount; ++i) {
    // The names alternate between the lists because both draw on one pool: together they fill it,
    // and then list 0 takes no more although it holds just half of them.
    ASSERT_EQ(lists->AddName(i % 2, Numbered('n', i).c_str()), 1u) << i;
  }
  EXPECT_EQ(lists->AddName(0, "one more"), 0u);
  EXPECT_EQ(lists->IsNameListed(1, "n4095"), 1u);

  CReadFlags* first = lists->MarkMessageRead("s0", 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(lists->MarkMessageRead("s0", 512), nullptr);
  // 512 % 512 is 0, so without a range check the query would read the bit of message 0, which is
  // set.
  EXPECT_EQ(lists->IsMessageRead("s0", 512), 0u) << "bit 0 is set, 512 is no message";
  EXPECT_EQ(lists->IsMessageRead("S0", 0), 1u);
  // Starts at 1 because "s0" already holds the first record.
  for (std::uint32_t i = 1; i < kReadFlagsCount; ++i) {
    ASSERT_NE(lists->MarkMessageRead(Numbered('s', i).c_str(), i % 512), nullptr) << i;
  }
  EXPECT_EQ(lists->MarkMessageRead("s1024", 1), nullptr);
  EXPECT_EQ(lists->IsMessageRead("s1024", 1), 0u);
  // A full pool refuses new scripts, but a script that has a record can still be marked, and both
  // calls return that same record.
  EXPECT_EQ(lists->MarkMessageRead("s7", 511), lists->MarkMessageRead("s7", 0));
  EXPECT_EQ(lists->IsMessageRead("s7", 511), 1u);
  // Message 510 shares its byte with 511, so this shows that marking one bit leaves its neighbour
  // alone.
  EXPECT_EQ(lists->IsMessageRead("s7", 510), 0u);
}

TEST(SystemData, EmptyListsStillCarryTheirCountsAndTotals) {
  auto lists = std::make_unique<CReadLists>();
  std::vector<std::int16_t> globals(kGlobalVariableCount, 0);
  globals[0] = -2;
  globals[kGlobalVariableCount - 1] = 0x1234;
  std::uint32_t size = 0;
  std::uint8_t* file = BuildSystemData(globals.data(), *lists, &size);
  ASSERT_NE(file, nullptr);
  Bytes expected = {'Q', 'S', 'S', '0', 0xFE, 0xFF};
  // Six bytes are in place: the magic and the first variable, -2 as FE FF. The last variable
  // starts at 105474 and ends at 105476, where the lists begin.
  expected.resize(105474, 0);
  expected.push_back(0x34);
  expected.push_back(0x12);
  // Three lists of 8 bytes each: a count and a total, both zero, are written even for an empty
  // list.
  expected.resize(105476 + 24, 0);
  EXPECT_EQ(Bytes(file, file + size), expected);
  // BuildSystemData hands its buffer to the caller, who has to release it with LocalFree.
  LocalFree(file);
}

TEST(SystemData, HandMadeFileRestoresVariablesNamesAndBitSets) {
  const Bytes bytes = SmallFile().Make();
  auto lists = std::make_unique<CReadLists>();
  std::vector<std::int16_t> globals(kGlobalVariableCount, 0);
  ASSERT_EQ(ParseSystemData(bytes.data(), static_cast<std::uint32_t>(bytes.size()), globals.data(),
                            lists.get()),
            SystemDataFailure::kNone);
  EXPECT_EQ(globals[1001], 1 - 500);
  EXPECT_EQ(lists->IsNameListed(0, "ev_street"), 1u);
  EXPECT_EQ(lists->IsNameListed(1, "sample_01"), 1u);
  EXPECT_EQ(lists->IsNameListed(0, "sample_01"), 0u);
  EXPECT_EQ(lists->IsMessageRead("sample_01", 0), 1u);
  EXPECT_EQ(lists->IsMessageRead("sample_01", 1), 0u);
  EXPECT_EQ(lists->IsMessageRead("sample_01", 2), 1u);
  EXPECT_EQ(lists->IsMessageRead("sample_01", 511), 1u);
}

TEST(SystemData, FullPoolsRoundTripByteForByte) {
  // The fixed seed gives the same marks and variables on each run, so a failure can be repeated.
  std::mt19937 random(11);
  auto lists = std::make_unique<CReadLists>();
  // Longest names kept, with double-byte characters, spread over both lists.
  auto name = [](char tag, std::uint32_t i) {
    char text[64];
    // snprintf cuts the text to 63 characters and the NUL, the longest name the lists keep. The
    // number stands in front, so the names stay distinct after the cut.
    std::snprintf(text, sizeof text, "%c%u\x83\x7E%s", tag, i, std::string(63, 'z').c_str());
    return std::string(text);
  };
  for (std::uint32_t i = 0; i < kNameEntryCount; ++i) {
    ASSERT_EQ(lists->AddName(i < 1000 ? 0 : 1, name('p', i).c_str()), 1u);
  }
  for (std::uint32_t i = 0; i < kReadFlagsCount; ++i) {
    for (int k = 0; k < 20; ++k) {
      // The same message may be drawn twice for a script; marking it again still returns the
      // record.
      ASSERT_NE(lists->MarkMessageRead(name('s', i).c_str(), random() % 512), nullptr);
    }
  }
  std::vector<std::int16_t> globals(kGlobalVariableCount);
  for (auto& v : globals) v = static_cast<std::int16_t>(random());
  std::uint32_t size = 0;
  std::uint8_t* file = BuildSystemData(globals.data(), *lists, &size);
  ASSERT_NE(file, nullptr);
  // With both pools full and each name at its longest, the file must come to exactly the stated
  // maximum.
  EXPECT_EQ(size, SystemDataMaxSize());

  auto restored = std::make_unique<CReadLists>();
  std::vector<std::int16_t> restoredGlobals(kGlobalVariableCount, 0);
  ASSERT_EQ(ParseSystemData(file, size, restoredGlobals.data(), restored.get()),
            SystemDataFailure::kNone);
  EXPECT_EQ(restoredGlobals, globals);
  EXPECT_EQ(restored->ListLength(0), 1000u);
  EXPECT_EQ(restored->ListLength(1), kNameEntryCount - 1000);
  EXPECT_EQ(restored->FlagsCount(), kReadFlagsCount);
  std::uint32_t again = 0;
  std::uint8_t* second = BuildSystemData(restoredGlobals.data(), *restored, &again);
  ASSERT_NE(second, nullptr);
  // Comparing bytes and not just contents also shows that the order of names and records survives
  // the round trip.
  EXPECT_EQ(Bytes(second, second + again), Bytes(file, file + size));
  LocalFree(file);
  LocalFree(second);
}

TEST(SystemData, DamagedFilesRestoreOnlyTheirSoundParts) {
  // The order matters: the checks below use >=, so each value must come after those for the parts
  // read before it.
  enum Restored { kUpToNothing, kUpToVariables, kUpToPictures, kUpToScripts, kUpToAll };
  struct Case {
    const char* name;
    // A plain function pointer, so the damage lambdas cannot capture anything.
    void (*damage)(Bytes&);
    SystemDataFailure expected;
    Restored restored;
  };
  // The totals decide most rows. Two picture names fill 18 bytes: a count of 3 finds nothing left
  // for the third, and a count of 1 leaves 10 bytes over, both a mismatch. The script name fills
  // 10: a total of 9 cuts off its NUL, and 11 leaves a byte over. A count of 5000 is reported as a
  // pool overflow although it disagrees with the total as well. Bytes after the last list are a
  // failure too, but by then each part has been restored.
  const Case cases[] = {
      {"empty", [](Bytes& b) { b.clear(); }, SystemDataFailure::kShort, kUpToNothing},
      {"bad magic", [](Bytes& b) { b[3] = '1'; }, SystemDataFailure::kBadMagic, kUpToNothing},
      {"cut inside the variables", [](Bytes& b) { b.resize(50000); }, SystemDataFailure::kShort,
       kUpToNothing},
      {"cut before the picture count", [](Bytes& b) { b.resize(kPictures + 6); },
       SystemDataFailure::kCountPastEnd, kUpToVariables},
      {"picture total past the end", [](Bytes& b) { SetU32(b, kPictures + 4, 0x7FFFFFFF); },
       SystemDataFailure::kCountPastEnd, kUpToVariables},
      {"picture count above the total", [](Bytes& b) { SetU32(b, kPictures, 3); },
       SystemDataFailure::kTotalMismatch, kUpToVariables},
      {"picture count below the total", [](Bytes& b) { SetU32(b, kPictures, 1); },
       SystemDataFailure::kTotalMismatch, kUpToVariables},
      {"picture count past the pool", [](Bytes& b) { SetU32(b, kPictures, 5000); },
       SystemDataFailure::kPoolOverflow, kUpToVariables},
      {"last picture without NUL", [](Bytes& b) { b[kScripts - 1] = 'x'; },
       SystemDataFailure::kUnterminatedName, kUpToVariables},
      {"script total one short", [](Bytes& b) { SetU32(b, kScripts + 4, 9); },
       SystemDataFailure::kUnterminatedName, kUpToPictures},
      {"script total one long", [](Bytes& b) { SetU32(b, kScripts + 4, 11); },
       SystemDataFailure::kTotalMismatch, kUpToPictures},
      {"record bit set cut", [](Bytes& b) { b.resize(b.size() - 1); },
       SystemDataFailure::kCountPastEnd, kUpToScripts},
      {"record total too small for its bits", [](Bytes& b) { SetU32(b, kMessages + 4, 60); },
       SystemDataFailure::kTotalMismatch, kUpToScripts},
      {"records past the pool", [](Bytes& b) { SetU32(b, kMessages, 1025); },
       SystemDataFailure::kPoolOverflow, kUpToScripts},
      {"record count zero with bytes", [](Bytes& b) { SetU32(b, kMessages, 0); },
       SystemDataFailure::kTotalMismatch, kUpToScripts},
      {"bytes after the last list", [](Bytes& b) { b.push_back(0); },
       SystemDataFailure::kTrailingBytes, kUpToAll},
  };
  for (const Case& c : cases) {
    Bytes bytes = SmallFile().Make();
    c.damage(bytes);
    auto lists = std::make_unique<CReadLists>();
    // Parsing has to clear the lists even when it fails at the first byte, so this name must be
    // gone in each case.
    lists->AddName(0, "from before");
    // 77 is not the value the file holds at 1001, so it shows whether the variables were left
    // untouched.
    std::vector<std::int16_t> globals(kGlobalVariableCount, 77);
    EXPECT_EQ(ParseSystemData(bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                              globals.data(), lists.get()),
              c.expected)
        << c.name;
    EXPECT_EQ(lists->IsNameListed(0, "from before"), 0u) << c.name;
    EXPECT_EQ(globals[1001], c.restored >= kUpToVariables ? 1 - 500 : 77) << c.name;
    // A list is taken over whole or not at all: when the last picture lacks its NUL the count is
    // 0, not 1, although the first name was sound.
    EXPECT_EQ(lists->ListLength(0), c.restored >= kUpToPictures ? 2u : 0u) << c.name;
    EXPECT_EQ(lists->ListLength(1), c.restored >= kUpToScripts ? 1u : 0u) << c.name;
    EXPECT_EQ(lists->FlagsCount(), c.restored >= kUpToAll ? 1u : 0u) << c.name;
  }
}

TEST(SystemData, NameLongerThanTheListsKeepIsDamage) {
  HandFile f = SmallFile();
  // One character more than the 63 that are kept. It is reported as damage and not shortened,
  // since a shortened name could match another script.
  f.scripts = {std::string(64, 'a')};
  const Bytes bytes = f.Make();
  auto lists = std::make_unique<CReadLists>();
  std::vector<std::int16_t> globals(kGlobalVariableCount, 0);
  EXPECT_EQ(ParseSystemData(bytes.data(), static_cast<std::uint32_t>(bytes.size()), globals.data(),
                            lists.get()),
            SystemDataFailure::kNameTooLong);
  EXPECT_EQ(lists->ListLength(0), 2u);
  EXPECT_EQ(lists->ListLength(1), 0u);
}

}  // namespace

namespace {

// The process id keeps runs side by side out of each other's folders, and remove_all clears what
// an earlier run with the same id may have left.
std::filesystem::path Folder(const std::string& name) {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("kestrel-sysdat-" + std::to_string(getpid()) + "-" + name);
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A file that is missing or cannot be opened comes back as an empty vector, not as an error.
Bytes ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::unique_ptr<CGame> GameIn(const std::filesystem::path& folder) {
  auto game = std::make_unique<CGame>();
  // The folder is stored with backslashes and a trailing separator, the form this helper gives the
  // game's saveFolder.
  std::string text = folder.string() + "/";
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  std::strcpy(game->saveFolder, text.c_str());
  return game;
}

TEST(SystemDataFile, TheDamagedCopyIsWrittenWholeOrNotAtAll) {
  const auto folder = Folder("damaged-copy");
  Bytes damaged = SmallFile().Make();
  SetU32(damaged, kScripts + 4, 11);
  WriteBytes(folder / "system.dat", damaged);
  const Bytes older(100, 0x42);  // the copy of an earlier damage
  WriteBytes(folder / "system.dat.bad", older);

  // Writes past 50000 bytes fail, as on a full card, through the real host write: the copy cannot
  // be made, and the earlier copy stays as it was instead of being half overwritten.
  auto game = GameIn(folder);
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit small = before;
  // Just the soft limit is lowered; the hard limit stays, so the process may raise the soft one
  // again afterwards.
  small.rlim_cur = 50000;
  // By default SIGXFSZ ends the process when a write passes the limit. Ignored, the write fails
  // with an error instead, which is the case to be tested.
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The copy has to be larger than the limit, or the write would succeed and the test would prove
  // nothing. The limit does not affect reading.
  ASSERT_GT(damaged.size(), 50000u);
  const std::uint32_t read = game->ReadSystemData();
  // Restored before the checks, so that neither later writes nor the other tests run under the
  // limit. The limit goes first, while the signal is still ignored.
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previous);

  EXPECT_EQ(read, 0u);
  EXPECT_EQ(ReadBytes(folder / "system.dat.bad"), older);
  // The unfinished temporary file of the failed copy must not be left behind.
  EXPECT_FALSE(
      std::filesystem::exists(folder / (std::string("system.dat.bad") + kFileReplaceSuffix)));
  EXPECT_EQ(ReadBytes(folder / "system.dat"), damaged);
  // With no copy kept the damaged file is the only one: the run's progress never replaces it.
  game->AddNameToList(1, "later");
  EXPECT_EQ(game->WriteSystemData(), 0u);
  EXPECT_EQ(ReadBytes(folder / "system.dat"), damaged);
}

TEST(SystemDataFile, DamagedFileIsKeptBesideAndTheNextWriteLeavesTheCopy) {
  const auto folder = Folder("damaged");
  Bytes damaged = SmallFile().Make();
  SetU32(damaged, kScripts + 4, 11);  // the scripts' total disagrees with their names
  WriteBytes(folder / "system.dat", damaged);

  auto game = GameIn(folder);
  // The return value is 0 for a damaged file even though the variables and pictures before the
  // damage were restored; lastSystemDataFailure tells the cause.
  EXPECT_EQ(game->ReadSystemData(), 0u);
  EXPECT_EQ(game->lastSystemDataFailure, SystemDataFailure::kTotalMismatch);
  // The globals follow the game variables in the numbering, so global 1001 of the file is variable
  // kGameVariableCount + 1001.
  EXPECT_EQ(game->GetVariable(kGameVariableCount + 1001), 1 - 500);
  EXPECT_EQ(game->IsNameInList(0, "ev_room"), 1u);
  EXPECT_EQ(game->IsNameInList(1, "sample_01"), 0u);
  EXPECT_EQ(ReadBytes(folder / "system.dat.bad"), damaged);

  game->AddNameToList(1, "later");
  // With the damaged bytes kept in system.dat.bad, the file may be replaced; in the test above,
  // where that copy failed, the same call returned 0.
  ASSERT_EQ(game->WriteSystemData(), 1u);
  EXPECT_EQ(ReadBytes(folder / "system.dat.bad"), damaged);
  EXPECT_FALSE(std::filesystem::exists(folder / (std::string("system.dat") + kFileReplaceSuffix)));

  auto next = GameIn(folder);
  EXPECT_EQ(next->ReadSystemData(), 1u);
  // This name came from the damaged file and "later" from the run, so the new file joins what
  // could be restored with the new progress.
  EXPECT_EQ(next->IsNameInList(0, "ev_street"), 1u);
  EXPECT_EQ(next->IsNameInList(1, "later"), 1u);
  EXPECT_EQ(next->GetVariable(kGameVariableCount + 1001), 1 - 500);
  std::filesystem::remove_all(folder);
}

TEST(SystemDataFile, MissingFileRestoresNothingAndLeavesNoCopy) {
  const auto folder = Folder("missing");
  auto game = GameIn(folder);
  // A value set beforehand shows that a missing file leaves the variables as they are instead of
  // zeroing them.
  game->variables[kGameVariableCount] = 5;
  EXPECT_EQ(game->ReadSystemData(), 0u);
  EXPECT_EQ(game->lastSystemDataFailure, SystemDataFailure::kMissing);
  EXPECT_EQ(game->GetVariable(kGameVariableCount), 5);
  EXPECT_FALSE(std::filesystem::exists(folder / "system.dat.bad"));
  std::filesystem::remove_all(folder);
}

// Runs `body` in a child process without root's rights (as nobody, when the tests run as root),
// so that a file's mode refuses it as it would any user; the child's exit code.
int AsAnotherUser(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    // The group is changed first, because a process that has given up root can no longer change
    // it. Exit code 100 means the rights could not be dropped.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
    // _exit skips the exit handlers and buffered output the child inherited from the test program.
    // A failed EXPECT in the child would not reach the parent either, so the body reports through
    // its return value.
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child killed by a signal gives 128 plus the signal number, so a crash is never mistaken for
  // the 0 of success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// system.dat there but not readable by the run (its mode, as another user's file): the game
// starts without its progress and never writes over it, at a save or at the end.
TEST(SystemDataFile, AFileThatCannotBeReadIsNeverReplaced) {
  // The first mode lets the owner write but not read, so the file system alone would not stop an
  // overwrite; the second allows neither.
  for (const auto mode : {std::filesystem::perms::owner_write, std::filesystem::perms::none}) {
    SCOPED_TRACE(static_cast<int>(mode));
    const auto folder = Folder("unreadable");
    // Leaves the folder open to the child's user, so files could be created or replaced there and
    // the game itself has to hold back.
    std::filesystem::permissions(folder, std::filesystem::perms::all);
    const Bytes progress = SmallFile().Make();
    WriteBytes(folder / "system.dat", progress);
    // As root the file is given to the user the child becomes, so that the owner bits of the mode
    // apply to it.
    if (geteuid() == 0) ASSERT_EQ(chown((folder / "system.dat").c_str(), 65534, 65534), 0);
    std::filesystem::permissions(folder / "system.dat", mode);
    const int result = AsAnotherUser([&] {
      auto game = GameIn(folder);
      if (game->ReadSystemData() != 0) return 1;
      if (game->lastSystemDataFailure != SystemDataFailure::kUnreadable) return 2;
      if (game->IsNameInList(0, "ev_room") != 0) return 3;
      game->AddNameToList(0, "ev_new");
      // Written twice, because the refusal has to last for the whole run and not just for the
      // first save.
      if (game->WriteSystemData() != 0 || game->WriteSystemData() != 0) return 4;
      return 0;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadBytes(folder / "system.dat"), progress);
    EXPECT_FALSE(std::filesystem::exists(folder / "system.dat.bad"));
    EXPECT_FALSE(
        std::filesystem::exists(folder / (std::string("system.dat") + kFileReplaceSuffix)));
    std::filesystem::remove_all(folder);
  }
}

// A folder in system.dat's place is there and cannot be read either.
TEST(SystemDataFile, AFolderInItsPlaceIsLeftAlone) {
  const auto folder = Folder("folder-in-place");
  std::filesystem::create_directory(folder / "system.dat");
  auto game = GameIn(folder);
  EXPECT_EQ(game->ReadSystemData(), 0u);
  // Reported apart from kMissing: something stands at that path, so the write below has to be
  // refused.
  EXPECT_EQ(game->lastSystemDataFailure, SystemDataFailure::kUnreadable);
  EXPECT_EQ(game->WriteSystemData(), 0u);
  EXPECT_TRUE(std::filesystem::is_directory(folder / "system.dat"));
  EXPECT_FALSE(std::filesystem::exists(folder / "system.dat.bad"));
  std::filesystem::remove_all(folder);
}

}  // namespace
