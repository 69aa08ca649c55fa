#include "tools/sample_game.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>

#include "tools/crx_writer.h"
#include "tools/file_bytes.h"
#include "tools/game_sound_writer.h"
#include "tools/sample_movie.h"
#include "tools/voice_dat_writer.h"
#include "tools/wave_writer.h"

namespace kestrel_tools {

namespace {

using Bytes = std::vector<std::uint8_t>;

// A smooth, deterministic picture: gradients with a few bands, so it codes like a real one.
CrxPicture Scene(int width, int height, CrxPicture::Kind kind, int seed) {
  CrxPicture p;
  p.width = width;
  p.height = height;
  p.kind = kind;
  const int bpp = p.BytesPerPixel();
  p.pixels.resize(static_cast<std::size_t>(width) * height * bpp);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* px = &p.pixels[(static_cast<std::size_t>(y) * width + x) * bpp];
      const int band = ((x / 40) + (y / 30) + seed) % 4;
      if (kind == CrxPicture::Kind::kPalette) {
        px[0] = static_cast<std::uint8_t>((x * 7 / std::max(width, 1) + band + seed) % 8);
        continue;
      }
      px[0] = static_cast<std::uint8_t>((x * 255 / std::max(width - 1, 1) + seed * 40) & 0xFF);
      px[1] = static_cast<std::uint8_t>((y * 255 / std::max(height - 1, 1)) ^ (band * 32));
      px[2] = static_cast<std::uint8_t>(128 + 100 * std::sin((x + y + seed * 13) / 37.0));
      if (bpp == 4) px[3] = 255;
    }
  }
  if (kind == CrxPicture::Kind::kPalette) {
    for (int i = 0; i < 8; ++i) {
      p.palette.push_back(static_cast<std::uint8_t>(i * 30));
      p.palette.push_back(static_cast<std::uint8_t>(255 - i * 25));
      p.palette.push_back(static_cast<std::uint8_t>((i * 70 + seed) & 0xFF));
    }
  }
  return p;
}

// A character: an opaque body in the middle with fully transparent side margins.
CrxPicture Character(int width, int height, int margin, int seed) {
  CrxPicture p = Scene(width, height, CrxPicture::Kind::kRgba32, seed);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* px = &p.pixels[(static_cast<std::size_t>(y) * width + x) * 4];
      const bool outside = x < margin || x >= width - margin;
      const bool soft = x == margin || x == width - margin - 1;
      px[3] = outside ? 0 : (soft ? 128 : 255);
    }
  }
  return p;
}

// A magenta-keyed chip sheet: rounded chips on magenta.
CrxPicture ChipSheet(int width, int height, int seed) {
  CrxPicture p = Scene(width, height, CrxPicture::Kind::kRgb24, seed);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* px = &p.pixels[(static_cast<std::size_t>(y) * width + x) * 3];
      const int cx = x % 32 - 16;
      const int cy = y % 32 - 16;
      if (cx * cx + cy * cy > 12 * 12) {
        px[0] = 255;  // blue
        px[1] = 0;
        px[2] = 255;  // red
      }
    }
  }
  return p;
}

Bytes Script(const char* name) {
  // Placeholder scenario bytecode: a recognisable header and a body that packs well.
  Bytes b = {'M', 'E', 'S', '0'};
  for (const char* c = name; *c != '\0'; ++c) b.push_back(static_cast<std::uint8_t>(*c));
  b.push_back(0);
  for (int i = 0; i < 600; ++i) b.push_back(static_cast<std::uint8_t>((i * 7) % 23 + (i / 50)));
  return b;
}

Bytes MapFile(int seed) {
  Bytes b;
  for (int i = 0; i < 2000; ++i) b.push_back(static_cast<std::uint8_t>((i / 40 + seed) % 5));
  return b;
}

bool MakeFolders(const std::string& path) {
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at == path.size() || path[at] == '/') {
      const std::string prefix = path.substr(0, at);
      if (::mkdir(prefix.c_str(), 0755) != 0) {
        struct stat st;
        if (::stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
      }
    }
  }
  return true;
}

}  // namespace

std::vector<VoiceDatEntry> SampleVoiceEntries(double seconds) {
  std::vector<VoiceDatEntry> entries;
  entries.push_back({"hxe\\v0001.pcm", WriteGamePcmVoice(MakeTone(300, 22050, 1, seconds))});
  entries.push_back({"hxe\\v0002.PCM", WriteGamePcmVoice(MakeTone(350, 22050, 1, seconds))});
  entries.push_back({"sxi\\v0003.pcm", WriteGamePcmRaw(MakeTone(400, 22050, 1, seconds))});
  entries.push_back({"list.txt", Bytes{'v', 'o', 'i', 'c', 'e'}});
  entries.push_back(
      {"sxi\\v0004.pcm", WriteWave(MakeTone(450, 22050, 1, seconds).samples, 1, 22050)});
  return entries;
}

SampleMovieOptions SampleOpeningMovieOptions() {
  SampleMovieOptions options;
  options.width = 320;
  options.height = 240;
  options.frames = 30;
  options.jmv.frameRate = 15;
  options.sound = "ogg";
  return options;
}

std::vector<SampleFile> SampleGameFiles(const SampleGameOptions& options) {
  using K = CrxPicture::Kind;
  std::vector<SampleFile> files;
  auto add = [&](std::string path, std::function<Bytes()> make) {
    files.push_back({std::move(path), std::move(make)});
  };
  add("STARDISC.EXE", [] { return Bytes{}; });

  // Pictures of every kind the converter meets.
  add("AdvData/GRP/bg01.crx", [] { return WriteCrxV2(Scene(800, 600, K::kRgb24, 1)); });
  add("AdvData/GRP/ev01.crx", [] { return WriteCrxV1(Scene(800, 600, K::kRgb24, 2)); });
  add("AdvData/GRP/bst_01.crx", [] { return WriteCrxV2(Character(320, 600, 70, 3)); });
  add("AdvData/GRP/sxi_02.CRX", [] { return WriteCrxV2(Character(400, 560, 41, 4)); });
  add("AdvData/GRP/fg_03.crx", [] { return WriteCrxV2(Character(240, 400, 0, 5)); });
  add("AdvData/GRP/sys_title.CRX", [] { return WriteCrxV2(ChipSheet(256, 128, 6)); });
  add("AdvData/GRP/sam_01.crx", [] { return WriteCrxV1(ChipSheet(128, 96, 7)); });
  add("AdvData/GRP/pal01.crx", [] { return WriteCrxV2(Scene(200, 150, K::kPalette, 8)); });
  add("AdvData/GRP/palv1.crx", [] { return WriteCrxV1(Scene(101, 80, K::kPalette, 9)); });
  add("AdvData/GRP/tiny.crx", [] { return WriteCrxV2(Scene(7, 300, K::kRgb24, 10)); });
  add("AdvData/GRP/odd.crx", [] { return WriteCrxV2(Scene(333, 177, K::kRgb24, 11)); });
  add("AdvData/GRP/startup.CRX", [] { return WriteCrxV2(Scene(64, 64, K::kRgb24, 12)); });
  add("AdvData/GRP/sub/ev02.crx", [] { return WriteCrxV2(Scene(800, 600, K::kRgb24, 13)); });
  // What the player loads first: the logo and the title's pictures (small stand-ins; the sample
  // scenario brings the real ones under the same names).
  for (const char* name : {"logo", "title_daytime_BG00", "title_daytime_BG01", "title_daytime_BG02",
                           "title_daytime_BG04", "title_daytime_chip00", "title_daytime_chip01"}) {
    add(std::string("AdvData/GRP/SYSTEM/") + name + ".crx",
        [] { return WriteCrxV2(Scene(16, 12, K::kRgb24, 14)); });
  }
  for (int i = 0; i < options.extraPictures; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "AdvData/GRP/extra/ex%04d.crx", i);
    add(name, [i] {
      return i % 2 == 0 ? WriteCrxV2(Scene(800, 600, K::kRgb24, 20 + i))
                        : WriteCrxV1(Scene(800, 600, K::kRgb24, 20 + i));
    });
  }

  // Scripts and map files.
  for (const char* name : {"prologue", "day01", "day02", "sample_01"}) {
    add(std::string("AdvData/mes/") + name + ".mes", [name] { return Script(name); });
  }
  add("AdvData/mes/empty.mes", [] { return Bytes{}; });
  add("AdvData/MAP/town.MAP", [] { return MapFile(1); });
  add("AdvData/readme.txt", [] { return Bytes{'n', 'o', 't', 'e'}; });

  // Music: raw PCM in stereo and mono, and one coded track that is counted but not converted.
  const double music = options.musicSeconds;
  add("AdvData/MUSIC/000.pcm", [music] { return WriteGamePcmRaw(MakeTone(440, 22050, 2, music)); });
  add("AdvData/MUSIC/001.pcm", [music] { return WriteGamePcmRaw(MakeTone(330, 44100, 1, music)); });
  add("AdvData/MUSIC/005.pcm",
      [music] { return WriteGamePcmVoice(MakeTone(550, 22050, 2, music)); });

  // Effects in every form: raw, LZ-coded, a WAVE file, and one that is never converted.
  add("AdvData/SE/000.pcm", [] { return WriteGamePcmRaw(MakeTone(880, 22050, 1, 0.3)); });
  add("AdvData/SE/001.pcm", [] { return WriteGamePcmEffect(MakeTone(660, 22050, 2, 0.4)); });
  add("AdvData/SE/002.pcm",
      [] { return WriteWave(MakeTone(770, 22050, 1, 0.3).samples, 1, 22050); });
  add("AdvData/SE/003.pcm", [] {
    Bytes b = WriteGamePcmRaw(MakeTone(990, 22050, 1, 0.2));
    b[8] = 2;
    return b;
  });

  // The opening movie the title plays, with its sound track. The converter does not touch it:
  // it is copied as it is into the data set's own folder.
  add(std::string(kSampleOpeningMovie) + ".jmv",
      [] { return MakeSampleMovie(SampleOpeningMovieOptions()); });
  add(std::string(kSampleOpeningMovie) + ".ogg",
      [] { return MakeSampleMovieSound(SampleOpeningMovieOptions()); });

  // The voice archive: zlib-coded voices, a raw one, a WAVE one and an entry that is no sound.
  const double voice = options.voiceSeconds;
  add("AdvData/voice.dat", [voice] { return WriteVoiceDat(SampleVoiceEntries(voice)); });
  return files;
}

bool BuildSampleGame(const std::string& folder, const SampleGameOptions& options) {
  if (!MakeFolders(folder)) return false;
  for (const SampleFile& file : SampleGameFiles(options)) {
    const std::string path = folder + "/" + file.path;
    if (!MakeFolders(path.substr(0, path.rfind('/')))) return false;
    if (!WriteFileBytes(path, file.make())) return false;
  }
  return true;
}

}  // namespace kestrel_tools
