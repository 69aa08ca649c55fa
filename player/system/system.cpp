/*
 * Builds and tears down the objects the game runs on, turns window messages into input state, and
 * works out where the game's data lies. WndProc hands messages to SystemProc, which marks taps and
 * releases as pending and passes keys to the key map; LatchInput then moves the pending marks to
 * the latched ones and settles which presses count. FindInstallFolder tries the configured folders
 * through ResolveFolder and SetDataPaths, and falls back to the data folder beside the program.
 * The folder code relies on programFolder, set by the constructor, and on folder paths ending with
 * a separator, because names are appended to them directly.
 */
#include "player/system/system.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/file_error_text.h"
#include "common/file_routines.h"
#include "common/format_string.h"
#include "common/sjis_string.h"
#include "player/graphics/back_buffer.h"
#include "player/graphics/image.h"
#include "player/graphics/message_text.h"
#include "player/graphics/region_list.h"
#include "player/graphics/rule_transition.h"
#include "player/sound/sound_mixer.h"
#include "player/system/archive_reader.h"
#include "player/system/data_set_report.h"
#include "player/system/display.h"
#include "player/system/font_list.h"
#include "player/system/ini_file.h"
#include "player/system/popup_menu.h"

namespace {

// The keys are numbered from 1 to this count and tried in that order; the first one that gives a
// usable folder wins.
constexpr int kDataKeyCount = 5;
constexpr std::uint32_t kConfiguredFolderMaxLength = 127;
// The KEY_CEN_CTRL value at which START opens the popup menu as well as B; with other values only
// B does.
constexpr std::uint32_t kKeyCenterOpensMenu = 1;

// Appends `tail` to `out` (holding `size` bytes) when the whole of it fits; false otherwise,
// leaving `out` as it was.
bool AppendFits(char* out, std::size_t size, const char* tail) {
  const std::size_t have = std::strlen(out);
  const std::size_t add = std::strlen(tail);
  // The 1 is the terminator: "abc" plus "data" needs 3 + 4 + 1 = 8 bytes, so it fits a buffer of 8
  // and is refused by one of 7.
  if (have + add + 1 > size) return false;
  std::memcpy(out + have, tail, add + 1);
  return true;
}

bool CopyFits(char* out, std::size_t size, const char* text) {
  // Emptied first, so a text that does not fit leaves an empty string, never a cut path. The
  // buffer must hold at least one byte and must not be the text itself.
  out[0] = '\0';
  return AppendFits(out, size, text);
}

// On the device '/' separates folders as '\' does. Never a trail byte of a double-byte
// character, so it can be looked for byte by byte.
bool IsFolderSeparator(char c) { return c == '\\' || c == '/'; }

// Drops the last folder of a path that ends with a separator; the root stays.
void DropLastFolder(char* folder) {
  const std::size_t length = std::strlen(folder);
  if (length == 0) return;
  const char ending = folder[length - 1];
  // With the ending separator gone, the search finds the one before it: "\game\bin\" becomes
  // "\game\bin", then "\game\". For "\" nothing is found and the separator is put back.
  folder[length - 1] = '\0';  // the trailing separator
  // A backslash can be the second byte of a Shift-JIS character, so it needs the character-aware
  // search; '/' cannot, so strrchr will do. The later of the two finds wins.
  char* previous = StrFindLastChar(folder, '\\');
  char* slash = std::strrchr(folder, '/');
  if (slash != nullptr && (previous == nullptr || slash > previous)) previous = slash;
  if (previous != nullptr) {
    previous[1] = '\0';
  } else {
    folder[length - 1] = ending;  // nothing above: the root stays
  }
}

// Whether `folder` (a path ending with a separator) exists. The root and the current folder
// (an empty path) always do.
bool FolderExists(const char* folder) {
  char path[kSystemPathSize];
  if (!CopyFits(path, sizeof path, folder)) return false;
  const std::size_t length = std::strlen(path);
  if (length <= 1) return true;
  // The folder is looked up by its name alone, without the separator that every caller leaves on
  // the end.
  if (IsFolderSeparator(path[length - 1])) path[length - 1] = '\0';
  return FileExists(path) != 0;
}

// Why a configured folder, resolved into `resolved` (empty when it did not fit), was not taken.
std::string WhyPassedOver(const char* resolved, const char* probeName) {
  const std::size_t length = std::strlen(resolved);
  // The same sum as ResolveFolder's probe test: folder, probe name and terminator together must
  // fit kProbePathSize.
  if (length == 0 || length + std::strlen(probeName) + 1 > kProbePathSize) {
    return std::string("too long: with ") + probeName + " over the " +
           std::to_string(kProbePathSize - 1) + " bytes the game can look up";
  }
  return WhyFolderHoldsNoDataSet(resolved, probeName);
}

}  // namespace

CSystem::CSystem() {
  defaultKeys = GXGetDefaultKeys(static_cast<int>(GX_LANDSCAPEKEYS));
  keyMap.SetDefaults(
      static_cast<std::uint16_t>(defaultKeys.vkUp), static_cast<std::uint16_t>(defaultKeys.vkDown),
      static_cast<std::uint16_t>(defaultKeys.vkLeft),
      static_cast<std::uint16_t>(defaultKeys.vkRight), static_cast<std::uint16_t>(defaultKeys.vkA),
      static_cast<std::uint16_t>(defaultKeys.vkB), static_cast<std::uint16_t>(defaultKeys.vkC),
      static_cast<std::uint16_t>(defaultKeys.vkStart));
  std::memset(&input, 0, sizeof input);
  // The destructor deletes every entry of images and sprites, so unused entries must be null from
  // the start.
  std::memset(images, 0, sizeof images);
  std::memset(sprites, 0, sizeof sprites);
  std::memset(layerHeads, 0, sizeof layerHeads);
  std::memset(layerSentinels, 0, sizeof layerSentinels);
  // An empty path means "not set": MakeSaveFolder does nothing for an empty saveFolder, and
  // FolderExists takes an empty path for the current folder.
  saveFolder[0] = graphicsArchivePath[0] = scriptArchivePath[0] = seFolder[0] = '\0';
  voiceArchivePath[0] = bgmFolder[0] = movieFolder[0] = programFolder[0] = '\0';

  backBuffer = new CBackBuffer();
  mixer = new CSoundMixer();
  popupMenu = new CPopupMenu();
  regions = new CRegionList();
  voiceArchive = new CArchiveReader();
  graphicsArchive = new CArchiveReader();
  voiceArchive->ReportDamageAs("voices are silent", "voices are silent");
  graphicsArchive->ReportDamageAs("no picture or script can be loaded from it",
                                  "pictures and scripts cannot be loaded");

  // Starting values, in force until CMainApp::Initialize calls ReadSettings. Message speed 2 lies
  // on a scale from 0 (fastest) to 9, and window opacity 5 is five tenths.
  settings.textSmoothing = 0;
  settings.READ_SKIP = 0;
  settings.LOCK_SKIP = 0;
  settings.skipLockActive = 0;
  settings.MESSAGE_SADOW = 1;
  settings.MESSAGE_SPEED = 2;
  settings.WINDOW_TRANS = 5;
  settings.transparencyOn = 1;
  settings.EFFECT_USE = 1;
  settings.MEM_STREAM = 0;
  settings.KET_CUR_MODE = 0;
  settings.KET_DOUBLE_CLICK = 0;
  settings.PCM = 1;
  settings.VOICE_PLAY = 1;
  settings.SE_PLAY = 1;
  settings.MESSAGE_AUTO = 0;
  settings.MESSAGE_AUTO_BASE = 0;
  settings.MESSAGE_AUTO_ONE = 0;
  settings.MASTER_VOL = 100;
  settings.VOICE_VOL = 100;
  settings.MUSIC_VOL = 60;
  settings.SE_VOL = 60;
  settings.MOV_VOL = 100;
  settings.MASCOT_VOICE = 1;

  // The program folder. A path that does not fit the field is refused rather than cut: the
  // folder stays empty. The program never gets here with one: it refuses such a folder before
  // the game starts (program_folder.h), as the current folder would stand in for it.
  WCHAR modulePath[kSystemPathSize];
  const DWORD length = GetModuleFileNameW(nullptr, modulePath, kSystemPathSize - 1);
  // A name that was cut fills the size passed in, so only a shorter length proves that the path is
  // whole.
  if (length > 0 && length < kSystemPathSize - 1) {
    modulePath[length] = 0;
    char converted[kSystemPathSize];
    // The -1 converts the terminator too. A character may take two bytes, so a path that fitted as
    // wide text can still be too long here; the call then returns 0 and programFolder stays empty.
    const int bytes = WideCharToMultiByte(CP_ACP, 0, modulePath, -1, converted,
                                          static_cast<int>(sizeof converted), nullptr, nullptr);
    if (bytes > 0) {
      char* lastSeparator = StrFindLastChar(converted, '\\');
      if (lastSeparator != nullptr) {
        // Cuts off the program's file name but keeps the separator, so file and folder names can
        // be appended to programFolder as they are.
        lastSeparator[1] = '\0';
        std::memcpy(programFolder, converted, std::strlen(converted) + 1);
      }
    }
  }

  std::srand(GetTickCount());
}

CSystem::~CSystem() {
  // A movie's sound plays on the mixer, which goes first.
  if (backBuffer != nullptr) backBuffer->StopMovie();
  for (CImage*& image : images) {
    delete image;
    image = nullptr;
  }
  for (CSprite*& sprite : sprites) {
    delete sprite;
    sprite = nullptr;
  }
  delete messageText;
  messageText = nullptr;
  delete popupMenu;
  popupMenu = nullptr;
  if (regions != nullptr) regions->Clear();
  delete regions;
  regions = nullptr;
  delete ruleTransition;
  ruleTransition = nullptr;
  delete fontList;
  fontList = nullptr;
  delete voiceArchive;
  voiceArchive = nullptr;
  delete graphicsArchive;
  graphicsArchive = nullptr;
  delete mixer;
  mixer = nullptr;
  delete backBuffer;
  backBuffer = nullptr;
}

LRESULT CSystem::WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return SystemProc(window, message, wparam, lparam);
}

LRESULT CSystem::SystemProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The casts through int16 keep the sign: a pen dragged just left of the window gives 0xFFFF,
  // which must become -1 and not 65535.
  const std::int32_t x = static_cast<std::int16_t>(LOWORD(lparam));
  const std::int32_t y = static_cast<std::int16_t>(HIWORD(lparam));
  switch (message) {
    case WM_ACTIVATE:
      return 0;
    case WM_LBUTTONDOWN: {
      // tapPending lasts until LatchInput takes it or the pen is lifted; penDown lasts as long as
      // the pen is held.
      input.tapPending = 1;
      input.penDown = 1;
      std::int32_t tapX = x;
      std::int32_t tapY = y;
      backBuffer->tapMapper.Map(&tapX, &tapY);
      input.tapX = tapX;
      input.tapY = tapY;
      return 0;
    }
    case WM_LBUTTONUP:
      // Lifting the pen also drops a tap that was not latched yet, so a press and release between
      // two LatchInput calls arrive as a release only.
      input.tapPending = 0;
      input.penDown = 0;
      input.releasePending = 1;
      return 0;
    case WM_MOUSEMOVE:
      OnMouseMove(window, x, y, wparam);
      return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
      OnKey(window, static_cast<std::uint32_t>(wparam), message == WM_KEYDOWN ? 1 : 0);
      return 0;
    default:
      return CAppWindow::WndProc(window, message, wparam, lparam);
  }
}

void CSystem::OnMouseMove(HWND, std::int32_t x, std::int32_t y, WPARAM) {
  backBuffer->tapMapper.Map(&x, &y);
  input.tapX = x;
  input.tapY = y;
}

void CSystem::OnKey(HWND window, std::uint32_t virtualKey, std::uint32_t down) {
  // The key map updates the counters first, as the tests below read them; a counter of 1 is a new
  // press.
  keyMap.OnKey(&input, virtualKey, down, settings.KET_CUR_MODE, settings.KET_DOUBLE_CLICK);
  std::uint32_t* counters = input.counters;
  if (settings.KEY_CEN_CTRL == kKeyCenterOpensMenu) {
    // The presses are cleared only if the menu really opened, so that the game does not act on
    // them too. If Open returns 0, they stay for the game.
    if ((counters[kButtonStart] == 1 || counters[kButtonB] == 1) && popupMenu->Open(window) != 0) {
      counters[kButtonStart] = 0;
      counters[kButtonB] = 0;
    }
  } else if (counters[kButtonB] == 1 && popupMenu->Open(window) != 0) {
    counters[kButtonB] = 0;
  }
}

void CSystem::LatchInput() {
  std::uint32_t* counters = input.counters;
  // Window messages write the pending marks and the game reads the latched ones. These are
  // overwritten on each call, so a tap is seen for one round only.
  input.tapLatched = input.tapPending;
  input.releaseLatched = input.releasePending;
  input.tapPending = 0;
  input.releasePending = 0;

  // A tap or a new press of A, B or C cancels pending direction and START presses.
  bool cancelDirections = false;
  if (input.tapLatched != 0) {
    counters[kButtonC] = 0;
    counters[kButtonA] = 0;
    counters[kButtonB] = 0;
    cancelDirections = true;
  } else if (counters[kButtonC] == 1 || counters[kButtonA] == 1 || counters[kButtonB] == 1) {
    cancelDirections = true;
  }
  // This runs before the skip lock is looked at, so a left press that comes together with a tap or
  // with A, B or C cannot start the lock.
  if (cancelDirections) {
    counters[kButtonUp] = 0;
    counters[kButtonDown] = 0;
    counters[kButtonLeft] = 0;
    counters[kButtonRight] = 0;
    counters[kButtonStart] = 0;
    std::memset(input.latches, 0, sizeof input.latches);
  }

  // While the menu is open, the skip lock neither starts nor ends; the latching and cancelling
  // above still take place.
  if (popupMenu->IsOpen() != 0) return;

  if (settings.LOCK_SKIP != 0 && counters[kButtonLeft] == 1) {
    counters[kButtonLeft] = 0;
    settings.skipLockActive = 1;
    // Leaves at once, so that the call which starts the lock cannot also end it through the test
    // below.
    return;
  }
  // Tests only whether the lock is running, so it can be ended even after LOCK_SKIP was switched
  // off. The press that ends it is used up and does nothing else in the game.
  if (settings.skipLockActive != 0 &&
      (counters[kButtonC] == 1 || input.tapLatched != 0 || counters[kButtonRight] == 1)) {
    settings.skipLockActive = 0;
    counters[kButtonC] = 0;
    input.tapLatched = 0;
    counters[kButtonRight] = 0;
  }
}

void CSystem::CheckForeground() {
  HWND front = GetForegroundWindow();
  if (active != 0 && front != GetWindow()) {
    Suspend();
  } else if (active == 0 && front == GetWindow() && front != nullptr) {
    Resume();
  }
}

void CSystem::Suspend() {
  // A second call does nothing, which keeps each GXSuspend paired with one GXResume. The movie
  // stops before the mixer is suspended, because its sound plays there.
  if (active == 0) return;
  active = 0;
  backBuffer->StopMovie();
  mixer->Suspend();
  GXSuspend();
  ShowWindow(GetWindow(), SW_MINIMIZE);
}

void CSystem::Resume() {
  if (active != 0) return;
  active = 1;
  // The display comes back first, then the sound, then the window. A movie stopped by Suspend is
  // not started again.
  GXResume();
  mixer->Resume();
  ShowWindow(GetWindow(), SW_SHOW);
  // Other windows may have drawn over the screen in the meantime, so the whole of it goes on the
  // region list.
  RECT whole{0, 0, static_cast<LONG>(GetScreenWidth()), static_cast<LONG>(GetScreenHeight())};
  regions->AddRect(&whole, 1);
}

void CSystem::GetExeFolder(char* out) const {
  // No size is passed: the caller's buffer must hold the whole folder and its terminator,
  // kSystemPathSize bytes as used here. The result ends with a backslash or is empty.
  std::memcpy(out, programFolder, std::strlen(programFolder) + 1);
}

bool CSystem::DataFolderExists() const {
  char dataFolder[kSystemPathSize];
  if (!CopyFits(dataFolder, sizeof dataFolder, saveFolder)) return false;
  // saveFolder is the data folder plus "save\", so dropping one folder gives the data folder:
  // "\game\data\save\" becomes "\game\data\".
  DropLastFolder(dataFolder);
  return FolderExists(dataFolder);
}

bool CSystem::ProgramFolderExists() const { return FolderExists(programFolder); }

std::uint32_t CSystem::FindInstallFolder(const char* configName, const char* probeName) {
  char configPath[kSystemPathSize];
  // If the path of the configuration file does not fit, no configured folder is tried and the
  // default below is used. The result is 1 for a configured folder and 0 for the default, whose
  // paths are set as well.
  const bool configFits = CopyFits(configPath, sizeof configPath, programFolder) &&
                          AppendFits(configPath, sizeof configPath, configName);
  std::vector<PassedOverFolder> passedOver;
  if (configFits) {
    for (int n = 1; n <= kDataKeyCount; ++n) {
      char key[16];
      FormatString(key, "DATA%z2", n);
      char configured[kConfiguredFolderMaxLength + 1];
      IniReadString("GAME_INST_FOLDER", key, "", configured, kConfiguredFolderMaxLength,
                    configPath);
      if (configured[0] == '\0') {
        // The game keeps no longer value, so it is never tried; but it was meant as a folder.
        const std::string whole = IniReadWholeString("GAME_INST_FOLDER", key, configPath);
        if (whole.size() > kConfiguredFolderMaxLength) {
          passedOver.push_back({key, whole,
                                "longer than the " + std::to_string(kConfiguredFolderMaxLength) +
                                    " bytes the game keeps"});
        }
        continue;
      }
      // Starts empty, so that a value ResolveFolder refused for its length can be told from a
      // folder that was resolved but holds no data set.
      char resolved[kSystemPathSize] = {};
      if (ResolveFolder(resolved, configured, probeName) != 0 && SetDataPaths(resolved) != 0) {
        return 1;
      }
      passedOver.push_back(
          {key, resolved[0] != '\0' ? resolved : configured, WhyPassedOver(resolved, probeName)});
    }
  }
  char defaultFolder[kSystemPathSize];
  if (CopyFits(defaultFolder, sizeof defaultFolder, programFolder) &&
      AppendFits(defaultFolder, sizeof defaultFolder, "data\\")) {
    // The default is set without testing for the probe file, so the game has paths to work with
    // even when nothing was found.
    SetDataPaths(defaultFolder);
    ReportMissingDataSet(defaultFolder, probeName, passedOver);
  }
  return 0;
}

std::uint32_t CSystem::ResolveFolder(char* out, const char* configured, const char* probeName) {
  char folder[kSystemPathSize];
  if (configured[0] == '\0') {
    // Three kinds of value: an empty one means the program folder, one with a drive or a leading
    // separator is taken as written, and any other is relative to the program folder.
    if (!CopyFits(folder, sizeof folder, programFolder)) return 0;
  } else if ((configured[0] != '\0' && configured[1] == ':') || IsFolderSeparator(configured[0])) {
    if (!CopyFits(folder, sizeof folder, configured)) return 0;
  } else {
    if (!CopyFits(folder, sizeof folder, programFolder)) return 0;
    const char* position = configured;
    // The folder already ends with a separator, so a leading ".\" adds nothing.
    if (position[0] == '.' && IsFolderSeparator(position[1])) position += 2;
    std::size_t length = std::strlen(folder);
    while (*position != '\0') {
      if (position[0] == '.' && position[1] == '.' && IsFolderSeparator(position[2])) {
        // With the program folder "\app\bin\", the value "..\data\" first cuts it to "\app\" and
        // then grows it to "\app\data\".
        DropLastFolder(folder);
        length = std::strlen(folder);
        position += 3;
        continue;
      }
      // Whole characters, so that a trail byte 0x5C is never taken for a separator.
      const std::size_t characterBytes =
          IsSjisLeadByte(static_cast<unsigned char>(*position)) != 0 && position[1] != '\0' ? 2 : 1;
      if (length + characterBytes + 1 > sizeof folder) return 0;
      std::memcpy(folder + length, position, characterBytes);
      length += characterBytes;
      folder[length] = '\0';
      position += characterBytes;
    }
  }
  // Filled in before the probe test, so that after a result of 0 the caller can still name the
  // folder it tried. The value must end with a separator, since the probe name follows it
  // directly.
  std::memcpy(out, folder, std::strlen(folder) + 1);
  if (probeName == nullptr || probeName[0] == '\0') return 1;
  char probePath[kProbePathSize];
  if (!CopyFits(probePath, sizeof probePath, folder) ||
      !AppendFits(probePath, sizeof probePath, probeName)) {
    return 0;  // refused: a folder whose probe path does not fit cannot be tested
  }
  return FileExists(probePath) != 0 ? 1 : 0;
}

std::uint32_t CSystem::SetDataPaths(const char* dataFolder) {
  // Must stay the same choice as the probe name CMainApp::Initialize passes in; otherwise a folder
  // would be accepted for one archive and opened for another.
  const char* archiveName = GetScreenWidth() >= 640 ? "grpack_v.mlz" : "grpack.mlz";
  char graphics[kSystemPathSize];
  char voice[kSystemPathSize];
  char bgm[kSystemPathSize];
  char se[kSystemPathSize];
  char movie[kSystemPathSize];
  char save[kSystemPathSize];
  auto join = [dataFolder](char* out, const char* tail) {
    return CopyFits(out, kSystemPathSize, dataFolder) && AppendFits(out, kSystemPathSize, tail);
  };
  // "save" gets its backslash after the folder test, so leave room for it now.
  if (!join(graphics, archiveName) || !join(voice, "voice.mlz") || !join(bgm, "bgm\\") ||
      !join(se, "se\\") || !join(movie, "") || !join(save, "save\\")) {
    return 0;
  }
  save[std::strlen(save) - 1] = '\0';
  std::memcpy(graphicsArchivePath, graphics, sizeof graphics);
  // Scripts are read from the same archive as the pictures.
  std::memcpy(scriptArchivePath, graphics, sizeof graphics);
  std::memcpy(voiceArchivePath, voice, sizeof voice);
  std::memcpy(bgmFolder, bgm, sizeof bgm);
  std::memcpy(seFolder, se, sizeof se);
  std::memcpy(movieFolder, movie, sizeof movie);
  std::memcpy(saveFolder, save, sizeof save);
  AppendFits(saveFolder, sizeof saveFolder, "\\");
  // Has to come after saveFolder is complete, since MakeSaveFolder reads that field and takes off
  // its last byte as the separator.
  const std::string cause = MakeSaveFolder();
  // Named once at the start, when the game plays from this data set; each save that fails for
  // it names the same cause again.
  if (!cause.empty() && FileExists(graphicsArchivePath) != 0) {
    std::string folder = saveFolder;
    folder.pop_back();
    const std::string line = folder + " could not be made (" + cause +
                             "): no save and no progress can be written until it can";
    OutputDebugStringW(SjisToWideTemp(line.c_str()));
  }
  return 1;
}

std::string CSystem::MakeSaveFolder() {
  std::string folder = saveFolder;
  if (folder.empty()) return {};
  folder.pop_back();  // its separator
  const std::u16string wide = SjisToWide(folder);
  // Anything that already has this name counts as present, a plain file included. An empty result
  // means there is nothing to report.
  if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) return {};
  // Makes one level only, so the data folder must already exist; if it does not, the error text
  // says why.
  if (CreateDirectoryW(wide.c_str(), nullptr) != FALSE) return {};
  // Read straight after the failed call, before another system call can replace it.
  const DWORD error = GetLastError();
  // Something stands there that is no folder (a link without end or to nowhere): the write
  // itself names it.
  if (error == ERROR_ALREADY_EXISTS) return {};
  return DescribeFileError(error);
}
