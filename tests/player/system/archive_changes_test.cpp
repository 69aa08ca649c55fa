// Archives that are no file (a folder, a FIFO, a device) and archives cut short while the game
// runs: each is named for what it is, nothing blocks, and a member whose read comes back short
// is lost like a damaged one, never read past the file's end.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/ce/device/device.h"
#include "platform/kernel/heap.h"
#include "player/system/archive_reader.h"
#include "tests/player/system/archive_test_support.h"

namespace {

namespace fs = std::filesystem;
using archive_test::Bytes;

// An archive of `count` stored members of `size` bytes each, named "VOICE\<n>", member n's
// bytes all n.
Bytes Archive(std::uint32_t count, std::uint32_t size) {
  std::vector<archive_test::Member> members;
  for (std::uint32_t i = 0; i < count; ++i) {
    members.push_back(archive_test::Stored("VOICE\\" + std::to_string(i),
                                           Bytes(size, static_cast<std::uint8_t>(i))));
  }
  return archive_test::BuildArchive(members);
}

class ArchiveChangesTest : public archive_test::ArchiveFolderTest {
 protected:
  ArchiveChangesTest() : ArchiveFolderTest("kestrel_rlz_changes_") {}
  void SetUp() override {
    ArchiveFolderTest::SetUp();
    HostDeviceRecordsRef().reports.clear();
  }

  // Loads a member; its bytes, or an empty vector when the load failed.
  static Bytes Load(CArchiveReader* reader, const std::string& path, const std::string& name) {
    std::uint32_t size = 0;
    std::uint8_t* block = reader->Load(path.c_str(), name.c_str(), &size);
    if (block == nullptr) return {};
    Bytes bytes(block, block + size);
    LocalFree(block);
    return bytes;
  }
};

// What stands in the archive's place is named in the words of the file errors, once, and
// nothing is opened that could wait for a writer.
TEST_F(ArchiveChangesTest, AnArchiveThatIsNoFileIsNamedForWhatItIs) {
  struct Case {
    const char* what;
    std::function<bool(const std::string&)> make;
    const char* cause;
  };
  const char* const kSpecial = "a device, pipe or socket stands where a file must be";
  const Case cases[] = {
      {"a FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0666) == 0; }, kSpecial},
      {"a link to a device",
       [](const std::string& p) { return symlink("/dev/zero", p.c_str()) == 0; }, kSpecial},
      {"a socket",
       [](const std::string& p) {
         const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         if (listener < 0 || p.size() >= sizeof address.sun_path) return false;
         std::memcpy(address.sun_path, p.c_str(), p.size() + 1);
         const bool bound =
             bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
         close(listener);
         return bound;
       },
       kSpecial},
      {"a folder", [](const std::string& p) { return fs::create_directory(p); },
       "a folder stands where a file must be"},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostDeviceRecordsRef().reports.clear();
    const std::string path = (dir_ / ("v" + std::to_string(++number) + ".mlz")).string();
    ASSERT_TRUE(c.make(path));
    CArchiveReader reader;
    reader.ReportDamageAs("voices are silent", "voices are silent");
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(Load(&reader, path, "VOICE\\1").empty());
    EXPECT_FALSE(reader.Contains(path.c_str(), "VOICE\\1"));
    const std::vector<std::string> reports = HostDeviceRecordsRef().reports;
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], path + " cannot be read: " + c.cause + "; voices are silent");
  }
}

// The archive is cut short after its index was read: the member past the new end fails to load
// (no bytes of another member, no stale bytes), the next load reads the index again and names the
// archive as cut short, and the members still inside load as before.
TEST_F(ArchiveChangesTest, AMemberLostToACutAfterTheIndexWasReadFailsAndTheArchiveIsNamed) {
  const Bytes whole = Archive(10, 100);  // 856 bytes of index, 1,856 in all
  const std::string path = Write("voice.mlz", whole);
  CArchiveReader reader;
  reader.ReportDamageAs("voices are silent", "voices are silent");
  EXPECT_EQ(Load(&reader, path, "VOICE\\9"), Bytes(100, 9));
  ASSERT_EQ(truncate(path.c_str(), 856 + 450), 0);
  EXPECT_TRUE(Load(&reader, path, "VOICE\\9").empty());
  EXPECT_TRUE(HostDeviceRecordsRef().reports.empty());   // the cached index did not know yet
  EXPECT_TRUE(Load(&reader, path, "VOICE\\4").empty());  // cut in its middle
  EXPECT_EQ(Load(&reader, path, "VOICE\\3"), Bytes(100, 3));
  const std::vector<std::string> reports = HostDeviceRecordsRef().reports;
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], path + " is cut short: 1,306 of 1,856 bytes; 6 of 10 voices are silent");
}

}  // namespace
