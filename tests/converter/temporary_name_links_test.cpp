// What stands at a temporary name before a whole file is written through it: a file the program
// writes (a save through FileReplace, a damaged file's copy through FileKeepCopy, an archive of
// the data set through the converter's writer) always goes to a new plain file of its own making,
// never through a link put at that name, into the file it leads to, nor into a FIFO; a folder or
// a FIFO standing at the name itself fails the write, named, and stays.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "common/file_keep_copy.h"
#include "common/file_replace.h"
#include "converter/conv_temporary_files.h"
#include "converter/rlz_writer.h"
#include "platform/kernel/kernel.h"

namespace {

namespace fs = std::filesystem;

const std::string kTheirs = "someone else's file";

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ProgramPath(const fs::path& path) {
  std::string text = path.string();
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

std::u16string Wide(const fs::path& path) {
  const std::string text = path.string();
  return std::u16string(text.begin(), text.end());
}

mode_t Kind(const fs::path& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

// A program's write of a whole file: true when it says it wrote `real`.
struct Writer {
  const char* name;
  const char* suffix;     // of its temporary name
  bool throughUserLinks;  // a user's link at the real name is written through and stays
  std::function<bool(const fs::path& real)> write;
};

const std::string kSave = "the new save";

const Writer kWriters[] = {
    {"FileReplace", kFileReplaceSuffix, true,
     [](const fs::path& real) {
       return FileReplace(ProgramPath(real).c_str(), kSave.data(),
                          static_cast<std::uint32_t>(kSave.size())) == 1;
     }},
    {"FileKeepCopy", kFileReplaceSuffix, false,
     [](const fs::path& real) {
       return FileKeepCopy(ProgramPath(real).c_str(), kSave.data(),
                           static_cast<std::uint32_t>(kSave.size()), nullptr) == ProgramPath(real);
     }},
    {"the converter's archive writer", kConvTemporarySuffix, true,
     [](const fs::path& real) {
       CRlzWriter writer;
       return writer.Create(Wide(real).c_str(), 1) &&
              writer.AddStored("a.rbp", reinterpret_cast<const BYTE*>(kSave.data()),
                               kSave.size()) &&
              writer.Finish();
     }},
};

class TemporaryNameLinks : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kestrel-tmpname-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(root_); }

  // Fresh folders: `saves` where the program writes, `elsewhere` someone else's.
  void Fresh() {
    fs::remove_all(saves());
    fs::remove_all(elsewhere());
    fs::create_directories(saves());
    fs::create_directories(elsewhere());
  }
  fs::path saves() const { return root_ / "saves"; }
  fs::path elsewhere() const { return root_ / "elsewhere"; }

  fs::path root_;
};

// What is put at the temporary name, and the check that what it leads to was left alone.
struct Planted {
  const char* what;
  std::function<void(const fs::path& temporary, const fs::path& elsewhere)> plant;
  std::function<void(const fs::path& elsewhere)> untouched;
};

TEST_F(TemporaryNameLinks, ALinkAtTheTemporaryNameIsNeverWrittenThrough) {
  // A reader of the FIFO, open all along: a byte written into it would wait there to be read.
  int fifoReader = -1;
  const Planted planted[] = {
      {"a link to a plain file elsewhere",
       [](const fs::path& t, const fs::path& e) {
         Write(e / "theirs.dat", kTheirs);
         fs::create_symlink(e / "theirs.dat", t);
       },
       [](const fs::path& e) {
         EXPECT_EQ(Kind(e / "theirs.dat"), S_IFREG);
         EXPECT_EQ(Read(e / "theirs.dat"), kTheirs);
       }},
      {"a link to a read-only file elsewhere",
       [](const fs::path& t, const fs::path& e) {
         Write(e / "theirs.dat", kTheirs);
         fs::permissions(e / "theirs.dat", fs::perms::owner_read);
         fs::create_symlink(e / "theirs.dat", t);
       },
       [](const fs::path& e) {
         EXPECT_EQ(Read(e / "theirs.dat"), kTheirs);
         EXPECT_EQ(fs::status(e / "theirs.dat").permissions(), fs::perms::owner_read);
       }},
      {"a link that leads nowhere (into a folder that is there)",
       [](const fs::path& t, const fs::path& e) { fs::create_symlink(e / "made.dat", t); },
       [](const fs::path& e) { EXPECT_FALSE(fs::exists(fs::symlink_status(e / "made.dat"))); }},
      {"a relative link to a plain file elsewhere",
       [](const fs::path& t, const fs::path& e) {
         Write(e / "theirs.dat", kTheirs);
         fs::create_symlink(fs::relative(e / "theirs.dat", t.parent_path()), t);
       },
       [](const fs::path& e) { EXPECT_EQ(Read(e / "theirs.dat"), kTheirs); }},
      {"a link to a FIFO elsewhere",
       [&fifoReader](const fs::path& t, const fs::path& e) {
         ASSERT_EQ(mkfifo((e / "pipe").c_str(), 0666), 0);
         fifoReader = open((e / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
         ASSERT_GE(fifoReader, 0);
         fs::create_symlink(e / "pipe", t);
       },
       [&fifoReader](const fs::path& e) {
         EXPECT_EQ(Kind(e / "pipe"), S_IFIFO);
         char byte = 0;
         EXPECT_LE(read(fifoReader, &byte, 1), 0) << "something was written into the FIFO";
         close(fifoReader);
         fifoReader = -1;
       }},
      {"a link to a folder elsewhere",
       [](const fs::path& t, const fs::path& e) {
         fs::create_directory(e / "folder");
         fs::create_symlink(e / "folder", t);
       },
       [](const fs::path& e) { EXPECT_TRUE(fs::is_empty(e / "folder")); }},
      {"a second name (hard link) of a file elsewhere",
       [](const fs::path& t, const fs::path& e) {
         Write(e / "theirs.dat", kTheirs);
         fs::create_hard_link(e / "theirs.dat", t);
       },
       [](const fs::path& e) { EXPECT_EQ(Read(e / "theirs.dat"), kTheirs); }},
  };
  for (const Writer& writer : kWriters) {
    // What the writer puts there when nothing is in its way.
    Fresh();
    ASSERT_TRUE(writer.write(saves() / "reference.dat")) << writer.name;
    const std::string expected = Read(saves() / "reference.dat");
    for (const bool userLink : {false, true}) {
      if (userLink && !writer.throughUserLinks) continue;
      for (const Planted& p : planted) {
        SCOPED_TRACE(std::string(writer.name) + ", " + p.what +
                     (userLink ? ", the real name a user's link to his file" : ""));
        Fresh();
        const fs::path real = saves() / "system.dat";
        // A user's link keeps his file in a folder of his own; the temporary file lies beside it.
        const fs::path file = userLink ? root_ / "kept" / "progress.dat" : real;
        if (userLink) {
          fs::remove_all(root_ / "kept");
          fs::create_directories(root_ / "kept");
          Write(file, "the old progress");
          fs::create_symlink(file, real);
        }
        const fs::path temporary = file.string() + writer.suffix;
        p.plant(temporary, elsewhere());
        ASSERT_TRUE(fs::is_symlink(temporary) || fs::is_regular_file(temporary));

        EXPECT_TRUE(writer.write(real));
        p.untouched(elsewhere());
        EXPECT_EQ(Kind(file), S_IFREG);
        EXPECT_EQ(Read(file), expected);
        if (userLink) EXPECT_EQ(fs::read_symlink(real), file);
        EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
      }
    }
  }
}

// A folder or a FIFO at the temporary name is nothing a write left: the write fails at once
// (never waiting on the FIFO), says what stands there, and leaves it and the old file alone.
TEST_F(TemporaryNameLinks, AFolderOrFifoAtTheTemporaryNameFailsNamedAndStays) {
  struct Blocker {
    const char* what;
    std::function<void(const fs::path&)> make;
    mode_t kind;
    DWORD error;
  };
  const Blocker blockers[] = {
      {"a folder", [](const fs::path& t) { fs::create_directory(t); }, S_IFDIR,
       ERROR_DIRECTORY_NOT_SUPPORTED},
      {"a FIFO", [](const fs::path& t) { ASSERT_EQ(mkfifo(t.c_str(), 0666), 0); }, S_IFIFO,
       ERROR_BAD_FILE_TYPE},
  };
  for (const Writer& writer : kWriters) {
    for (const Blocker& b : blockers) {
      SCOPED_TRACE(std::string(writer.name) + ", " + b.what);
      Fresh();
      const fs::path real = saves() / "system.dat";
      const fs::path temporary = real.string() + writer.suffix;
      b.make(temporary);
      EXPECT_FALSE(writer.write(real));
      EXPECT_EQ(Kind(temporary), b.kind);
      EXPECT_FALSE(fs::exists(fs::symlink_status(real)));
    }
  }
  // The causes, as each writer keeps them.
  for (const Blocker& b : blockers) {
    SCOPED_TRACE(b.what);
    Fresh();
    const fs::path real = saves() / "voice.mlz";
    b.make(real.string() + kConvTemporarySuffix);
    CRlzWriter archive;
    EXPECT_FALSE(archive.Create(Wide(real).c_str(), 1));
    EXPECT_EQ(archive.WriteError(), b.error);
    b.make(real.string() + ".bad" + kFileReplaceSuffix);
    EXPECT_EQ(FileKeepCopy(ProgramPath(real.string() + ".bad").c_str(), "x", 1, nullptr), "");
    EXPECT_EQ(GetLastError(), b.error);
  }
}

}  // namespace
