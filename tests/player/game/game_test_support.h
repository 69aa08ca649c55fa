// A frame-stepping harness for the game: a fresh headless handheld (640x480 game screen, virtual
// clock), a program folder holding a data set made for the test (picture archive with the sample
// game's pictures and the test's own scripts, BGM and effect files, a voice archive), the player's
// own start-up, and frames run one at a time with input set the way the frame step latches it.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "converter/picture_conversion.h"
#include "converter/rlz_writer.h"
#include "platform/ce/coredll.h"
#include "platform/ce/device/audio_sink.h"
#include "platform/ce/device/testing.h"
#include "player/game/game.h"
#include "player/system/display.h"
#include "player/system/main_app.h"
#include "player/system/win_main.h"
#include "tools/game_sound_writer.h"
#include "tools/mes/mes_assembler.h"
#include "tools/sample_scenario.h"
#include "tools/wave_writer.h"

namespace game_test {

using Bytes = std::vector<std::uint8_t>;

inline std::filesystem::path TempFolder(const std::string& name) {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("kestrel-game-" + std::to_string(getpid()) + "-" + name);
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

inline void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// In one read where the size is known: nearly every test reads the kept picture set (megabytes),
// and a byte at a time through a stream iterator that took seconds of each test under the
// sanitizers.
inline Bytes ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
  if (size <= 0) {
    in.clear();
    in.seekg(0);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  Bytes bytes(static_cast<std::size_t>(size));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), size);
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// Width and height of a PNG file (from its header), or 0, 0.
inline std::pair<int, int> PngSizeOf(const std::string& path) {
  const Bytes bytes = ReadBytes(path);
  if (bytes.size() < 24 || bytes[1] != 'P' || bytes[2] != 'N' || bytes[3] != 'G') return {0, 0};
  auto be32 = [&](std::size_t at) {
    return static_cast<int>((bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) |
                            bytes[at + 3]);
  };
  return {be32(16), be32(20)};
}

// "AdvData/GRP/bg/room.crx" -> "AdvData\GRP\bg\room.rbp"
inline std::string MemberName(const std::string& path, const char* extension) {
  std::string member = path;
  for (char& c : member) {
    if (c == '/') c = '\\';
  }
  if (extension != nullptr) member = member.substr(0, member.rfind('.')) + extension;
  return member;
}

using PictureSet = std::vector<std::pair<std::string, Bytes>>;

// This test program's name, and its build: the sample's drawing code is linked into it, so a
// new build draws the pictures anew.
inline std::string ProgramName() {
  std::error_code ignored;
  return std::filesystem::read_symlink("/proc/self/exe", ignored).filename().string();
}
inline std::string ProgramBuildId() {
  struct stat st {};
  if (stat("/proc/self/exe", &st) != 0) return {};
  return std::to_string(st.st_size) + "-" + std::to_string(st.st_mtim.tv_sec) + "-" +
         std::to_string(st.st_mtim.tv_nsec);
}

// A picture set as one file: count, then name length, name, size and bytes for each (32-bit,
// little-endian). Empty when the file is missing or does not hold whole entries.
inline PictureSet ReadPictureSet(const std::filesystem::path& path) {
  const Bytes file = ReadBytes(path);
  PictureSet set;
  std::size_t at = 0;
  auto u32 = [&](std::uint32_t* v) {
    if (file.size() - at < 4) return false;
    *v = file[at] | (file[at + 1] << 8) | (file[at + 2] << 16) | (std::uint32_t{file[at + 3]} << 24);
    at += 4;
    return true;
  };
  std::uint32_t count = 0;
  if (!u32(&count)) return {};
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t nameSize = 0, size = 0;
    if (!u32(&nameSize) || file.size() - at < nameSize) return {};
    std::string name(file.begin() + at, file.begin() + at + nameSize);
    at += nameSize;
    if (!u32(&size) || file.size() - at < size) return {};
    set.emplace_back(std::move(name), Bytes(file.begin() + at, file.begin() + at + size));
    at += size;
  }
  return at == file.size() ? set : PictureSet{};
}

inline void WritePictureSet(const std::filesystem::path& path, const PictureSet& set) {
  Bytes file;
  auto u32 = [&](std::size_t v) {
    for (int k = 0; k < 4; ++k) file.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  };
  u32(set.size());
  for (const auto& [name, bytes] : set) {
    u32(name.size());
    file.insert(file.end(), name.begin(), name.end());
    u32(bytes.size());
    file.insert(file.end(), bytes.begin(), bytes.end());
  }
  const auto temporary = path.string() + "." + std::to_string(getpid());
  WriteFile(temporary, file);
  std::error_code ignored;
  std::filesystem::rename(temporary, path, ignored);
}

// The sample game's pictures as the converter makes them for the 640x480 screen. Made once per
// build: each test is its own process, so the whole set is kept in the build folder under the
// test program's build (and each conversion under a hash of its source picture), written to a
// temporary name and renamed, as parallel tests may race. `scalePercent` 80 makes the 640x480
// set, 40 the 320x240 one.
inline const PictureSet& SamplePictures(int scalePercent = 80) {
  static std::map<int, PictureSet> sets;
  auto found = sets.find(scalePercent);
  if (found != sets.end()) return found->second;
  const std::filesystem::path cacheFolder =
      std::filesystem::path(KESTREL_BINARY_DIR) / "tests" / "player" / "game" / "picture-cache";
  const std::string buildId = ProgramBuildId();
  const std::string setPrefix = "set-" + std::to_string(scalePercent) + "-" + ProgramName() + "-";
  const std::filesystem::path setFile = cacheFolder / (setPrefix + buildId + ".bin");
  if (!buildId.empty()) {
    PictureSet kept = ReadPictureSet(setFile);
    if (!kept.empty()) return sets.emplace(scalePercent, std::move(kept)).first->second;
  }
  // Test processes started together would all draw the whole set: the first draws it under a
  // lock while the others wait, then read what it kept.
  std::error_code ignored;
  std::filesystem::create_directories(cacheFolder, ignored);
  const std::string lockPath = (cacheFolder / (setPrefix + "lock")).string();
  const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  struct Unlock {
    int fd;
    ~Unlock() {
      if (fd >= 0) close(fd);
    }
  } unlock{lock};
  if (lock >= 0 && flock(lock, LOCK_EX) == 0 && !buildId.empty()) {
    PictureSet kept = ReadPictureSet(setFile);
    if (!kept.empty()) return sets.emplace(scalePercent, std::move(kept)).first->second;
  }
  const PictureSet pictures = [scalePercent] {
    std::vector<std::pair<std::string, Bytes>> out;
    std::vector<kestrel_tools::SampleFile> files;
    std::string error;
    kestrel_tools::SampleScenarioFiles(&files, &error);
    const std::filesystem::path cache =
        std::filesystem::path(KESTREL_BINARY_DIR) / "tests" / "player" / "game" / "picture-cache";
    std::filesystem::create_directories(cache);
    for (const auto& file : files) {
      // Pictures only (the scripts are the test's own; sounds are made below).
      const std::string extension = file.path.size() < 4 ? "" : file.path.substr(file.path.size() - 4);
      if (extension != ".crx" && extension != ".CRX") continue;
      const Bytes crx = file.make();
      std::uint64_t hash = 1469598103934665603ull;
      for (std::uint8_t b : crx) hash = (hash ^ b) * 1099511628211ull;
      const auto cached =
          cache / (std::to_string(hash) + "-" + std::to_string(scalePercent) + ".rbp");
      Bytes rbp = ReadBytes(cached);
      if (rbp.empty()) {
        const std::string name = file.path.substr(file.path.rfind('/') + 1);
        rbp = ConvertCrxPicture(crx.data(), static_cast<DWORD>(crx.size()), name.c_str(),
                                scalePercent, 1);
        const auto temporary = cache / (std::to_string(hash) + "." + std::to_string(getpid()));
        WriteFile(temporary, rbp);
        std::error_code ignored;
        std::filesystem::rename(temporary, cached, ignored);
      }
      out.emplace_back(MemberName(file.path, ".rbp"), std::move(rbp));
    }
    return out;
  }();
  if (!buildId.empty() && !pictures.empty()) {
    // This program's sets of earlier builds are of no use any more.
    for (const auto& entry : std::filesystem::directory_iterator(cacheFolder, ignored)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(setPrefix, 0) == 0 && name.find(".bin") != std::string::npos &&
          entry.path() != setFile) {
        std::filesystem::remove(entry.path(), ignored);
      }
    }
    WritePictureSet(setFile, pictures);
  }
  return sets.emplace(scalePercent, pictures).first->second;
}

// The sample pictures of the 320x240 screen in `programFolder`\data\grpack.mlz.
inline void WriteSmallPictures(const std::filesystem::path& programFolder) {
  const auto& pictures = SamplePictures(40);
  std::filesystem::create_directories(programFolder / "data");
  const std::string text = (programFolder / "data" / "grpack.mlz").string();
  const std::u16string path(text.begin(), text.end());
  CRlzWriter archive;
  archive.Create(path.c_str(), static_cast<DWORD>(pictures.size()));
  for (const auto& [member, bytes] : pictures)
    archive.AddStored(member.c_str(), bytes.data(), bytes.size());
  archive.Finish();
}

// An MP3 file of a tone made with the lame program (made once per frequency).
inline Bytes Mp3Tone(double frequency, double seconds) {
  static std::map<std::pair<double, double>, Bytes> cache;
  auto& cached = cache[{frequency, seconds}];
  if (!cached.empty()) return cached;
  const auto folder = TempFolder("tone");
  const auto wav = folder / "tone.wav";
  const auto mp3 = folder / "tone.mp3";
  WriteFile(wav, kestrel_tools::WriteWave(
                     kestrel_tools::MakeTone(frequency, 22050, 1, seconds).samples, 1, 22050));
  const std::string command =
      "lame --quiet -b 64 '" + wav.string() + "' '" + mp3.string() + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) == 0) cached = ReadBytes(mp3);
  std::filesystem::remove_all(folder);
  return cached;
}

inline constexpr double kBgmHz = 440.0;
inline constexpr double kSeHz = 880.0;
inline constexpr double kVoiceHz = 300.0;
inline constexpr double kTitleBgmHz = 523.0;
inline constexpr double kSystemVoiceHz = 660.0;

// Pictures a test adds to the data sets it writes (member name, RBP bytes): stand-ins for
// pictures the sample game does not draw.
inline std::vector<std::pair<std::string, Bytes>>& ExtraPictures() {
  static std::vector<std::pair<std::string, Bytes>> pictures;
  return pictures;
}

// Writes a data set into `programFolder`\data: the sample pictures, the scripts (name ->
// source), BGM 000, 001 and the title's 025, effects 000 and 001, voices VOICE\hxe\v0001 and
// VOICE\sxi\v0003, and every character's system voices.
inline void WriteDataSet(const std::filesystem::path& programFolder,
                         const std::map<std::string, std::string>& scripts,
                         const std::map<std::string, Bytes>& rawScripts = {}) {
  const auto data = programFolder / "data";
  std::filesystem::create_directories(data);
  const auto& pictures = SamplePictures();
  CRlzWriter archive;
  const std::u16string path = [&] {
    std::string text = (data / "grpack_v.mlz").string();
    return std::u16string(text.begin(), text.end());
  }();
  archive.Create(path.c_str(), static_cast<DWORD>(pictures.size() + ExtraPictures().size() +
                                                 scripts.size() + rawScripts.size()));
  for (const auto& [member, bytes] : pictures)
    archive.AddStored(member.c_str(), bytes.data(), bytes.size());
  for (const auto& [member, bytes] : ExtraPictures())
    archive.AddStored(member.c_str(), bytes.data(), bytes.size());
  for (const auto& [name, source] : scripts) {
    Bytes bytes;
    std::string error;
    if (!kestrel_mes::AssembleMes(source, &bytes, &error)) {
      ADD_FAILURE() << name << ": " << error;
      continue;
    }
    const std::string member = "AdvData\\mes\\" + name + ".mes";
    archive.AddPacked(member.c_str(), bytes.data(), bytes.size());
  }
  for (const auto& [name, bytes] : rawScripts) {
    const std::string member = "AdvData\\mes\\" + name + ".mes";
    archive.AddStored(member.c_str(), bytes.data(), bytes.size());
  }
  archive.Finish();

  WriteFile(data / "bgm" / "000.mp3", Mp3Tone(kBgmHz, 2.0));
  WriteFile(data / "bgm" / "001.mp3", Mp3Tone(kBgmHz, 0.5));
  WriteFile(data / "bgm" / "025.mp3", Mp3Tone(kTitleBgmHz, 2.0));
  WriteFile(data / "se" / "000.mp3", Mp3Tone(kSeHz, 0.5));
  WriteFile(data / "se" / "001.mp3", Mp3Tone(kSeHz, 0.5));
  CRlzWriter voices;
  const std::u16string voicePath = [&] {
    std::string text = (data / "voice.mlz").string();
    return std::u16string(text.begin(), text.end());
  }();
  // Every character's system voices.
  const std::vector<int> systemVoices = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 17};
  const char* const characters[] = {"hxa", "hxb", "hxf", "hxd", "hxc", "hxe", "sxi", "sxh",
                                    "sxg", "sxe", "sxf", "sxd", "sxc", "sxb", "sxa", "sxj"};
  voices.Create(voicePath.c_str(), static_cast<DWORD>(2 + 16 * systemVoices.size()));
  const Bytes voice = Mp3Tone(kVoiceHz, 1.0);
  voices.AddStored("VOICE\\hxe\\v0001.mp3", voice.data(), voice.size());
  voices.AddStored("VOICE\\sxi\\v0003.mp3", voice.data(), voice.size());
  const Bytes line = Mp3Tone(kSystemVoiceHz, 0.5);
  for (const char* character : characters) {
    for (int number : systemVoices) {
      const std::string member = std::string("VOICE\\sys\\") + character + "_sys" +
                                 std::to_string(number) + ".mp3";
      voices.AddStored(member.c_str(), line.data(), line.size());
    }
  }
  voices.Finish();
}

// A started player on a data set of the given scripts, on the title's entrance (the logo and the
// opening movie skipped): tests start their own script with StartScript.
class GameRun {
 public:
  GameRun(const std::string& name, const std::map<std::string, std::string>& scripts,
          const std::map<std::string, Bytes>& rawScripts = {}) {
    folder_ = TempFolder(name);
    setenv("KESTREL_PROGRAM_DIR", folder_.c_str(), 1);
    WriteDataSet(folder_, scripts, rawScripts);
    // The decoder libraries are looked for in the program folder.
    for (const char* overlay : {"Mirrowen.ovl", "Quendrel.ovl"}) {
      std::error_code ignored;
      std::filesystem::copy_file(std::filesystem::path(KESTREL_BINARY_DIR) / "player" / overlay,
                                 folder_ / overlay, ignored);
    }
    HostTestResetDevice(HostPanelKind::kPortrait480x640);
    AudioSelectSink("capture");
    AudioClearCaptured();
    started_ = StartPlayer(GetModuleHandleW(nullptr), SW_SHOW, &session_);
    app = session_.app;
    if (app != nullptr) app->subState = 5;
  }
  ~GameRun() {
    if (session_.app != nullptr) ShutDownPlayer(&session_);
    AudioSelectSink("");
    std::filesystem::remove_all(folder_);
  }
  bool Started() const { return started_ && app != nullptr; }

  // Enters the scenario with `script` as a route start does.
  bool StartScript(const char* script) {
    app->ResetForReplay();
    return app->LoadScript(script) == 1;
  }

  // Runs one due frame (input set before it is latched by that frame).
  void Frame() {
    const std::uint32_t before = app->dispatchCount;
    for (int guard = 0; guard < 1000 && app->dispatchCount == before; ++guard) {
      HostTestPumpMessages();
      app->OnIdle();
      if (app->errorBits != 0) break;
    }
    for (std::uint32_t& counter : app->input.counters) counter = 0;  // keys released
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }
  // Runs frames until `done` holds (at most `limit` frames); the number run, or -1.
  template <typename Predicate>
  int FramesUntil(Predicate done, int limit = 2000) {
    for (int i = 0; i < limit; ++i) {
      if (done()) return i;
      Frame();
    }
    return done() ? limit : -1;
  }

  // Input for the next frame.
  void Press(int button) { app->input.counters[button] = 1; }
  void Hold(int button) { app->input.counters[button] = 2; }
  // A tap at a point of the 800x600 space.
  void Tap(int x, int y) {
    app->input.tapPending = 1;
    app->input.tapX = static_cast<std::int32_t>(x * GetScreenWidth() / GetVirtualWidth());
    app->input.tapY = static_cast<std::int32_t>(y * GetScreenHeight() / GetVirtualHeight());
  }

  // The back buffer's pixel at a point of the 800x600 space as 0xRRGGBB (from RGB565).
  std::uint32_t Pixel(int x, int y) const;

  CMainApp* app = nullptr;

 private:
  std::filesystem::path folder_;
  PlayerSession session_;
  bool started_ = false;
};

// Colours within `tolerance` per channel (RGB565 and JPEG coding both round).
inline bool Near(std::uint32_t a, std::uint32_t b, int tolerance = 24) {
  for (int shift = 0; shift <= 16; shift += 8) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

inline std::uint32_t FromRgb565(std::uint16_t p) {
  const std::uint32_t r = (p >> 11) & 0x1F;
  const std::uint32_t g = (p >> 5) & 0x3F;
  const std::uint32_t b = p & 0x1F;
  return ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}

// Energy of one frequency in a run of mono samples (Goertzel), relative to the run's energy.
inline double ToneShare(const std::vector<std::int16_t>& stereo, std::uint32_t rate,
                        std::size_t firstFrame, std::size_t frames, double hz) {
  const double w = 2.0 * 3.14159265358979 * hz / rate;
  const double coefficient = 2.0 * std::cos(w);
  double s1 = 0, s2 = 0, total = 0;
  for (std::size_t i = 0; i < frames && 2 * (firstFrame + i) + 1 < stereo.size(); ++i) {
    const double x = (stereo[2 * (firstFrame + i)] + stereo[2 * (firstFrame + i) + 1]) / 2.0;
    const double s0 = x + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
    total += x * x;
  }
  if (total <= 0) return 0;
  const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
  return power / (total * frames / 2.0);
}

}  // namespace game_test

#include "player/graphics/back_buffer.h"

namespace game_test {

inline std::uint32_t GameRun::Pixel(int x, int y) const {
  const CBackBuffer* back = app->backBuffer;
  const int px = static_cast<int>(x * GetScreenWidth() / GetVirtualWidth());
  const int py = static_cast<int>(y * GetScreenHeight() / GetVirtualHeight());
  return FromRgb565(back->GetBits()[py * static_cast<int>(back->GetWidth()) + px]);
}

}  // namespace game_test
