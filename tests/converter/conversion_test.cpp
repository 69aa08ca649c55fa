// The whole conversion of a synthetic install, checked with the player's own readers and with
// the mpg123 and oggdec programs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "audio_probe.h"
#include "converter/conv_file_make.h"
#include "converter/conv_temporary_files.h"
#include "platform/kernel/kernel.h"
#include "player/graphics/jbp_decoder.h"
#include "player/graphics/rbp_loader.h"
#include "player/system/archive_reader.h"
#include "tools/crx_writer.h"
#include "tools/sample_game.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const std::string kLibraryFolder = std::string(KESTREL_BINARY_DIR) + "/converter";

class TempFolder {
 public:
  TempFolder() {
    char name[] = "/tmp/kestrel_conv_XXXXXX";
    path_ = mkdtemp(name);
  }
  ~TempFolder() { fs::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct Settings {
  int scalePercent = 40;
  int encoder = CConvFileMake::kEncoderMp3;
  int quality = 2;
  int doImages = 1, doBgmSe = 1, doVoice = 1;
  int threads = 0;  // 0: as many as the machine has
};

// Runs one job on its own thread to its end, as the dialog does; `failures` receives its list of
// failed items.
CConvFileMake::Progress Convert(const std::string& game, const std::string& output,
                                const Settings& s,
                                std::vector<CConvFileMake::FailedItem>* failures = nullptr) {
  const int bits[2] = {3, 3};
  const int rates[2] = {0, 0};
  CConvFileMake job(bits, rates, 1, s.scalePercent);
  std::strcpy(job.gameFolder, game.c_str());
  std::strcpy(job.outputFolder, output.c_str());
  job.encoder = s.encoder;
  job.jpegQualityType = s.quality;
  job.doImages = s.doImages;
  job.doBgmSe = s.doBgmSe;
  job.doVoice = s.doVoice;
  job.threadCount = s.threads;
  StartConversionThread(&job);
  CWinThreadCtrl control(&job);
  control.Wait(INFINITE);
  control.Close();
  if (failures != nullptr) *failures = job.FailedItems();
  return job.ReadProgress();
}

std::vector<RlzEntry> ReadIndex(const Bytes& archive) {
  std::vector<RlzEntry> entries;
  RlzHeader header;
  if (archive.size() < kRlzHeaderSize || !RlzParseHeader(archive.data(), &header)) return entries;
  for (std::uint32_t i = 0; i < header.entryCount; ++i) {
    RlzEntry e;
    RlzParseEntry(&archive[kRlzHeaderSize + kRlzEntrySize * i], &e);
    entries.push_back(e);
  }
  return entries;
}

// Decodes an RBP member with the player's decoders: JBP1 colour and the alpha plane, or the
// raw forms. Returns false when anything is refused.
bool DecodeRbp(const std::uint8_t* file, std::uint32_t size, RbpHeader* header) {
  if (!RbpParseHeader(file, size, header)) return false;
  const std::string magic(header->magic, 4);
  if (magic == "RBP5" || magic == "KBP1") {
    const std::uint32_t pixel = header->type == kRbpRgb565Alpha8 ? 3 : 2;
    return header->dataOffset +
               static_cast<std::uint64_t>(header->width) * header->height * pixel <=
           size;
  }
  if (magic != "RBP7" ||
      header->dataOffset + static_cast<std::uint64_t>(header->colourSize) > size) {
    return false;
  }
  CJbpDecoder decoder;
  decoder.InitPictureTables();
  decoder.input = file + header->dataOffset;
  decoder.inputSize = header->colourSize;
  if (decoder.ParseHeader() == 0) return false;
  decoder.Reset();
  if (decoder.DecodePicture() == 0) return false;
  const bool sized = decoder.width == header->width && decoder.height == header->height;
  LocalFree(decoder.output);
  if (!sized) return false;
  if (header->type == kRbpJbpAlpha) {
    std::vector<std::uint8_t> plane(static_cast<std::size_t>(header->width) * header->height);
    return RbpUnpackAlphaPlane(file, size, *header, plane.data());
  }
  return header->type == kRbpJbp;
}

class ConversionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("KESTREL_PROGRAM_DIR", kLibraryFolder.c_str(), 1);
    game_ = new TempFolder;
    ASSERT_TRUE(kestrel_tools::BuildSampleGame(game_->path()));
  }
  static void TearDownTestSuite() {
    delete game_;
    game_ = nullptr;
  }
  static TempFolder* game_;
};
TempFolder* ConversionTest::game_ = nullptr;

struct EndToEndCase {
  int scalePercent;
  int encoder;
  const char* archive;
  int screenWidth;
};

class ConversionEndToEnd : public ConversionTest,
                           public ::testing::WithParamInterface<EndToEndCase> {};

TEST_P(ConversionEndToEnd, EveryMemberLoadsAndEverySoundDecodes) {
  const EndToEndCase& c = GetParam();
  TempFolder out;
  Settings s;
  s.scalePercent = c.scalePercent;
  s.encoder = c.encoder;
  const CConvFileMake::Progress p = Convert(game_->path(), out.path(), s);
  EXPECT_TRUE(p.done);
  EXPECT_FALSE(p.stopped);
  EXPECT_EQ(p.failed, 0);
  // 20 pictures and map files (startup.CRX is neither counted nor written) and the chip, 5
  // scripts, 3 music files, 4 effects and 5 voice entries.
  EXPECT_EQ(p.total, 38);
  EXPECT_EQ(p.processed, 38);

  const std::string data = out.path() + "/data";
  const std::string archivePath = data + "/" + c.archive;
  const Bytes archive = audio_probe::ReadFileBytes(archivePath);
  const std::vector<RlzEntry> entries = ReadIndex(archive);
  ASSERT_EQ(entries.size(), 26u);
  RlzHeader header;
  ASSERT_TRUE(RlzParseHeader(archive.data(), &header));
  EXPECT_EQ(header.totalSize, archive.size());
  CArchiveReader reader;
  int pictures = 0;
  for (const RlzEntry& e : entries) {
    SCOPED_TRACE(e.name);
    ASSERT_NE(e.name[0], '\0');
    // The player reads no bytes from an empty member (an empty script stays empty).
    if (e.unpackedSize == 0) continue;
    std::uint32_t size = 0;
    std::uint8_t* member = reader.Load(archivePath.c_str(), e.name, &size);
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(size, e.unpackedSize);
    const std::string name = e.name;
    if (name.size() > 4 && name.substr(name.size() - 4) == ".rbp") {
      RbpHeader header;
      EXPECT_TRUE(DecodeRbp(member, size, &header));
      if (name == "chip.rbp") {
        EXPECT_EQ(std::string(header.magic, 4), "KBP1");
        EXPECT_EQ(size, 32804u);
      } else {
        ++pictures;
        // Every picture is shrunk by the screen's share of 800.
        EXPECT_LE(header.width, static_cast<std::uint32_t>(800 * c.screenWidth / 800));
      }
      if (name == "AdvData\\GRP\\bg01.rbp") {
        EXPECT_EQ(header.width, static_cast<std::uint32_t>(c.screenWidth));
        EXPECT_EQ(header.sourceWidth, 800);
        EXPECT_EQ(header.type, static_cast<std::uint32_t>(kRbpJbp));
      }
      if (name == "AdvData\\GRP\\sys_title.rbp" || name == "AdvData\\GRP\\sam_01.rbp" ||
          name == "AdvData\\GRP\\bst_01.rbp") {
        EXPECT_EQ(header.type, static_cast<std::uint32_t>(kRbpJbpAlpha));
      }
      if (name == "AdvData\\GRP\\bst_01.rbp") {
        EXPECT_GT(header.trimLeft, 0);
      }
      if (name == "AdvData\\GRP\\tiny.rbp") {
        EXPECT_EQ(std::string(header.magic, 4), "RBP5");
      }
    } else if (name.find(".mes") != std::string::npos) {
      EXPECT_EQ(e.method, 1u);
      if (size > 0) {
        EXPECT_EQ(0, std::memcmp(member, "MES0", 4));
      }
    }
    LocalFree(member);
  }
  EXPECT_EQ(pictures, 19);

  // Sound files: one per converted track; the coded music and the flag-2 effect give none.
  const char* ext = c.encoder == CConvFileMake::kEncoderOgg ? ".ogg" : ".mp3";
  const std::string decoder = c.encoder == CConvFileMake::kEncoderOgg ? "oggdec" : "mpg123";
  std::vector<std::string> sounds;
  for (const char* f : {"bgm/000", "bgm/001", "se/000", "se/001", "se/002"}) {
    sounds.push_back(data + "/" + f + ext);
  }
  EXPECT_FALSE(fs::exists(data + "/bgm/005" + ext));
  EXPECT_FALSE(fs::exists(data + "/se/003" + ext));
  for (const std::string& path : sounds) {
    SCOPED_TRACE(path);
    const Bytes bytes = audio_probe::ReadFileBytes(path);
    ASSERT_FALSE(bytes.empty());
    const audio_probe::Pcm pcm = audio_probe::DecodeWith(decoder, bytes);
    ASSERT_TRUE(pcm.ok);
    EXPECT_EQ(pcm.sampleRate, 22050);
    EXPECT_EQ(pcm.channels, 2);  // music and effects use the BGM settings, stereo
  }

  // Voices: member i is voice.dat entry i; the non-sound entry keeps an empty slot.
  const std::string voicePath = data + "/voice.mlz";
  const std::vector<RlzEntry> voices = ReadIndex(audio_probe::ReadFileBytes(voicePath));
  ASSERT_EQ(voices.size(), 5u);
  const std::string v = c.encoder == CConvFileMake::kEncoderOgg ? "ogg" : "mp3";
  const std::vector<std::string> names = {"VOICE\\hxe\\v0001." + v, "VOICE\\hxe\\v0002." + v,
                                          "VOICE\\sxi\\v0003." + v, "", "VOICE\\sxi\\v0004." + v};
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(std::string(voices[i].name), names[i]);
    if (names[i].empty()) {
      EXPECT_EQ(voices[i].storedSize, 0u);
      continue;
    }
    std::uint32_t size = 0;
    std::uint8_t* member = reader.Load(voicePath.c_str(), voices[i].name, &size);
    ASSERT_NE(member, nullptr);
    const audio_probe::Pcm pcm = audio_probe::DecodeWith(decoder, Bytes(member, member + size));
    LocalFree(member);
    ASSERT_TRUE(pcm.ok) << names[i];
    EXPECT_EQ(pcm.channels, 1);  // voices are always mono
  }
  // Nothing temporary is left behind.
  for (const auto& entry : fs::recursive_directory_iterator(out.path())) {
    EXPECT_FALSE(IsConvTemporaryName(entry.path().string())) << entry.path();
  }
}

INSTANTIATE_TEST_SUITE_P(
    ScreensAndEncoders, ConversionEndToEnd,
    ::testing::Values(EndToEndCase{40, CConvFileMake::kEncoderMp3, "grpack.mlz", 320},
                      EndToEndCase{40, CConvFileMake::kEncoderOgg, "grpack.mlz", 320},
                      EndToEndCase{80, CConvFileMake::kEncoderMp3, "grpack_v.mlz", 640},
                      EndToEndCase{80, CConvFileMake::kEncoderOgg, "grpack_v.mlz", 640}),
    [](const ::testing::TestParamInfo<EndToEndCase>& info) {
      return "Screen" + std::to_string(info.param.screenWidth) +
             (info.param.encoder == CConvFileMake::kEncoderOgg ? "Ogg" : "Mp3");
    });

std::map<std::string, Bytes> ReadTree(const std::string& root) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), root).string()] = audio_probe::ReadFileBytes(entry.path());
    }
  }
  return files;
}

TEST_F(ConversionTest, SecondConversionIsByteIdentical) {
  for (int encoder : {CConvFileMake::kEncoderMp3, CConvFileMake::kEncoderOgg}) {
    TempFolder first;
    TempFolder second;
    Settings s;
    s.encoder = encoder;
    Convert(game_->path(), first.path(), s);
    Convert(game_->path(), second.path(), s);
    const auto a = ReadTree(first.path());
    const auto b = ReadTree(second.path());
    ASSERT_EQ(a.size(), b.size());
    for (const auto& [name, bytes] : a) {
      ASSERT_EQ(b.count(name), 1u) << name;
      EXPECT_TRUE(bytes == b.at(name)) << name;
    }
  }
}

TEST_F(ConversionTest, PassSwitches) {
  TempFolder out;
  Settings s;
  s.doImages = 0;
  s.doVoice = 0;
  const CConvFileMake::Progress p = Convert(game_->path(), out.path(), s);
  EXPECT_TRUE(p.done);
  EXPECT_EQ(p.total, 7);  // the sound passes only: 3 music files and 4 effects
  EXPECT_FALSE(fs::exists(out.path() + "/data/grpack.mlz"));
  EXPECT_FALSE(fs::exists(out.path() + "/data/voice.mlz"));
  EXPECT_TRUE(fs::exists(out.path() + "/data/bgm/000.mp3"));

  TempFolder none;
  s.doBgmSe = 0;
  const CConvFileMake::Progress nothing = Convert(game_->path(), none.path(), s);
  EXPECT_TRUE(nothing.done);
  EXPECT_EQ(nothing.total, 0);
  // The folders are made even when no pass runs.
  EXPECT_TRUE(fs::is_directory(none.path() + "/data/bgm"));
  EXPECT_TRUE(fs::is_directory(none.path() + "/data/se"));
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

TEST_F(ConversionTest, DamagedItemsAreCountedAndTheRestConverted) {
  TempFolder game;
  ASSERT_TRUE(kestrel_tools::BuildSampleGame(game.path()));
  const std::string grp = game.path() + "/AdvData/GRP/";
  Bytes picture = audio_probe::ReadFileBytes(grp + "bg01.crx");
  WriteFile(grp + "broken1.crx", Bytes(picture.begin(), picture.begin() + picture.size() / 2));
  WriteFile(grp + "broken2.crx", Bytes(10, 0x41));
  WriteFile(game.path() + "/AdvData/SE/010.pcm", Bytes(40, 0x7F));
  // There but unreadable: larger than the 32-bit sizes of the file routines.
  WriteFile(game.path() + "/AdvData/SE/011.pcm", Bytes(4, 0));
  fs::resize_file(game.path() + "/AdvData/SE/011.pcm", 3ULL << 30);
  Bytes music = audio_probe::ReadFileBytes(game.path() + "/AdvData/MUSIC/000.pcm");
  music.resize(music.size() / 2);  // data size now runs past the file
  WriteFile(game.path() + "/AdvData/MUSIC/002.pcm", music);
  // A member name longer than the archive's name field.
  WriteFile(grp + std::string(70, 'n') + ".crx", picture);

  TempFolder out;
  const CConvFileMake::Progress p = Convert(game.path(), out.path(), Settings{});
  EXPECT_TRUE(p.done);
  EXPECT_FALSE(p.stopped);
  EXPECT_EQ(p.failed, 6);
  EXPECT_EQ(p.processed, p.total);
  const std::string archivePath = out.path() + "/data/grpack.mlz";
  CArchiveReader reader;
  std::uint32_t size = 0;
  std::uint8_t* bg = reader.Load(archivePath.c_str(), "AdvData\\GRP\\bg01.rbp", &size);
  EXPECT_NE(bg, nullptr);
  LocalFree(bg);
  EXPECT_TRUE(fs::exists(out.path() + "/data/bgm/000.mp3"));
  EXPECT_FALSE(fs::exists(out.path() + "/data/bgm/002.mp3"));
}

// A voice archive that is there but cannot be used is one failed item, never a silent skip.
TEST_F(ConversionTest, UnusableVoiceArchiveIsCountedAsFailed) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> damage;
  };
  const Case cases[] = {
      {"larger than its 32-bit offsets reach",
       [](const std::string& path) { fs::resize_file(path, 3ULL << 30); }},
      {"negative entry count", [](const std::string& path) { WriteFile(path, Bytes(8, 0xFF)); }},
      {"index past the end of the file",
       [](const std::string& path) {
         WriteFile(path, Bytes{0x10, 0x00, 0x00, 0x00, 0x00});
       }},
  };
  for (const Case& c : cases) {
    // The voice pass reads nothing but the archive.
    TempFolder game;
    fs::create_directory(game.path() + "/AdvData");
    WriteFile(game.path() + "/AdvData/voice.dat", Bytes(4, 0));
    c.damage(game.path() + "/AdvData/voice.dat");
    TempFolder out;
    Settings s;
    s.doImages = 0;
    s.doBgmSe = 0;
    const CConvFileMake::Progress p = Convert(game.path(), out.path(), s);
    EXPECT_TRUE(p.done) << c.what;
    EXPECT_EQ(p.failed, 1) << c.what;
    EXPECT_FALSE(fs::exists(out.path() + "/data/voice.mlz")) << c.what;
  }
}

// Names equal without regard to case would give members the player's case-blind look-up cannot
// tell apart: only the first in the install's order keeps the name, the others are failed items
// that name it. Double-byte characters whose second byte is a letter are not folded.
TEST_F(ConversionTest, CaseEqualMemberNamesClashAndTheFirstKeepsTheName) {
  TempFolder game;
  ASSERT_TRUE(kestrel_tools::BuildSampleGame(game.path()));
  const std::string grp = game.path() + "/AdvData/GRP/";
  const Bytes picture = audio_probe::ReadFileBytes(grp + "tiny.crx");
  for (const char* name : {"bg01.CRX", "BG01.crx", "x1.crx"}) WriteFile(grp + name, picture);
  // The first of these cannot be read as a picture: the second one keeps the name.
  WriteFile(grp + "X1.CRX", Bytes(10, 0x41));
  // ア and ヂ are 0x83 0x41 and 0x83 0x61 in Shift-JIS: "A" and "a" as second bytes.
  WriteFile(grp + "\xE3\x82\xA2.crx", picture);
  WriteFile(grp + "\xE3\x83\x82.crx", picture);
  // Voice entry #1 renamed to the first one's name in capitals (name field of entry 1 at 68).
  Bytes voices = audio_probe::ReadFileBytes(game.path() + "/AdvData/voice.dat");
  const std::string upper = "HXE\\v0001.PCM";
  std::copy(upper.c_str(), upper.c_str() + upper.size() + 1, voices.begin() + 4 + 64);
  WriteFile(game.path() + "/AdvData/voice.dat", voices);
  TempFolder out;
  Settings s;
  s.doBgmSe = 0;
  std::vector<CConvFileMake::FailedItem> failures;
  const CConvFileMake::Progress p = Convert(game.path(), out.path(), s, &failures);
  EXPECT_EQ(p.processed, p.total);
  // In the install's (byte) order: BG01.crx, X1.CRX, bg01.CRX, bg01.crx, ..., x1.crx.
  const std::string clash = "its archive name clashes, without regard to case, with ";
  std::vector<std::string> listed;
  for (const CConvFileMake::FailedItem& f : failures) listed.push_back(f.name + ": " + f.reason);
  const std::vector<std::string> expected = {
      "AdvData\\GRP\\X1.CRX: not a picture the converter can read",
      "AdvData\\GRP\\bg01.CRX: " + clash + "AdvData\\GRP\\BG01.crx",
      "AdvData\\GRP\\bg01.crx: " + clash + "AdvData\\GRP\\BG01.crx",
      "AdvData\\voice.dat #1 (HXE\\v0001.PCM): " + clash +
          "AdvData\\voice.dat #0 (hxe\\v0001.pcm)"};
  EXPECT_EQ(listed, expected);
  // The voice archive keeps entry 1's slot, empty.
  const std::vector<RlzEntry> voiceEntries =
      ReadIndex(audio_probe::ReadFileBytes(out.path() + "/data/voice.mlz"));
  ASSERT_EQ(voiceEntries.size(), 5u);
  EXPECT_STREQ(voiceEntries[0].name, "VOICE\\hxe\\v0001.mp3");
  EXPECT_STREQ(voiceEntries[1].name, "");
  EXPECT_EQ(voiceEntries[1].storedSize, 0u);
  const std::vector<RlzEntry> entries =
      ReadIndex(audio_probe::ReadFileBytes(out.path() + "/data/grpack.mlz"));
  std::vector<std::string> bg01;
  int katakana = 0;
  for (const RlzEntry& e : entries) {
    const std::string name = e.name;
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == "ADVDATA\\GRP\\BG01.RBP" || upper == "ADVDATA\\GRP\\X1.RBP") {
      bg01.push_back(name);
    }
    if (name == "AdvData\\GRP\\\x83\x41.rbp" || name == "AdvData\\GRP\\\x83\x61.rbp") ++katakana;
  }
  EXPECT_EQ(bg01, (std::vector<std::string>{"AdvData\\GRP\\BG01.rbp", "AdvData\\GRP\\x1.rbp"}));
  EXPECT_EQ(katakana, 2);
  // The kept member is the first one's picture, found by the player under any case.
  CArchiveReader reader;
  std::uint32_t size = 0;
  std::uint8_t* data =
      reader.Load((out.path() + "/data/grpack.mlz").c_str(), "advdata\\grp\\bg01.rbp", &size);
  ASSERT_NE(data, nullptr);
  RbpHeader header;
  EXPECT_TRUE(DecodeRbp(data, size, &header));
  LocalFree(data);
}

// Each failure says what is wrong with the item, in the item's own name.
TEST_F(ConversionTest, EachFailureSaysWhatIsWrong) {
  // Voice index entry `i`: its 60-byte name, then its u32 data offset.
  auto patchVoiceDat = [](const std::string& game, std::size_t at, const Bytes& bytes) {
    Bytes dat = audio_probe::ReadFileBytes(game + "/AdvData/voice.dat");
    std::copy(bytes.begin(), bytes.end(), dat.begin() + static_cast<std::ptrdiff_t>(at));
    WriteFile(game + "/AdvData/voice.dat", dat);
  };
  auto copyPicture = [](const std::string& game, const std::string& name) {
    WriteFile(game + "/AdvData/GRP/" + name,
              audio_probe::ReadFileBytes(game + "/AdvData/GRP/tiny.crx"));
  };
  enum Passes { kImages = 1, kSounds = 2, kVoices = 4 };
  struct Case {
    const char* what;
    int passes;
    std::function<void(const std::string& game, const std::string& out)> damage;
    std::string name;    // the failed item ("" for the whole job)
    std::string reason;  // its reason, or the start of it
  };
  const Case cases[] = {
      {"a picture whose name Shift-JIS cannot hold", kImages,
       [&](const std::string& game, const std::string&) { copyPicture(game, "caf\xC3\xA9.crx"); },
       "AdvData\\GRP\\caf?.crx", "its name cannot be written in Shift-JIS"},
      {"a picture named with an emoji", kImages,
       [&](const std::string& game, const std::string&) {
         copyPicture(game, "\xF0\x9F\x98\x80.crx");
       },
       "AdvData\\GRP\\?.crx", "its name cannot be written in Shift-JIS"},
      {"a picture whose name is not UTF-8", kImages,
       [&](const std::string& game, const std::string&) { copyPicture(game, "bad\xFF.crx"); },
       "AdvData\\GRP\\bad?.crx", "its name is not valid UTF-8"},
      {"a folder whose name Shift-JIS cannot hold", kImages,
       [&](const std::string& game, const std::string&) {
         copyPicture(game, "caf\xC3\xA9/inside.crx");
       },
       "AdvData\\GRP\\caf?", "folder not scanned: its name cannot be written in Shift-JIS"},
      {"voice.dat with a negative entry count", kVoices,
       [&](const std::string& game, const std::string&) {
         patchVoiceDat(game, 0, {0xFF, 0xFF, 0xFF, 0xFF});
       },
       "AdvData\\voice.dat", "damaged index: entry count -1 is negative"},
      {"voice.dat with an entry count no file can hold", kVoices,
       [&](const std::string& game, const std::string&) {
         patchVoiceDat(game, 0, {0xFF, 0xFF, 0xFF, 0x7F});
       },
       "AdvData\\voice.dat",
       "damaged index: entry count 2147483647 needs 137438953412 bytes of index, the file has "},
      {"voice.dat of 3 bytes", kVoices,
       [](const std::string& game, const std::string&) {
         WriteFile(game + "/AdvData/voice.dat", Bytes{1, 0, 0});
       },
       "AdvData\\voice.dat",
       "damaged index: the file is 3 bytes, too short for its 4-byte entry count"},
      {"voice.dat as a folder", kVoices,
       [](const std::string& game, const std::string&) {
         fs::remove(game + "/AdvData/voice.dat");
         fs::create_directory(game + "/AdvData/voice.dat");
       },
       "AdvData\\voice.dat", "a folder, not a file"},
      {"a voice entry whose name has no end", kVoices,
       [&](const std::string& game, const std::string&) {
         patchVoiceDat(game, 4 + 64, Bytes(60, 'x'));
       },
       "AdvData\\voice.dat #1", "damaged index entry: its name has no end within its 60 bytes"},
      {"a voice entry whose data lies past the end", kVoices,
       [&](const std::string& game, const std::string&) {
         patchVoiceDat(game, 4 + 60, {0xFF, 0xFF, 0xFF, 0x00});
       },
       "AdvData\\voice.dat #0 (hxe\\v0001.pcm)",
       "damaged index entry: its data offset lies past the end of the file ("},
      {"a voice whose compressed sound is damaged", kVoices,
       [&](const std::string& game, const std::string&) {
         // Entry 0's data starts at 324: a 32-byte sound header, then its zlib stream.
         patchVoiceDat(game, 324 + 32, Bytes(8, 0xFF));
       },
       "AdvData\\voice.dat #0 (hxe\\v0001.pcm)",
       "damaged: its compressed sound cannot be inflated"},
      {"an effect that is no sound of the game", kSounds,
       [](const std::string& game, const std::string&) {
         WriteFile(game + "/AdvData/SE/010.pcm", Bytes(40, 0x7F));
       },
       "AdvData\\SE\\010.pcm", "damaged: its sound header gives 32639 channels"},
      {"a music number that is a folder", kSounds,
       [](const std::string& game, const std::string&) {
         fs::remove(game + "/AdvData/MUSIC/001.pcm");
         fs::create_directory(game + "/AdvData/MUSIC/001.pcm");
       },
       "AdvData\\MUSIC\\001.pcm", "a folder, not a file"},
      {"an effect that is a FIFO", kSounds,
       [](const std::string& game, const std::string&) {
         fs::remove(game + "/AdvData/SE/002.pcm");
         ASSERT_EQ(mkfifo((game + "/AdvData/SE/002.pcm").c_str(), 0644), 0);
       },
       "AdvData\\SE\\002.pcm", "not a regular file: a FIFO"},
      {"the game without its music and effect folders", kSounds,
       [](const std::string& game, const std::string&) {
         fs::remove_all(game + "/AdvData/MUSIC");
         fs::remove_all(game + "/AdvData/SE");
       },
       "", "no music or effects in "},
      {"a data folder that is a link to a missing place", kImages,
       [](const std::string&, const std::string& out) {
         fs::create_symlink(out + "/gone", out + "/data");
       },
       "data", "the folder cannot be created: a link to a missing place ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder game;
    fs::copy(game_->path(), game.path(), fs::copy_options::recursive);
    TempFolder out;
    c.damage(game.path(), out.path());
    Settings s;
    s.doImages = (c.passes & kImages) != 0 ? 1 : 0;
    s.doBgmSe = (c.passes & kSounds) != 0 ? 1 : 0;
    s.doVoice = (c.passes & kVoices) != 0 ? 1 : 0;
    std::vector<CConvFileMake::FailedItem> failures;
    const CConvFileMake::Progress p = Convert(game.path(), out.path(), s, &failures);
    EXPECT_EQ(p.processed, p.total);
    std::string listed;
    for (const CConvFileMake::FailedItem& f : failures) listed += f.name + ": " + f.reason + "\n";
    const auto it =
        std::find_if(failures.begin(), failures.end(),
                     [&](const CConvFileMake::FailedItem& f) { return f.name == c.name; });
    ASSERT_NE(it, failures.end()) << listed;
    EXPECT_EQ(it->reason.rfind(c.reason, 0), 0u) << listed;
    for (const CConvFileMake::FailedItem& f : failures) {
      for (const char* wrong : {"a link that leads nowhere", "folder cannot be read",
                                "system error", "is it the game's folder"}) {
        EXPECT_EQ(f.reason.find(wrong), std::string::npos) << listed;
      }
      // Voice entries are named one way: their place in voice.dat, then their name if any.
      if (f.name.rfind("AdvData\\voice.dat", 0) == 0 && f.name != "AdvData\\voice.dat") {
        EXPECT_EQ(f.name.rfind("AdvData\\voice.dat #", 0), 0u) << listed;
      }
    }
  }
  // Both sound folders missing beside the pictures: each is named.
  TempFolder game;
  fs::copy(game_->path(), game.path(), fs::copy_options::recursive);
  fs::remove_all(game.path() + "/AdvData/MUSIC");
  fs::remove_all(game.path() + "/AdvData/SE");
  TempFolder out;
  std::vector<CConvFileMake::FailedItem> failures;
  Settings s;
  s.doVoice = 0;
  Convert(game.path(), out.path(), s, &failures);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].reason.find(": the folder AdvData\\MUSIC is missing; the folder "
                                    "AdvData\\SE is missing"),
            std::string::npos)
      << failures[0].reason;
  // A real '?' in a name is no failure.
  copyPicture(game.path(), "what?.crx");
  s.doBgmSe = 0;
  const CConvFileMake::Progress p = Convert(game.path(), out.path(), s, &failures);
  EXPECT_EQ(p.failed, 0);
}

// A folder without the numbered sound files is told with the numbers the passes look for.
TEST_F(ConversionTest, MissingSoundsAreNamedByTheNumbersLookedFor) {
  const struct {
    const char* what;
    bool keepGame;  // the game's pictures and voices stay, so the folder is the game's
    const char* reason;
  } cases[] = {
      {"a folder with nothing of the game", false,
       ": expected its music and effects (AdvData\\MUSIC\\000.pcm to 059.pcm, "
       "AdvData\\SE\\000.pcm to 241.pcm); is it the game's folder?"},
      {"the game with an empty music folder and no effects folder", true,
       ": AdvData\\MUSIC holds none of 000.pcm to 059.pcm; the folder AdvData\\SE is missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder game;
    if (c.keepGame) {
      fs::copy(game_->path(), game.path(), fs::copy_options::recursive);
      fs::remove_all(game.path() + "/AdvData/MUSIC");
      fs::create_directory(game.path() + "/AdvData/MUSIC");
      fs::remove_all(game.path() + "/AdvData/SE");
    }
    TempFolder out;
    Settings s;
    s.doImages = c.keepGame ? 1 : 0;
    s.doVoice = 0;
    std::vector<CConvFileMake::FailedItem> failures;
    Convert(game.path(), out.path(), s, &failures);
    ASSERT_EQ(failures.size(), 1u);
    const std::string& reason = failures[0].reason;
    ASSERT_GE(reason.size(), std::strlen(c.reason)) << reason;
    EXPECT_EQ(reason.substr(reason.size() - std::strlen(c.reason)), c.reason) << reason;
  }
}

TEST_F(ConversionTest, JapaneseNamesBecomeShiftJisMembers) {
  TempFolder game;
  ASSERT_TRUE(kestrel_tools::BuildSampleGame(game.path()));
  // "表" is 0x95 0x5C in Shift-JIS: its trail byte is a backslash, which must not split the name.
  const Bytes picture = audio_probe::ReadFileBytes(game.path() + "/AdvData/GRP/odd.crx");
  WriteFile(game.path() + "/AdvData/GRP/表紙.crx", picture);
  WriteFile(game.path() + "/AdvData/mes/序章.mes", Bytes{'M', 'E', 'S', '0', 1, 2, 3});
  TempFolder out;
  Settings s;
  s.doBgmSe = 0;
  s.doVoice = 0;
  const CConvFileMake::Progress p = Convert(game.path(), out.path(), s);
  EXPECT_EQ(p.failed, 0);
  const std::string archivePath = out.path() + "/data/grpack.mlz";
  CArchiveReader reader;
  for (const char* member :
       {"AdvData\\GRP\\\x95\x5C\x8E\x86.rbp", "AdvData\\mes\\\x8F\x98\x8F\xCD.mes"}) {
    std::uint32_t size = 0;
    std::uint8_t* data = reader.Load(archivePath.c_str(), member, &size);
    EXPECT_NE(data, nullptr) << member;
    LocalFree(data);
  }
}

TEST_F(ConversionTest, ScanFollowsLinksOnceSkipsTheOutputFolderAndListsInAFixedOrder) {
  TempFolder game;
  ASSERT_TRUE(kestrel_tools::BuildSampleGame(game.path()));
  TempFolder elsewhere;
  WriteFile(elsewhere.path() + "/outside.crx",
            audio_probe::ReadFileBytes(game.path() + "/AdvData/GRP/tiny.crx"));
  fs::create_directory_symlink(elsewhere.path(), game.path() + "/AdvData/linked");
  fs::create_directory_symlink(game.path() + "/AdvData", game.path() + "/AdvData/GRP/loop");
  // The output folder inside the game folder, with a picture already in it.
  WriteFile(game.path() + "/data/old.crx",
            audio_probe::ReadFileBytes(game.path() + "/AdvData/GRP/tiny.crx"));
  // A second way to the same folder, met after it: the picture is still named once.
  fs::create_directory_symlink(game.path() + "/data", game.path() + "/zlink");

  const int bits[2] = {3, 3};
  const int rates[2] = {0, 0};
  CConvFileMake job(bits, rates, 1, 40);
  std::strcpy(job.gameFolder, game.path().c_str());
  std::strcpy(job.outputFolder, game.path().c_str());
  const int found = job.ScanFolder("");
  std::vector<std::string> listed;
  for (const ConvFileEntry* e = job.fileList(); e != nullptr; e = e->next) {
    listed.push_back(std::string(e->relDir) + "|" + e->fileName);
  }
  EXPECT_EQ(found, static_cast<int>(listed.size()));
  for (const std::string& entry : listed) {
    EXPECT_EQ(entry.find("old.crx"), std::string::npos) << entry;
    EXPECT_EQ(entry.find("loop"), std::string::npos) << entry;
  }
  // A linked folder is scanned like a real one; the link back up the tree is refused, by name.
  EXPECT_NE(std::find(listed.begin(), listed.end(), "AdvData\\linked|outside.crx"), listed.end());
  const std::vector<CConvFileMake::FailedItem>& failures = job.ScanFailures();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].name, "AdvData\\GRP\\loop");
  // The picture inside the data set's own folder is left out by name, not in silence.
  EXPECT_EQ(job.LeftOut(), std::vector<std::string>{"data\\old.crx"});
  EXPECT_NE(failures[0].reason.find("link loop"), std::string::npos);
  EXPECT_EQ(job.imageCount(), 21);  // startup.CRX is not counted; town.MAP is
  EXPECT_EQ(job.scriptCount(), 5);
  // Byte order within a folder; a subfolder's files where the subfolder is met.
  const std::vector<std::string> grp = {
      "AdvData\\GRP\\SYSTEM|logo.crx",
      "AdvData\\GRP\\SYSTEM|title_daytime_BG00.crx",
      "AdvData\\GRP\\SYSTEM|title_daytime_BG01.crx",
      "AdvData\\GRP\\SYSTEM|title_daytime_BG02.crx",
      "AdvData\\GRP\\SYSTEM|title_daytime_BG04.crx",
      "AdvData\\GRP\\SYSTEM|title_daytime_chip00.crx",
      "AdvData\\GRP\\SYSTEM|title_daytime_chip01.crx",
      "AdvData\\GRP|bg01.crx",      "AdvData\\GRP|bst_01.crx", "AdvData\\GRP|ev01.crx",
      "AdvData\\GRP|fg_03.crx",     "AdvData\\GRP|odd.crx",    "AdvData\\GRP|pal01.crx",
      "AdvData\\GRP|palv1.crx",     "AdvData\\GRP|sam_01.crx", "AdvData\\GRP|startup.CRX",
      "AdvData\\GRP\\sub|ev02.crx", "AdvData\\GRP|sxi_02.CRX", "AdvData\\GRP|sys_title.CRX",
      "AdvData\\GRP|tiny.crx"};
  std::vector<std::string> seen;
  for (const std::string& entry : listed) {
    if (entry.rfind("AdvData\\GRP", 0) == 0) seen.push_back(entry);
  }
  EXPECT_EQ(seen, grp);
}

TEST_F(ConversionTest, StopRequestEndsAtTheNextItemWithoutAFinishedLookingArchive) {
  TempFolder out;
  const int bits[2] = {3, 3};
  const int rates[2] = {0, 0};
  CConvFileMake job(bits, rates, 1, 40);
  std::strcpy(job.gameFolder, game_->path().c_str());
  std::strcpy(job.outputFolder, out.path().c_str());
  job.jpegQualityType = 2;
  CWinThreadCtrl control(&job);
  // The stop is already requested when the job starts: it ends before its first item.
  control.Kill();
  StartConversionThread(&job);
  control.Wait(INFINITE);
  control.Close();
  const CConvFileMake::Progress p = job.ReadProgress();
  EXPECT_TRUE(p.done);
  EXPECT_TRUE(p.stopped);
  EXPECT_FALSE(fs::exists(out.path() + "/data/grpack.mlz"));
  EXPECT_FALSE(fs::exists(ConvTemporaryOf(out.path() + "/data/grpack.mlz")));
  EXPECT_FALSE(fs::exists(out.path() + "/data/voice.mlz"));
}

// Both output folders hold the same files with the same bytes, and no temporary file.
void ExpectSameTrees(const std::string& a, const std::string& b, const std::string& what) {
  const auto first = ReadTree(a);
  const auto second = ReadTree(b);
  EXPECT_EQ(first.size(), second.size()) << what;
  for (const auto& [name, bytes] : first) {
    ASSERT_EQ(second.count(name), 1u) << what << ": " << name;
    EXPECT_TRUE(bytes == second.at(name)) << what << ": " << name;
    EXPECT_FALSE(IsConvTemporaryName(name)) << what << ": " << name;
  }
}

// The job's threads share their work through the ordered queue only; run under ThreadSanitizer
// (scripts/test), this is the conversion it watches: every pass on four threads.
TEST_F(ConversionTest, ThreadsConvertTheSampleInstallWithEveryItemCounted) {
  TempFolder out;
  Settings s;
  s.threads = 4;
  const CConvFileMake::Progress p = Convert(game_->path(), out.path(), s);
  EXPECT_TRUE(p.done);
  EXPECT_FALSE(p.stopped);
  EXPECT_EQ(p.failed, 0);
  EXPECT_EQ(p.total, 38);
  EXPECT_EQ(p.processed, 38);
  EXPECT_TRUE(fs::exists(out.path() + "/data/grpack.mlz"));
  EXPECT_TRUE(fs::exists(out.path() + "/data/voice.mlz"));
  // The other encoder's sound passes.
  TempFolder ogg;
  s.encoder = CConvFileMake::kEncoderOgg;
  s.doImages = 0;
  const CConvFileMake::Progress q = Convert(game_->path(), ogg.path(), s);
  EXPECT_EQ(q.failed, 0);
  EXPECT_EQ(q.processed, q.total);
  EXPECT_TRUE(fs::exists(ogg.path() + "/data/se/000.ogg"));
}

// The parallel job writes what the one-thread job writes, byte for byte, and counts the same,
// failures included.
TEST_F(ConversionTest, ManyCoresGiveTheSameDataSetAsOne) {
  TempFolder large;
  kestrel_tools::SampleGameOptions options;
  options.extraPictures = 24;
  ASSERT_TRUE(kestrel_tools::BuildSampleGame(large.path(), options));
  struct Case {
    const char* what;
    std::string game;
    int encoder;
    int scalePercent;
  };
  // Damaged items in every pass: the sound passes run beside the pictures on many threads, and
  // their failures must still follow the pictures' in the list, in item order.
  TempFolder damaged;
  ASSERT_TRUE(kestrel_tools::BuildSampleGame(damaged.path(), options));
  const std::string grp = damaged.path() + "/AdvData/GRP/";
  WriteFile(grp + "zz_broken.crx", Bytes(10, 0x41));
  WriteFile(damaged.path() + "/AdvData/SE/010.pcm", Bytes(40, 0x7F));
  WriteFile(damaged.path() + "/AdvData/SE/003.pcm", Bytes(40, 0x7F));
  Bytes music = audio_probe::ReadFileBytes(damaged.path() + "/AdvData/MUSIC/000.pcm");
  music.resize(music.size() / 2);
  WriteFile(damaged.path() + "/AdvData/MUSIC/002.pcm", music);
  const Case cases[] = {
      {"sample, MP3, 320", game_->path(), CConvFileMake::kEncoderMp3, 40},
      {"sample, Ogg, 640", game_->path(), CConvFileMake::kEncoderOgg, 80},
      {"larger install, MP3, 640", large.path(), CConvFileMake::kEncoderMp3, 80},
      {"damaged install, MP3, 320", damaged.path(), CConvFileMake::kEncoderMp3, 40},
  };
  for (const Case& c : cases) {
    TempFolder one;
    TempFolder many;
    Settings s;
    s.encoder = c.encoder;
    s.scalePercent = c.scalePercent;
    s.threads = 1;
    std::vector<CConvFileMake::FailedItem> failures1;
    const CConvFileMake::Progress p1 = Convert(c.game, one.path(), s, &failures1);
    s.threads = 5;
    std::vector<CConvFileMake::FailedItem> failuresN;
    const CConvFileMake::Progress pn = Convert(c.game, many.path(), s, &failuresN);
    EXPECT_EQ(p1.total, pn.total) << c.what;
    EXPECT_EQ(pn.processed, pn.total) << c.what;
    EXPECT_EQ(p1.processed, p1.total) << c.what;
    EXPECT_EQ(pn.failed, p1.failed) << c.what;
    ASSERT_EQ(failuresN.size(), failures1.size()) << c.what;
    for (std::size_t i = 0; i < failures1.size(); ++i) {
      EXPECT_EQ(failuresN[i].name, failures1[i].name) << c.what << " #" << i;
      EXPECT_EQ(failuresN[i].reason, failures1[i].reason) << c.what << " #" << i;
    }
    ExpectSameTrees(one.path(), many.path(), c.what);
  }
}

// A stop in the middle of the picture pass, with its workers busy, ends the job at once and
// leaves no archive, finished or half-written, and no temporary file.
TEST_F(ConversionTest, StopDuringThePicturePassOnManyCoresLeavesNoArchive) {
  TempFolder large;
  kestrel_tools::SampleGameOptions options;
  options.extraPictures = 60;
  ASSERT_TRUE(kestrel_tools::BuildSampleGame(large.path(), options));
  TempFolder out;
  const int bits[2] = {3, 3};
  const int rates[2] = {0, 0};
  CConvFileMake job(bits, rates, 1, 80);
  std::strcpy(job.gameFolder, large.path().c_str());
  std::strcpy(job.outputFolder, out.path().c_str());
  job.jpegQualityType = 2;
  job.threadCount = 4;
  StartConversionThread(&job);
  CWinThreadCtrl control(&job);
  CConvFileMake::Progress p = job.ReadProgress();
  while (!p.done && p.processed < 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    p = job.ReadProgress();
  }
  control.Kill();
  control.Wait(INFINITE);
  control.Close();
  p = job.ReadProgress();
  EXPECT_TRUE(p.done);
  EXPECT_TRUE(p.stopped);
  EXPECT_LT(p.processed, p.total);
  EXPECT_FALSE(fs::exists(out.path() + "/data/grpack_v.mlz"));
  for (const auto& entry : fs::recursive_directory_iterator(out.path())) {
    EXPECT_FALSE(IsConvTemporaryName(entry.path().string())) << entry.path();
  }
}

// Every item the scan meets is either converted or counted as failed, exactly once: the
// counters end equal, and the failures are the damaged items, each named once.
TEST_F(ConversionTest, DamagedInstallsCountEveryItemOnce) {
  const bool root = geteuid() == 0;
  struct Case {
    const char* what;
    std::function<void(const std::string& game, const std::string& out)> damage;
    int failed;
    std::string failedName;  // "" when the failures are not named one by one
    bool needsNonRoot;
  };
  const std::string longFolder(200, 'd');
  const Case cases[] = {
      {"a folder named like a picture",
       [](const std::string& game, const std::string&) {
         fs::create_directories(game + "/AdvData/GRP/folder.crx");
       },
       1, "AdvData\\GRP\\folder.crx", false},
      {"a picture past the longest path the job holds",
       [&](const std::string& game, const std::string&) {
         std::string folder = game + "/AdvData/GRP";
         for (int i = 0; i < 11; ++i) folder += "/" + longFolder;
         WriteFile(folder + "/deep.crx",
                   audio_probe::ReadFileBytes(game + "/AdvData/GRP/tiny.crx"));
       },
       1, "", false},
      {"an output folder whose data folder is a file",
       [](const std::string&, const std::string& out) { WriteFile(out + "/data", Bytes{1}); },
       // The data folder, 26 archive members, 5 sound files, 5 voice entries (one of them is
       // not a sound).
       1 + 26 + 5 + 4, "data", false},
      {"an unreadable subfolder",
       [](const std::string& game, const std::string&) {
         chmod((game + "/AdvData/GRP/sub").c_str(), 0);
       },
       1, "AdvData\\GRP\\sub", true},
      {"a read-only output folder",
       [](const std::string&, const std::string& out) {
         for (const char* sub : {"/data", "/data/bgm", "/data/se"}) {
           fs::create_directories(out + sub);
         }
         for (const char* sub : {"/data/bgm", "/data/se", "/data"}) {
           chmod((out + sub).c_str(), 0555);
         }
       },
       26 + 5 + 4, "chip.rbp (the converter's own chip sheet)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsNonRoot && root) {
      // Permissions do not bind the super-user; this row runs for ordinary users only.
      continue;
    }
    TempFolder game;
    ASSERT_TRUE(kestrel_tools::BuildSampleGame(game.path()));
    TempFolder out;
    c.damage(game.path(), out.path());
    const int bits[2] = {3, 3};
    const int rates[2] = {0, 0};
    CConvFileMake job(bits, rates, 1, 40);
    std::strcpy(job.gameFolder, game.path().c_str());
    std::strcpy(job.outputFolder, out.path().c_str());
    job.jpegQualityType = 2;
    job.threadCount = 3;
    StartConversionThread(&job);
    CWinThreadCtrl control(&job);
    control.Wait(INFINITE);
    control.Close();
    const CConvFileMake::Progress p = job.ReadProgress();
    const std::vector<CConvFileMake::FailedItem> failures = job.FailedItems();
    EXPECT_TRUE(p.done);
    EXPECT_FALSE(p.stopped);
    EXPECT_EQ(p.processed, p.total);
    std::string listed;
    for (const CConvFileMake::FailedItem& f : failures) listed += f.name + ": " + f.reason + "\n";
    EXPECT_EQ(p.failed, c.failed) << listed;
    EXPECT_EQ(static_cast<int>(failures.size()), p.failed);
    std::map<std::string, int> seen;
    for (const CConvFileMake::FailedItem& f : failures) {
      EXPECT_FALSE(f.reason.empty()) << f.name;
      ++seen[f.name];
    }
    for (const auto& [name, times] : seen) EXPECT_EQ(times, 1) << name;
    if (!c.failedName.empty()) {
      EXPECT_EQ(seen.count(c.failedName), 1u);
    }
    // Put the permissions back so the folders can be removed.
    for (const auto& entry : fs::recursive_directory_iterator(
             out.path(), fs::directory_options::skip_permission_denied)) {
      if (entry.is_directory()) chmod(entry.path().c_str(), 0755);
    }
    chmod((out.path() + "/data").c_str(), 0755);
    chmod((game.path() + "/AdvData/GRP/sub").c_str(), 0755);
  }
}

}  // namespace
