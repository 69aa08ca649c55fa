// What the tests of the archive reader share: an archive laid out as the format says (tests damage
// it afterwards) and a folder of their own for each test, where they write the archives.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace archive_test {

using Bytes = std::vector<std::uint8_t>;

struct Member {
  std::string name;
  Bytes stored;
  std::uint32_t unpackedSize;
  std::uint32_t method;
};

inline Member Stored(std::string name, Bytes data) {
  const auto size = static_cast<std::uint32_t>(data.size());
  return {std::move(name), std::move(data), size, 0};
}

inline void PutU32(Bytes* b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The members one after the other behind a 16-byte header and an 84-byte entry each.
inline Bytes BuildArchive(const std::vector<Member>& members, const char* magic = "RLZ2") {
  const std::size_t indexSize = 16 + 84 * members.size();
  Bytes out(indexSize, 0);
  std::memcpy(out.data(), magic, 4);
  PutU32(&out, 4, static_cast<std::uint32_t>(members.size()));
  std::uint32_t offset = 0;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const std::size_t e = 16 + 84 * i;
    std::memcpy(&out[e], members[i].name.data(), std::min<std::size_t>(members[i].name.size(), 64));
    PutU32(&out, e + 64, static_cast<std::uint32_t>(members[i].stored.size()));
    PutU32(&out, e + 68, members[i].unpackedSize);
    PutU32(&out, e + 72, members[i].method);
    PutU32(&out, e + 76, offset);
    offset += static_cast<std::uint32_t>(members[i].stored.size());
  }
  for (const Member& m : members) out.insert(out.end(), m.stored.begin(), m.stored.end());
  PutU32(&out, 8, static_cast<std::uint32_t>(out.size()));
  return out;
}

// Each test's folder is named `prefix`, the process and the test, so that tests run at once
// never meet.
class ArchiveFolderTest : public ::testing::Test {
 protected:
  explicit ArchiveFolderTest(std::string prefix) : prefix_(std::move(prefix)) {}

  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           (prefix_ + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Writes `bytes` as the file `name` of the test's folder; its path.
  std::string Write(const std::string& name, const Bytes& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  std::filesystem::path dir_;

 private:
  std::string prefix_;
};

}  // namespace archive_test
