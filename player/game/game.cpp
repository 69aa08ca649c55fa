/*
 * Runs the handler of the current mode and holds the services the modes share: resets, volume,
 * movie start and the mapping from virtual to screen coordinates. The handlers steer the game
 * through mode and subState, which DispatchMode reads afresh on each call. ResetToTitle takes down
 * stage, sound and script; ResetForReplay clears less and ends in script mode, and
 * RestartForReplay runs one after the other. The resets and PlayMovie set bgmNo or seNo to -1 for
 * "nothing playing", and ApplyVolume relies on that.
 */
#include "player/game/game.h"

#include <cstring>

#include "common/sjis_string.h"
#include "player/game/game_content.h"
#include "player/game/read_lists.h"
#include "player/graphics/back_buffer.h"
#include "player/graphics/image.h"
#include "player/graphics/message_text.h"
#include "player/graphics/region_list.h"
#include "player/graphics/rule_transition.h"
#include "player/sound/sound_mixer.h"
#include "player/system/display.h"
#include "player/system/popup_menu.h"

namespace {
constexpr std::int32_t kVirtualWidth = 800;
constexpr std::int32_t kVirtualHeight = 600;
}  // namespace

CGame::CGame() : readLists(new CReadLists()) {
  // Until kestrel.cfg is read at start-up, the words whose load default is not 0 get it here:
  // weather effects on, every character's voice on, START opens the menu.
  settings.SACRA_MODE = 1;
  settings.KEY_CEN_CTRL = 1;
  for (std::uint32_t& use : settings.CHAR_VOICE_USE) use = 1;
}

CGame::~CGame() {
  FreeScript();
  DropWindowSheetAhead();
  FreeSaveThumbnail();
  FreeSaveSlotCaptions(&slotCaptions);
  delete readLists;
  readLists = nullptr;
  delete spareCapture_;
  spareCapture_ = nullptr;
}

void CGame::DispatchMode() {
  ++dispatchCount;
  // The mode is read once, so a handler that changes it takes effect at the next call.
  switch (mode) {
    case MODE_TITLE:
      RunTitle();
      break;
    case MODE_SCRIPT:
      RunScript();
      break;
    case MODE_BACK_TO_TITLE:
      RunBackToTitle();
      break;
    case MODE_QUICK_OPTION:
      RunQuickOption();
      break;
    case MODE_CONFIRM:
      RunConfirm();
      break;
    case MODE_SYSTEM_CONFIG:
      RunSystemConfig();
      break;
    case MODE_MASCOT_VOICE:
      RunMascotVoiceSelect();
      break;
    case MODE_VOICE_CONFIG:
      RunVoiceConfig();
      break;
    case MODE_SAVE_LOAD:
      RunSaveLoad();
      break;
    case MODE_SAVE_ICON:
      RunSaveIconSelect();
      break;
    case MODE_LOAD:
      RunLoad();
      break;
    case MODE_CG:
      RunCgMode();
      break;
    case MODE_MUSIC:
      RunMusicMode();
      break;
    case MODE_STORY_MENU:
      RunStorySelect();
      break;
    case MODE_AFTER_STORY:
      RunAfterScenes();
      break;
    case MODE_DRAMA:
      RunDramaScenes();
      break;
    case MODE_ULTIMATE:
      RunUltimateScenes();
      break;
    case MODE_SCENE_REPLAY:
      RunSceneReplay();
      break;
    default:
      // Modes without a handler (83, 999) run nothing.
      break;
  }
}

// Only scriptBuffer is freed; bytecode is merely forgotten along with it. Since the pointers end
// up null, a second call does no harm.
void CGame::FreeScript() {
  DropLookAhead();
  if (scriptBuffer != nullptr) LocalFree(scriptBuffer);
  scriptBuffer = nullptr;
  bytecode = nullptr;
  bytecodeSize = 0;
  pc = 0;
}

// The stage, weather and effect state both resets clear.
void CGame::ZeroGameState() {
  // Clearing by memset needs these members to remain plain data: an owned pointer added to one of
  // them would leak here.
  std::memset(variables, 0, sizeof(std::int16_t) * kGameVariableCount);
  std::memset(&characterMove, 0, sizeof characterMove);
  std::memset(&eventMove, 0, sizeof eventMove);
  std::memset(characters, 0, sizeof characters);
  std::memset(&weather, 0, sizeof weather);
  std::memset(&background, 0, sizeof background);
  std::memset(&eventPicture, 0, sizeof eventPicture);
  weatherType = 0;
  weatherDensity = 0;
  messageNo = 0;
  eventDimmed = 0;
  dateCode = 0;
}

std::uint32_t CGame::ResetToTitle() {
  EnableSaveLoad(0);
  // The movie is stopped ahead of the mixer, through which its sound track plays.
  if (backBuffer != nullptr && backBuffer->IsMoviePlaying() != 0) backBuffer->StopMovie();
  if (mixer != nullptr) mixer->StopAll();
  delete ruleTransition;
  ruleTransition = nullptr;
  ReleaseAllSprites();
  // A transition cut short leaves its capture: its block is kept for the next one to write over.
  RetireCapture();
  FreeAllImages();
  delete messageText;
  messageText = nullptr;
  windowShown = 0;
  indicatorShown = 0;
  spriteUpdateParameter = 256;
  quakeX = 0;
  quakeY = 0;
  std::memset(&snapshot, 0, sizeof snapshot);
  if (pendingThumbnail != nullptr) LocalFree(pendingThumbnail);
  pendingThumbnail = nullptr;
  pendingThumbnailSize = 0;
  StopWeather();
  FreeScript();
  // The numbers must follow StopAll: left as they were, ApplyVolume would go on setting volumes
  // for sounds that have ended.
  bgmNo = -1;
  bgmLoop = 0;
  seNo = -1;
  seLoop = 0;
  std::memset(&choice, 0, sizeof choice);
  voiceName[0] = '\0';
  framesOnOp = 0;
  mode = MODE_TITLE;
  subState = 0;
  scriptName[0] = '\0';
  nameLine[0] = '\0';
  std::memset(effectWords, 0, sizeof effectWords);
  ZeroGameState();
  const std::uint32_t result = InvalidateVirtualRect(0, 0, kVirtualWidth, kVirtualHeight);
  // Replaces the 0 set above, so the title begins in sub-state 5.
  subState = 5;
  mode = MODE_TITLE;
  return result;
}

std::uint32_t CGame::RunBackToTitle() {
  InvalidateVirtualRect(0, 0, kVirtualWidth, kVirtualHeight);
  // ResetToTitle would delete a running transition, so the mode stays as it is, repainting the
  // whole screen each time, until the transition is gone.
  if (ruleTransition != nullptr) return 1;
  ResetToTitle();
  return 1;
}

// Unlike ResetToTitle, this does not itself stop the mixer, release sprites or images, or touch
// bgmNo. It leaves script mode set with no script loaded and an empty name, so the caller has to
// supply the script next.
void CGame::ResetForReplay() {
  FreeScript();
  quakeX = 0;
  quakeY = 0;
  seNo = -1;
  seLoop = 0;
  std::memset(&choice, 0, sizeof choice);
  if (pendingThumbnail != nullptr) LocalFree(pendingThumbnail);
  pendingThumbnail = nullptr;
  pendingThumbnailSize = 0;
  voiceName[0] = '\0';
  framesOnOp = 0;
  mode = MODE_SCRIPT;
  subState = 0;
  scriptName[0] = '\0';
  ZeroGameState();
  BuildMessageWindow();
  std::memset(&snapshot, 0, sizeof snapshot);
  EnableSaveLoad(1);
}

void CGame::RestartForReplay() {
  // ResetToTitle deletes messageText, so the object is hidden from it behind a null pointer and
  // put back before ResetForReplay builds the message window.
  CMessageText* kept = messageText;
  messageText = nullptr;
  ResetToTitle();
  messageText = kept;
  ResetForReplay();
}

// Category 0 takes percent as the master volume and scales each channel's stored setting by it; 1
// to 4 take it as the volume of music, voice, effects or movie and scale it by the stored master.
// A MUSIC_VOL of 80 at 50 percent gives 40. The settings themselves are not changed.
void CGame::ApplyVolume(std::uint32_t category, std::uint32_t percent) {
  if (mixer == nullptr) return;
  const bool moviePlaying = backBuffer != nullptr && backBuffer->IsMoviePlaying() != 0;
  auto set = [&](int channel, std::uint32_t volume) {
    mixer->SetVolume(mixer->GetChannel(channel), static_cast<int>(volume));
  };
  switch (category) {
    case 0:
      // Music and movie sound share one channel, so which setting applies depends on whether a
      // movie is playing.
      if (!moviePlaying && bgmNo != -1) set(kChannelBgm, settings.MUSIC_VOL * percent / 100);
      if (moviePlaying) set(kChannelBgm, settings.MOV_VOL * percent / 100);
      if (seNo != -1) set(kChannelSe, settings.SE_VOL * percent / 100);
      set(kChannelVoice, settings.VOICE_VOL * percent / 100);
      break;
    case 1:
      if (!moviePlaying && bgmNo != -1) set(kChannelBgm, settings.MASTER_VOL * percent / 100);
      break;
    case 2:
      set(kChannelVoice, settings.MASTER_VOL * percent / 100);
      break;
    case 3:
      if (seNo != -1) set(kChannelSe, settings.MASTER_VOL * percent / 100);
      break;
    case 4:
      if (moviePlaying) set(kChannelBgm, settings.MASTER_VOL * percent / 100);
      break;
    default:
      break;
  }
}

// Returns 0 once the movie runs and 1 when none was started; in that case bgmNo keeps the music's
// number.
std::uint32_t CGame::PlayMovie(const char* name) {
  if (backBuffer == nullptr || name == nullptr) return 1;
  // Only the part after the last backslash is used, as the folder comes from movieFolder. A plain
  // byte search could split a Shift-JIS character whose second byte is also 0x5C.
  const char* slash = StrFindLastChar(name, '\\');
  const char* file = slash != nullptr ? slash + 1 : name;
  const std::uint32_t volume = settings.MOV_VOL * settings.MASTER_VOL / 100;
  if (backBuffer->PlayMovie(movieFolder, file, mixer, static_cast<int>(volume), 0, 1,
                            settings.VGA_QUALITY) == 0) {
    backBuffer->StopMovie();
    return 1;
  }
  // The movie's sound track has taken channel 0 from the music: the music that played before
  // must be able to start again with the same number afterwards.
  bgmNo = -1;
  bgmLoop = 0;
  return 0;
}

std::uint32_t CGame::InvalidateVirtualRect(std::int32_t x, std::int32_t y, std::int32_t w,
                                           std::int32_t h) {
  const std::int64_t screenWidth = GetScreenWidth();
  const std::int64_t screenHeight = GetScreenHeight();
  const std::int64_t virtualWidth = GetVirtualWidth();
  const std::int64_t virtualHeight = GetVirtualHeight();
  if (virtualWidth == 0 || virtualHeight == 0 || regions == nullptr) return 0;
  // The 64-bit operands keep the products from overflowing, and multiplying before dividing keeps
  // the precision: on a screen 1600 wide over a virtual width of 800, x 10 becomes 20.
  const std::int64_t left = x * screenWidth / virtualWidth;
  const std::int64_t top = y * screenHeight / virtualHeight;
  RECT rect{static_cast<LONG>(left), static_cast<LONG>(top),
            static_cast<LONG>(left + w * screenWidth / virtualWidth),
            static_cast<LONG>(top + h * screenHeight / virtualHeight)};
  return regions->AddRect(&rect, 1);
}

std::uint32_t CGame::HitTestTap(std::int32_t x, std::int32_t y, std::int32_t w,
                                std::int32_t h) const {
  const std::int64_t screenWidth = GetScreenWidth();
  const std::int64_t virtualWidth = GetVirtualWidth();
  if (virtualWidth == 0) return 0;
  const std::int64_t left = x * screenWidth / virtualWidth;
  // The width ratio scales both axes here: with 1600 over 800, y 50 becomes 100.
  const std::int64_t top = y * screenWidth / virtualWidth;
  const std::int64_t width = w * screenWidth / virtualWidth;
  const std::int64_t height = h * screenWidth / virtualWidth;
  // All four edges count as inside, so a tap on the border shared by two touching areas hits both.
  return input.tapX >= left && input.tapX <= left + width && input.tapY >= top &&
                 input.tapY <= top + height
             ? 1
             : 0;
}
