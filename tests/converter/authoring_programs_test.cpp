// The authoring programs make_crx, make_game_sound and make_movie, checked with the converter's
// readers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "converter/bmp_image.h"
#include "converter/conv_resources.h"
#include "converter/crx_reader.h"
#include "converter/game_pcm.h"
#include "converter/sound_decoder.h"
#include "platform/kernel/kernel.h"
#include "tests/command_output.h"
#include "tests/whole_file.h"
#include "tools/game_sound_writer.h"
#include "tools/wave_writer.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
// Ends in a slash, so a program name, or a whole command that begins with one, can be appended
// directly.
const std::string kTools = std::string(KESTREL_BINARY_DIR) + "/tools/";

using whole_file::Read;
using whole_file::Write;

// A 24-bit bitmap, bottom-up with padded rows, of a known pattern.
Bytes Bitmap24(int w, int h) {
  // Rounds the row's bytes up to a multiple of 4, as BMP requires: 13 pixels give 39 bytes and a
  // stride of 40, 5 pixels give 15 and 16.
  const int stride = (w * 3 + 3) & ~3;
  // The 54 bytes are the 14-byte file header plus the 40-byte info header. The zero fill also
  // settles the row padding and every header field not set below, such as compression, where 0
  // means uncompressed.
  Bytes b(54 + stride * h, 0);
  b[0] = 'B';
  b[1] = 'M';
  le::Write32(&b[2], static_cast<uint32_t>(b.size()));
  le::Write32(&b[10], 54);
  le::Write32(&b[14], 40);
  le::Write32(&b[18], static_cast<uint32_t>(w));
  le::Write32(&b[22], static_cast<uint32_t>(h));
  le::Write16(&b[26], 1);
  le::Write16(&b[28], 24);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Here y counts from the top while rows are stored bottom-up, so with h = 7 the top row y =
      // 0 lands in stored row 6.
      BYTE* px = &b[54 + (h - 1 - y) * stride + 3 * x];
      // Blue depends on x alone, green on y alone and red on both, so swapped channels or a
      // flipped or shifted picture would show up in the comparison.
      px[0] = static_cast<BYTE>(x * 9);
      px[1] = static_cast<BYTE>(y * 13);
      px[2] = static_cast<BYTE>(x ^ y);
    }
  }
  return b;
}

// Packs one bitmap in both CRX versions, unpacks each with its own reader and compares the pixels
// with the source. The width of 13 is deliberate in effect: its rows need padding, which the two
// readers treat differently.
TEST(AuthoringPrograms, MakeCrxWritesWhatTheReadersRead) {
  char name[] = "/tmp/kestrel_progs_XXXXXX";
  const std::string folder = mkdtemp(name);
  const Bytes bmp = Bitmap24(13, 7);
  Write(folder + "/in.bmp", bmp);
  for (int version : {1, 2}) {
    const std::string out = folder + "/out" + std::to_string(version) + ".crx";
    ASSERT_EQ(std::system((kTools + "make_crx " + folder + "/in.bmp " + out + " --version " +
                           std::to_string(version))
                              .c_str()),
              0);
    const Bytes crx = Read(out);
    Bytes decoded;
    DWORD stride;
    if (version == 2) {
      // Goes in as the size of the CRX file and comes back as the size of the decoded bitmap,
      // which the copy below relies on.
      DWORD size = static_cast<DWORD>(crx.size());
      BYTE* b = ReadCrxV2(crx.data(), &size);
      ASSERT_NE(b, nullptr);
      decoded.assign(b, b + size);
      // The reader's buffer belongs to the caller, so it is released once its bytes have been
      // copied out.
      LocalFree(b);
      stride = (13 * 3 + 3) & ~3u;
    } else {
      CrxHeader header;
      ASSERT_TRUE(ReadCrxHeader(crx.data(), static_cast<DWORD>(crx.size()), &header));
      // ReadCrxV1 fills a buffer the caller provides, so its size has to be worked out from the
      // header first.
      decoded.assign(CrxV1BitmapBlockSize(header), 0);
      ASSERT_EQ(ReadCrxV1(decoded.data(), crx.data(), static_cast<DWORD>(decoded.size()),
                          static_cast<DWORD>(crx.size())),
                0);
      // Version 1 decodes to rows without padding: 39 bytes apart, against 40 for version 2.
      stride = 13 * 3;
    }
    for (int y = 0; y < 7; ++y) {
      // Each side steps by its own stride, so row 1 starts at byte 93 in a version 1 result and at
      // 94 in the source. Only the 39 pixel bytes are compared, leaving padding out.
      EXPECT_EQ(0,
                std::memcmp(&decoded[54 + y * stride], &bmp[54 + y * ((13 * 3 + 3) & ~3)], 13 * 3))
          << "version " << version << " row " << y;
    }
  }
  EXPECT_NE(
      std::system((kTools + "make_crx " + folder + "/missing.bmp " + folder + "/x.crx 2>/dev/null")
                      .c_str()),
      0);
  fs::remove_all(folder);
}

TEST(AuthoringPrograms, MakeGameSoundWritesEveryForm) {
  char name[] = "/tmp/kestrel_progs_XXXXXX";
  const std::string folder = mkdtemp(name);
  const kestrel_tools::GameSound tone = kestrel_tools::MakeTone(500, 22050, 1, 0.5);
  Write(folder + "/in.wav", kestrel_tools::WriteWave(tone.samples, 1, 22050));
  DWORD tableSize = 0;
  // The table is filled in this process before DecodeSePcm is called; the make_game_sound runs are
  // separate processes and cannot fill it for the test.
  std::memcpy(GetSoundCodecTable(), LoadBinaryResource(kResourceIdCodecTable, &tableSize),
              kSoundCodecTableSize);
  for (const char* form : {"raw", "effect", "voice"}) {
    const std::string out = folder + "/" + form + ".pcm";
    ASSERT_EQ(
        std::system((kTools + "make_game_sound " + folder + "/in.wav " + out + " " + form).c_str()),
        0);
    const Bytes file = Read(out);
    GamePcmHeader header;
    ASSERT_TRUE(ReadGamePcmHeader(file.data(), static_cast<DWORD>(file.size()), &header)) << form;
    // dataSize counts the unpacked 16-bit samples in bytes, even in the forms that store them
    // packed.
    EXPECT_EQ(header.dataSize, tone.samples.size() * 2) << form;
    EXPECT_EQ(header.codecFlag, std::string(form) == "raw" ? 0 : 1) << form;
    if (std::string(form) == "effect") {
      // The comparison below reads only the first dataSize bytes, two for each mono sample.
      Bytes pcm(header.dataSize * 2);
      EXPECT_TRUE(DecodeSePcm(pcm.data(), file.data() + kGamePcmPackedOffset, header.dataSize,
                              header.packedSize, 0));
      double energy = 0;
      for (std::size_t i = 0; i < tone.samples.size(); ++i) {
        // Read16 yields an unsigned value; without the cast a sample of -1 would count as 65535.
        const double e = static_cast<std::int16_t>(le::Read16(&pcm[2 * i])) - tone.samples[i];
        energy += e * e;
      }
      // The packing is lossy, so the root mean square error is bounded instead of demanding equal
      // samples; 80 is under 1% of the amplitude.
      EXPECT_LT(std::sqrt(energy / tone.samples.size()), 80.0);  // of an amplitude of 12000
    }
  }
  fs::remove_all(folder);
}

// A program whose output cannot be written says so, and why, in its exit status and leaves nothing
// behind.
TEST(AuthoringPrograms, UnwritableOutputFails) {
  char name[] = "/tmp/kestrel_progs_XXXXXX";
  const std::string folder = mkdtemp(name);
  Write(folder + "/in.bmp", Bitmap24(5, 3));
  Write(folder + "/in.wav",
        kestrel_tools::WriteWave(kestrel_tools::MakeTone(500, 22050, 1, 0.5).samples, 1, 22050));
  const std::string missing = folder + "/missing/out";
  for (const std::string& command :
       {"make_crx " + folder + "/in.bmp " + missing + " --version 1",
        "make_crx " + folder + "/in.bmp " + missing + " --version 2",
        "make_game_sound " + folder + "/in.wav " + missing + " effect"}) {
    const command_output::Result r = command_output::RunShell(kTools + command);
    EXPECT_EQ(r.status, 1) << command;
    // The text before the first space, such as make_crx, is also the prefix of the program's error
    // message.
    const std::string program = command.substr(0, command.find(' '));
    EXPECT_EQ(r.output, program + ": could not write " + missing +
                            ": the place it must be written cannot be reached (folder missing)\n")
        << command;
    // The program must not create the missing folder to make its write succeed.
    EXPECT_FALSE(fs::exists(folder + "/missing")) << command;
  }
  fs::remove_all(folder);
}

// make_movie's own flags: asking for help or giving a flag it does not know writes nothing (the
// flag is no output name), and a write that fails says why.
TEST(AuthoringPrograms, MakeMovieHelpAndRefusalsWriteNothingAndAFailedWriteNamesItsCause) {
  char name[] = "/tmp/kestrel_progs_XXXXXX";
  const std::string folder = mkdtemp(name);
  const std::string program = kTools + "make_movie";
  struct Case {
    const char* arguments;
    int status;
    const char* says;  // on standard output (help) or standard error (refusals)
    bool onError;
  };
  const Case cases[] = {
      {"--help", 0, "usage: make_movie OUTPUT_BASE", false},
      {"-h", 0, "usage: make_movie OUTPUT_BASE", false},
      {"out --help", 0, "usage: make_movie OUTPUT_BASE", false},
      {"--colour blue", 2, "make_movie: unknown option --colour\nusage: make_movie", true},
      {"out --frames", 2, "missing value after --frames", true},
      {"out --sound wav", 2, "bad value for --sound: wav", true},
      {"", 2, "make_movie: missing OUTPUT_BASE", true},
      {"one two", 2, "make_movie: one name too many: two", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    // Running inside the empty folder means a file made from a relative name such as out would
    // land where the is_empty check sees it.
    const std::string run = "cd " + folder + " && " + program + " " + c.arguments;
    // Each stream on its own (the runner adds its own 2>&1 after the group).
    const command_output::Result out = command_output::RunShell("{ " + run + " 2>/dev/null; }");
    // The order of redirections matters: standard error is first pointed at the captured output,
    // and only then is standard output discarded. The other way round, both would be lost.
    const command_output::Result err = command_output::RunShell("{ " + run + " 2>&1 >/dev/null; }");
    EXPECT_EQ(out.status, c.status) << out.output;
    EXPECT_NE((c.onError ? err : out).output.find(c.says), std::string::npos)
        << out.output << err.output;
    // The stream not expected to speak must stay silent, so help never leaks into errors nor a
    // refusal into normal output.
    EXPECT_EQ((c.onError ? out : err).output, "");
    EXPECT_TRUE(fs::is_empty(folder));
  }
  // A written movie with its sound track, and none in a folder that is missing.
  const std::string small = " --size 16x16 --frames 2";
  // Asserted because file_size below throws when the file does not exist.
  ASSERT_EQ(command_output::RunShell(program + " " + folder + "/m" + small).status, 0);
  EXPECT_GT(fs::file_size(folder + "/m.jmv"), 0u);
  EXPECT_GT(fs::file_size(folder + "/m.ogg"), 0u);
  const command_output::Result missing =
      command_output::RunShell(program + " " + folder + "/missing/m" + small);
  // A failed write exits with 1, apart from the 2 that the refused arguments above give.
  EXPECT_EQ(missing.status, 1);
  // The track is written first, so that a movie is never left without it.
  EXPECT_EQ(missing.output, "make_movie: could not write " + folder +
                                "/missing/m.ogg: the place it must be written cannot be reached "
                                "(folder missing)\n");
  EXPECT_FALSE(fs::exists(folder + "/missing"));
  fs::remove_all(folder);
}

}  // namespace
