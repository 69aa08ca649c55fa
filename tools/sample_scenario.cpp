#include "tools/sample_scenario.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tools/art_canvas.h"
#include "tools/crx_writer.h"
#include "tools/file_bytes.h"
#include "tools/game_sound_writer.h"
#include "tools/label_font.h"
#include "tools/mes/mes_assembler.h"
#include "tools/sample_music.h"
#include "tools/sample_screens.h"
#include "tools/sample_stage_art.h"
#include "tools/sample_voices.h"

namespace kestrel_tools {

namespace {

using Bytes = std::vector<std::uint8_t>;

CrxPicture Blank(int width, int height, bool alpha) {
  CrxPicture p;
  p.width = width;
  p.height = height;
  p.kind = alpha ? CrxPicture::Kind::kRgba32 : CrxPicture::Kind::kRgb24;
  p.pixels.assign(static_cast<std::size_t>(width) * height * p.BytesPerPixel(), 0);
  return p;
}

void Put(CrxPicture* p, int x, int y, std::uint32_t rgb, int alpha = 255) {
  if (x < 0 || y < 0 || x >= p->width || y >= p->height) return;
  const int bpp = p->BytesPerPixel();
  std::uint8_t* px = &p->pixels[(static_cast<std::size_t>(y) * p->width + x) * bpp];
  px[0] = static_cast<std::uint8_t>(rgb & 0xFF);
  px[1] = static_cast<std::uint8_t>((rgb >> 8) & 0xFF);
  px[2] = static_cast<std::uint8_t>((rgb >> 16) & 0xFF);
  if (bpp == 4) px[3] = static_cast<std::uint8_t>(alpha);
}

void FillRect(CrxPicture* p, int x, int y, int w, int h, std::uint32_t rgb, int alpha = 255) {
  for (int yy = y; yy < y + h; ++yy) {
    for (int xx = x; xx < x + w; ++xx) Put(p, xx, yy, rgb, alpha);
  }
}

// A side button's face: a rounded panel with its name in one line, or in two when it has a
// line break (a long name would not read at the size one line allows).
void SideButton(ArtCanvas* c, int x, int y, const std::string& name, bool highlighted) {
  constexpr int kW = 58, kH = 32;
  if (highlighted) {
    c->Panel(x + 1, y + 1, kW - 2, kH - 2, 9, kSampleHighlightTop, kSampleHighlightBottom,
             0xFFF4D0);
  } else {
    c->Panel(x + 1, y + 1, kW - 2, kH - 2, 9, kSampleButtonTop, kSampleButtonBottom, 0xE8D8A0, 235);
  }
  const std::uint32_t ink = highlighted ? 0x2A1A08 : 0xFFFFFF;
  const std::size_t br = name.find('\n');
  if (br == std::string::npos) {
    SampleLabelFont().DrawCentred(c, name, x, y, kW, kH, 12, ink, !highlighted);
    return;
  }
  SampleLabelFont().DrawCentred(c, name.substr(0, br), x, y + 3, kW, 12, 12, ink, !highlighted);
  SampleLabelFont().DrawCentred(c, name.substr(br + 1), x, y + 17, kW, 12, 12, ink, !highlighted);
}

// The message window sheet: frame, panel, side buttons and their highlighted looks, marks, hide
// box, choice box and highlight, wait indicator cels and button labels, where the engine cuts
// them. The top-left pixel is opaque so the sheet keeps its coordinates.
CrxPicture MessageWindowSheet() {
  ArtCanvas p(800, 600, true);
  // Frame: a 4-unit border around 736 x 208.
  p.FillRect(0, 0, 736, 4, kSampleWindowFrame);
  p.FillRect(0, 204, 736, 4, kSampleWindowFrame);
  p.FillRect(0, 0, 4, 208, kSampleWindowFrame);
  p.FillRect(732, 0, 4, 208, kSampleWindowFrame);
  p.FillRect(0, 208, 736, 170, kSampleWindowPanel);
  // The side buttons (quick option, auto mode, skip, quick save) carry the names the menu gives
  // the same actions; the label shown beside the window while one is highlighted says it whole.
  // Auto mode's face says it in kana: at the faces' size the strokes of 動 run together.
  struct Side {
    const char* face;
    const char* label;
  };
  const Side sides[4] = {{"メニュー", "メニュー表示"},
                         {"オート", "自動送り"},
                         {"スキップ", "スキップ"},
                         {"クイック\nセーブ", "クイックセーブ"}};
  for (int b = 0; b < 4; ++b) {
    SideButton(&p, 742, 4 + 32 * b, sides[b].face, false);
    SideButton(&p, 742, 132 + 32 * b, sides[b].face, true);
    const int y = 415 + 24 * b;
    p.Panel(481, y, 152, 24, 8, 0x2A3C78, 0x101838, 0xE8D8A0, 235);
    SampleLabelFont().DrawCentred(&p, sides[b].label, 481, y, 152, 24, 15, 0xFFFFFF);
  }
  p.FillRect(744, 283, 24, 24, 0xC0C0C0);
  p.FillRect(744, 307, 24, 24, 0xC0C0C0);
  p.FillRect(747, 261, 18, 18, 0x808080);
  p.FillRect(772, 261, 18, 18, 0xF0C040);
  p.FillRect(0, 378, 480, 40, 0x203060);
  p.FillRect(0, 458, 480, 40, 0xF0C040, 160);
  for (int k = 0; k < 7; ++k) {
    p.FillRect(482 + 36 * k + 10 + k, 378 + 10, 16 - k, 16 - k, 0xFFFFFF);
  }
  return p.ToCrx();
}

// The rule picture: 25 cells of a 32-unit tile, each a smaller opaque disc (the tile's outline
// as it is eaten away).
CrxPicture RulePicture() {
  CrxPicture p = Blank(800, 32, true);
  for (int cell = 0; cell < 25; ++cell) {
    const double radius = 23.0 * (25 - cell) / 25.0;
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        const double d = std::hypot(x - 15.5, y - 15.5);
        Put(&p, cell * 32 + x, y, 0xFFFFFF, d <= radius ? 255 : 0);
      }
    }
  }
  return p;
}

CrxPicture Flat(int width, int height, std::uint32_t rgb) {
  CrxPicture p = Blank(width, height, false);
  FillRect(&p, 0, 0, width, height, rgb);
  return p;
}

CrxPicture Room() {
  CrxPicture p = Blank(800, 600, false);
  FillRect(&p, 0, 0, 400, 600, kSampleRoomLeft);
  FillRect(&p, 400, 0, 400, 600, kSampleRoomRight);
  return p;
}

// A character: a flat body with transparent margins the converter trims away.
CrxPicture Character(std::uint32_t rgb) {
  CrxPicture p = Blank(300, 500, true);
  FillRect(&p, 60, 20, 180, 480, rgb);
  return p;
}

// A weather sheet: rows of 32 x 24 cels with a soft dot in each. The top-left pixel is
// barely opaque so the sheet keeps its coordinates.
CrxPicture WeatherSheet(std::uint32_t rgb) {
  CrxPicture p = Blank(256, 164, true);
  for (int y = 0; y < 164; ++y) {
    for (int x = 0; x < 256; ++x) {
      const double d = std::hypot(x % 32 - 16.0, y % 24 - 12.0);
      Put(&p, x, y, rgb, d < 6 ? 255 : 0);
    }
  }
  Put(&p, 0, 0, rgb, 1);
  return p;
}

// The text between the first and the last double quote of a source line, with its line breaks
// taken out.
std::string QuotedText(const std::string& line) {
  const std::size_t first = line.find('"');
  const std::size_t last = line.rfind('"');
  if (first == std::string::npos || last <= first) return "";
  std::string text = line.substr(first + 1, last - first - 1);
  for (std::size_t at; (at = text.find("\\n")) != std::string::npos;) text.erase(at, 2);
  for (std::size_t at; (at = text.find("\\\\")) != std::string::npos;) text.erase(at, 1);
  return text;
}

// The voiced lines of a scene source: each `voice "VOICE\\<code>\\<name>"` spoken in the pitch of
// the character the code names. The speech synthesiser reads kana only, so a voice line may
// carry the kana reading of its message after "# reading:"; otherwise the message that follows
// is spoken as it is written.
void CollectSpokenLines(const std::string& source, std::vector<SpokenLine>* lines) {
  static const std::string kReading = "# reading:";
  std::string pending;  // the voice entry waiting for its message
  int pitch = 50;
  std::size_t start = 0;
  while (start < source.size()) {
    std::size_t end = source.find('\n', start);
    if (end == std::string::npos) end = source.size();
    const std::string line = source.substr(start, end - start);
    start = end + 1;
    if (line.rfind("voice ", 0) == 0) {
      const std::size_t reading = line.find(kReading);
      std::string name = QuotedText(line.substr(0, reading));
      if (name.rfind("VOICE\\", 0) == 0) name.erase(0, 6);
      pending = name.empty() ? "" : name + ".pcm";
      pitch = 50;
      const auto& characters = SampleRouteCharacters();
      for (std::size_t k = 0; k < characters.size(); ++k) {
        if (name.rfind(std::string(characters[k].code) + "\\", 0) == 0) {
          pitch = 35 + 6 * static_cast<int>(k);
        }
      }
      if (reading != std::string::npos && !pending.empty()) {
        std::string text = line.substr(reading + kReading.size());
        text.erase(0, text.find_first_not_of(' '));
        lines->push_back({pending, text, pitch});
        pending.clear();
      }
    } else if (line.rfind("message ", 0) == 0 && !pending.empty()) {
      lines->push_back({pending, QuotedText(line), pitch});
      pending.clear();
    }
  }
}

bool ReadText(const std::filesystem::path& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool MakeFolders(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  return !error;
}

}  // namespace

std::string SampleScenarioSourceFolder() {
  // The folder is named by the build, not by __FILE__, which a build may give relative to its own
  // folder.
  return (std::filesystem::path(KESTREL_TOOLS_SOURCE_DIR) / "sample_game").string();
}

bool SampleScenarioFiles(std::vector<SampleFile>* files, std::string* error) {
  auto add = [&](std::string path, std::function<Bytes()> make) {
    files->push_back({std::move(path), std::move(make)});
  };
  add("AdvData/GRP/SYSTEM/Messwin.crx", [] { return WriteCrxV2(MessageWindowSheet()); });
  add("AdvData/GRP/SYSTEM/eff.crx", [] { return WriteCrxV2(RulePicture()); });
  add("AdvData/GRP/bg/black.crx", [] { return WriteCrxV2(Flat(800, 600, 0x000000)); });
  add("AdvData/GRP/bg/room.crx", [] { return WriteCrxV2(Room()); });
  add("AdvData/GRP/bg/street.crx", [] { return WriteCrxV2(Flat(800, 600, kSampleStreet)); });
  add("AdvData/GRP/hxe_mina.crx", [] { return WriteCrxV2(Character(kSampleMina)); });
  add("AdvData/GRP/sxi_ren.crx", [] { return WriteCrxV2(Character(kSampleRen)); });
  add("AdvData/GRP/SYSTEM/sacra01.CRX", [] { return WriteCrxV2(WeatherSheet(0xF8B0C8)); });
  add("AdvData/GRP/SYSTEM/sacra02.CRX", [] { return WriteCrxV2(WeatherSheet(0xF090B0)); });
  add("AdvData/GRP/SYSTEM/yuki01.CRX", [] { return WriteCrxV2(WeatherSheet(0xFFFFFF)); });
  add("AdvData/GRP/SYSTEM/saku_yuki01.CRX", [] { return WriteCrxV2(WeatherSheet(0xF8D0E0)); });
  add("AdvData/GRP/SYSTEM/saku_yuki02.CRX", [] { return WriteCrxV2(WeatherSheet(0xF8E0F0)); });
  AddSampleScreenFiles(files);
  AddSampleStageFiles(files);
  // The title's music, the routes' and the route menus' pieces, and the voice archive again
  // with the system voices added.
  add("AdvData/MUSIC/025.pcm", [] { return WriteGamePcmRaw(SampleTitleMusic(8.0)); });
  for (int track : SampleMusicTracks()) {
    char path[32];
    std::snprintf(path, sizeof path, "AdvData/MUSIC/%03d.pcm", track);
    add(path, [track] { return WriteGamePcmRaw(SampleMusic(track, kSampleMusicSeconds)); });
  }

  std::error_code failure;
  std::vector<std::filesystem::path> sources;
  // Each step of the listing reports its failure instead of throwing it.
  for (std::filesystem::directory_iterator entry(SampleScenarioSourceFolder(), failure);
       !failure && entry != std::filesystem::directory_iterator(); entry.increment(failure)) {
    if (entry->path().extension() == ".mes") sources.push_back(entry->path());
  }
  if (failure) {
    if (error != nullptr) *error = "cannot list " + SampleScenarioSourceFolder();
    return false;
  }
  std::sort(sources.begin(), sources.end());
  std::vector<SpokenLine> spoken;
  for (const auto& source : sources) {
    std::string text;
    Bytes bytes;
    std::string why;
    if (!ReadText(source, &text) || !kestrel_mes::AssembleMes(text, &bytes, &why)) {
      if (error != nullptr) *error = source.filename().string() + ": " + why;
      return false;
    }
    add("AdvData/mes/" + source.filename().string(), [bytes] { return bytes; });
    CollectSpokenLines(text, &spoken);
  }
  // The voice archive again, with the system voices and the scenes' spoken lines added. A line
  // whose entry the install already has (a test tone) keeps it.
  add("AdvData/voice.dat", [spoken] {
    std::vector<VoiceDatEntry> entries = SampleVoiceEntries(SampleGameOptions{}.voiceSeconds);
    std::vector<SpokenLine> lines;
    for (const SpokenLine& line : spoken) {
      bool present = false;
      for (const VoiceDatEntry& entry : entries) present = present || entry.name == line.entry;
      if (!present) lines.push_back(line);
    }
    for (VoiceDatEntry& line : SampleSystemVoices()) entries.push_back(std::move(line));
    for (VoiceDatEntry& line : SpeakLines(lines)) entries.push_back(std::move(line));
    return WriteVoiceDat(entries);
  });
  return true;
}

bool BuildSampleScenario(const std::string& folder, std::string* error) {
  std::vector<SampleFile> files;
  if (!SampleScenarioFiles(&files, error)) return false;
  for (const SampleFile& file : files) {
    const std::string path = folder + "/" + file.path;
    if (!MakeFolders(path.substr(0, path.rfind('/')))) return false;
    if (!WriteFileBytes(path, file.make())) {
      if (error != nullptr) *error = "cannot write " + path;
      return false;
    }
  }
  return true;
}

}  // namespace kestrel_tools
