// The slot captions the menu shows, read from save files: what counts as a save (exactly what the
// loader's check takes), the caption text, and a thumbnail taken only when it passes its checks.
#include "player/game/save_slot_captions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/kernel/heap.h"
#include "player/game/save_snapshot.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Stores v least significant byte first, as the save and BMP fields hold their numbers: 0xFFFFFFF0
// becomes F0 FF FF FF. The vector isn't grown, so at + 4 must already lie within it.
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A whole save: the snapshot (magic, thumbnail offset, date and caption, every other field 0), then
// a 2x2 BMP (bottom-up) as its thumbnail.
Bytes SaveWithThumbnail() {
  const std::uint8_t bmp[] = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0,
                              0, 2, 0, 0, 0, 1, 0, 16, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              // bottom row, then top row
                              0x03, 0x00, 0x04, 0x00, 0x01, 0x00, 0x02, 0x00};
  // The zero fill gives the text fields that aren't set below their NUL. The checks need one in
  // each text field, so a different fill would turn this good save into a refused one.
  Bytes b(kSnapshotSize + sizeof bmp, 0);
  std::memcpy(b.data(), "QSN0", 4);
  // The thumbnail starts right behind the snapshot, so its offset equals the snapshot's size. Any
  // other offset is refused by the loader's check.
  Put32(b, 4, kSnapshotSize);
  std::memcpy(b.data() + 8, "2010-03-01 12:30:05", 20);
  // Eleven characters and the NUL. The literal is split because a hex escape takes in the hex
  // digits after it: unsplit, \x8E5 would be read as one escape.
  std::memcpy(b.data() + 28,
              "-4\x8C\x8E"
              "5\x93\xFA[x]-",
              12);
  std::memcpy(b.data() + kSnapshotSize, bmp, sizeof bmp);
  return b;
}

// Gives each test an empty save folder and one caption that Read fills. The caption lives through
// the whole test, so a second Read meets what the first one left in it.
class SlotCaptions : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's folders. The
    // removal below clears what a run that ended early under the same id may have left.
    folder_ =
        std::filesystem::temp_directory_path() / ("kestrel-captions-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    windows_ = folder_.string() + "/";
    // The reader takes a Windows path. The slash added above turns into the closing backslash, so
    // a file name can follow it directly.
    for (char& c : windows_) {
      if (c == '/') c = '\\';
    }
  }
  void TearDown() override {
    // The thumbnail is a LocalAlloc block that the caption holds, so the last one read has to be
    // freed by the test.
    if (caption_.thumbnail != nullptr) LocalFree(caption_.thumbnail);
    std::filesystem::remove_all(folder_);
  }
  // Puts the given bytes in place as the file of slot 3, or no file for a null pointer, then reads
  // the slot's caption. Slots count from 0 and files from 1, hence save004.dat.
  std::uint32_t Read(const Bytes* file, const SaveFileCheck* check = nullptr) {
    std::filesystem::remove(folder_ / "save004.dat");
    if (file != nullptr) {
      // The stream lives only inside this block, so the file is flushed and closed before the
      // caption is read.
      std::ofstream out(folder_ / "save004.dat", std::ios::binary);
      out.write(reinterpret_cast<const char*>(file->data()),
                static_cast<std::streamsize>(file->size()));
    }
    return ReadSaveSlotCaption(windows_.c_str(), 3, &caption_, nullptr, check);
  }
  std::filesystem::path folder_;
  std::string windows_;
  SaveSlotCaption caption_{};
};

TEST_F(SlotCaptions, SaveGivesDateCaptionAndTopDownThumbnail) {
  const Bytes file = SaveWithThumbnail();
  ASSERT_EQ(Read(&file), 1u);
  EXPECT_EQ(caption_.checked, 1u);
  // The shown date stops at the minute: the first 16 characters of the stored one, a space, then
  // the caption field.
  EXPECT_STREQ(caption_.text,
               "2010-03-01 12:30 -4\x8C\x8E"
               "5\x93\xFA[x]-");
  // The packed date is made from the full stored text, so the seconds missing from the caption
  // still count when saves are compared.
  EXPECT_EQ(caption_.packedDate, PackSaveSlotDate("2010-03-01 12:30:05"));
  ASSERT_NE(caption_.thumbnail, nullptr);
  EXPECT_EQ(caption_.thumbnailWidth, 2u);
  EXPECT_EQ(caption_.thumbnailHeight, 2u);
  // The file holds the bottom row 3, 4 first. Turned top-down, the row 1, 2 comes first.
  EXPECT_EQ(std::vector<std::uint16_t>(caption_.thumbnail, caption_.thumbnail + 4),
            (std::vector<std::uint16_t>{1, 2, 3, 4}));
}

TEST_F(SlotCaptions, WhatCountsAsASaveAndWhatIsShown) {
  struct Case {
    const char* name;
    bool present;
    void (*change)(Bytes&);
    // Expected both as the return value and as the caption's checked mark.
    std::uint32_t isSave;
    const char* text;
    bool thumbnail;
  };
  const char* undefined = "---- \x96\xA2\x92\xE8\x8B\x60 ----";
  // A file that is there but is no save is not a free slot: saving there replaces it.
  const char* damaged = kDamagedSlotCaption;
  // A caption field without its NUL is cut to the 63 bytes a caption holds.
  const std::string cutCaption = "2010-03-01 12:30 " + std::string(63, 'a');
  // A const integer set from a constant can be used in the lambdas below without a capture. With a
  // capture they would no longer convert to the plain function pointer in Case.
  const std::uint32_t thumbnail = kSnapshotSize;
  const Case cases[] = {
      {"no file", false, nullptr, 0, undefined, false},
      {"an empty file", true, [](Bytes& b) { b.clear(); }, 0, damaged, false},
      {"another format digit", true, [](Bytes& b) { b[3] = '1'; }, 0, damaged, false},
      {"foreign magic", true, [](Bytes& b) { b[2] = 'X'; }, 0, damaged, false},
      {"cut inside the caption", true, [](Bytes& b) { b.resize(100); }, 0, damaged, false},
      {"cut one byte short of the snapshot", true, [](Bytes& b) { b.resize(kSnapshotSize - 1); }, 0,
       damaged, false},
      {"snapshot without its thumbnail", true, [](Bytes& b) { b.resize(kSnapshotSize); }, 1,
       nullptr, false},
      {"thumbnail offset past the end", true, [](Bytes& b) { Put32(b, 4, 0xFFFFFFF0u); }, 0,
       damaged, false},
      {"thumbnail not 16 bits", true, [](Bytes& b) { b[thumbnail + 28] = 24; }, 1, nullptr, false},
      {"thumbnail pixels cut", true, [](Bytes& b) { b.resize(b.size() - 1); }, 1, nullptr, false},
      {"thumbnail wider than 160 units", true, [](Bytes& b) { Put32(b, thumbnail + 18, 161); }, 1,
       nullptr, false},
      {"caption without NUL", true, [](Bytes& b) { std::memset(b.data() + 28, 'a', 64); }, 0,
       damaged, false},
      {"script name without NUL", true, [](Bytes& b) { std::memset(b.data() + 106, 'a', 32); }, 0,
       damaged, false},
      {"last choice message without NUL", true,
       [](Bytes& b) { std::memset(b.data() + 26364 + 316, 'a', 256); }, 0, damaged, false},
  };
  // Each case changes a fresh good save, but caption_ is carried over. A damaged mark left from
  // the case before would therefore show up in the next save that counts as good.
  for (const Case& c : cases) {
    Bytes file = SaveWithThumbnail();
    if (c.change != nullptr) c.change(file);
    EXPECT_EQ(Read(c.present ? &file : nullptr), c.isSave) << c.name;
    EXPECT_EQ(caption_.checked, c.isSave) << c.name;
    // This compares pointers, not text, so a damaged case has to use the variable damaged itself.
    EXPECT_EQ(caption_.damaged, c.text == damaged ? 1u : 0u) << c.name;
    // A null text marks the cases whose caption isn't compared: those that still count as a save
    // and lose only the thumbnail.
    if (c.text != nullptr) {
      EXPECT_STREQ(caption_.text, c.text) << c.name;
    }
    EXPECT_EQ(caption_.thumbnail != nullptr, c.thumbnail) << c.name;
  }
  // There but not readable (a folder in the file's place): damaged too, not free.
  std::filesystem::remove(folder_ / "save004.dat");
  std::filesystem::create_directory(folder_ / "save004.dat");
  // Called directly, because Read would first remove the folder and put a file or nothing in its
  // place.
  EXPECT_EQ(ReadSaveSlotCaption(windows_.c_str(), 3, &caption_, nullptr), 0u);
  EXPECT_EQ(caption_.damaged, 1u);
  EXPECT_STREQ(caption_.text, damaged);
  std::filesystem::remove(folder_ / "save004.dat");
}

TEST_F(SlotCaptions, TheGivenCheckDecidesAndSeesTheWholeFile) {
  // The game passes the loader's check; whatever it refuses is shown as damaged, not offered.
  struct Seen {
    std::uint32_t size = 0;
    SaveReadFailure answer = SaveReadFailure::kNone;
  } seen;
  // The check is a plain function pointer with a context pointer, so the lambda can't capture and
  // reaches seen through the context. Casting the const away is allowed because seen itself isn't
  // const.
  const SaveFileCheck check = {
      [](const void* context, const std::uint8_t* file, std::uint32_t size) {
        auto* s = static_cast<Seen*>(const_cast<void*>(context));
        s->size = size;
        EXPECT_EQ(std::memcmp(file, "QSN0", 4), 0);
        return s->answer;
      },
      &seen};
  const Bytes file = SaveWithThumbnail();
  ASSERT_EQ(Read(&file, &check), 1u);
  // The size includes the thumbnail, not just the snapshot.
  EXPECT_EQ(seen.size, file.size());
  EXPECT_NE(caption_.thumbnail, nullptr);
  // The bytes stay the same and only the answer changes, so the refusal can come from nothing but
  // the given check. The thumbnail from the first read must be gone afterwards.
  seen.answer = SaveReadFailure::kPictureMissing;
  EXPECT_EQ(Read(&file, &check), 0u);
  EXPECT_EQ(caption_.checked, 0u);
  EXPECT_EQ(caption_.thumbnail, nullptr);
  EXPECT_EQ(caption_.damaged, 1u);
  EXPECT_STREQ(caption_.text, kDamagedSlotCaption);
}

}  // namespace
