// The game part of the application object: the game mode and its dispatcher, the scenario script
// and its interpreter, the stage (background, event picture, characters and faces), the message
// window and choices, the sound cues, the script transitions, the weather and the read lists.
// Everything runs on the window thread inside the frame step.
#pragma once

#include <cstdint>

#include "player/game/save_failures.h"
#include "player/game/save_slot_captions.h"
#include "player/game/screens/screen_kit.h"
#include "player/game/screens/screen_state.h"
#include "player/system/system.h"

class CReadLists;
struct CReadFlags;

// The error word's bits: a picture could not be loaded; an image slot number was out of range.
inline constexpr std::uint32_t kErrorPictureLoad = 1u << 31;
inline constexpr std::uint32_t kErrorImageSlot = 1u << 23;

// Game modes.
inline constexpr std::uint32_t MODE_TITLE = 0;
inline constexpr std::uint32_t MODE_STORY_MENU = 10;
inline constexpr std::uint32_t MODE_AFTER_STORY = 11;
inline constexpr std::uint32_t MODE_DRAMA = 12;
inline constexpr std::uint32_t MODE_ULTIMATE = 13;
inline constexpr std::uint32_t MODE_QUICK_OPTION = 30;
inline constexpr std::uint32_t MODE_CONFIRM = 35;
inline constexpr std::uint32_t MODE_SYSTEM_CONFIG = 50;
inline constexpr std::uint32_t MODE_MASCOT_VOICE = 51;
inline constexpr std::uint32_t MODE_VOICE_CONFIG = 52;
inline constexpr std::uint32_t MODE_SAVE_LOAD = 60;
inline constexpr std::uint32_t MODE_SAVE_ICON = 61;
inline constexpr std::uint32_t MODE_LOAD = 62;
inline constexpr std::uint32_t MODE_BACK_TO_TITLE = 63;
inline constexpr std::uint32_t MODE_CG = 80;
inline constexpr std::uint32_t MODE_SCENE_REPLAY = 81;
inline constexpr std::uint32_t MODE_MUSIC = 82;
inline constexpr std::uint32_t MODE_SCRIPT = 99;
inline constexpr std::uint32_t MODE_QUIT = 999;
// The shell's older name of the scenario mode.
inline constexpr std::uint32_t MODE_SCENARIO = MODE_SCRIPT;

inline constexpr int kVariableCount = 65536;
// Banks 0-49 belong to the running game (saved with it, zeroed by the resets).
inline constexpr int kGameVariableCount = 50 * 256;
inline constexpr int kVariableTextCutMode = 25361;
inline constexpr int kVariableAlreadyRead = 25595;

inline constexpr int kCharacterPositions = 4;
inline constexpr int kChoiceEntries = 4;
inline constexpr int kWeatherRecords = 64;

// Fixed image and sprite slots.
inline constexpr int kSlotCapture = 0;
inline constexpr int kSlotBackground = 18;
inline constexpr int kSlotFaceBase = 20;
inline constexpr int kSlotCharacterBase = 24;
inline constexpr int kSlotEvent = 28;
inline constexpr int kSlotWeatherImage = 253;
inline constexpr int kSlotWeatherSpriteBase = 400;
inline constexpr int kSlotChoiceTextImage = 254;
inline constexpr int kSlotWindowImage = 255;
// The message window's sheet and the keep flag it is loaded with.
inline constexpr char kWindowSheetFile[] = "AdvData\\GRP\\SYSTEM\\Messwin.crx";
inline constexpr std::uint32_t kWindowSheetKeep = 1;
inline constexpr int kSlotChoiceSpriteBase = 480;
inline constexpr int kSlotChoiceHighlight = 489;
inline constexpr int kSlotWindowSpriteBase = 500;
inline constexpr int kSlotWaitIndicator = 509;
inline constexpr int kSlotButtonLabel = 510;

// Mixer channels of the cues.
inline constexpr int kChannelBgm = 0;
inline constexpr int kChannelSe = 10;
inline constexpr int kChannelVoice = 20;

struct CharacterRecord {
  std::uint32_t used;
  char characterName[32];
  char faceName[32];
  std::int32_t x;
  std::int32_t y;
  std::int32_t trimX;
  std::int32_t trimY;
  std::int32_t faceTrimX;
  std::int32_t faceTrimY;
  std::int32_t scale;
  std::int32_t baseX;
  std::int32_t baseY;
  std::int32_t offsetX;
  std::int32_t offsetY;
};

struct EventPictureRecord {
  char name[32];
  std::int32_t x;
  std::int32_t y;
};

struct BackgroundRecord {
  char name[128];
  std::int32_t destX;
  std::int32_t destY;
  std::int32_t sourceLeft;
  std::int32_t sourceTop;
  std::int32_t width;
  std::int32_t height;
};

struct MoveAnimation {
  std::uint32_t active;
  std::int32_t startX;
  std::int32_t startY;
  std::int32_t targetX;
  std::int32_t targetY;
  std::uint32_t startClock;
};

struct ChoiceState {
  std::uint32_t active;
  std::uint32_t count;
  std::uint32_t chosen;
  std::int32_t boxX;
  std::int32_t boxY;
  std::int32_t reserved;
  std::int32_t boxStep;
  char entryText[kChoiceEntries][48];
  char entryLabel[kChoiceEntries][24];
  char lastMessage[256];
  char lastName[32];
};

struct WeatherParticle {
  std::uint32_t live;
  std::uint32_t depth;
  std::uint32_t kind;
  std::int32_t x;
  std::int32_t y;
  std::int32_t fallSpeed;
  std::int32_t swayAngle;
  std::int32_t swayStep;
  std::int32_t swayRadius;
};

struct WeatherState {
  std::uint32_t limit;
  std::int32_t windDirection;
  std::int32_t windStrength;
  std::uint32_t spawnInterval;
  std::uint32_t stepCount;
  std::uint32_t lastUpdate;
  WeatherParticle particles[kWeatherRecords];
};

// The save snapshot: the state a save restores, rebuilt at every message and choice. Its fields
// and their places in a save file are listed once in save_snapshot.cpp; this is only the copy in
// memory, never read from or written to a file as it lies.
inline constexpr int kSnapshotNameSize = 32;
inline constexpr int kSnapshotVoiceSize = 64;
inline constexpr int kSnapshotDateSize = 20;
inline constexpr int kSnapshotCaptionSize = 64;
struct CSaveSnapshot {
  char magic[4];
  std::uint32_t size;
  char date[kSnapshotDateSize];
  char caption[kSnapshotCaptionSize];
  std::uint32_t icon;
  std::uint32_t pc;
  std::uint32_t framesOnOp;
  std::uint16_t dateCode;
  char scriptName[kSnapshotNameSize];
  char voiceName[kSnapshotVoiceSize];
  char nameLine[kSnapshotNameSize];
  std::int16_t variables[kGameVariableCount];
  std::uint32_t messageNo;
  std::uint32_t weatherType;
  std::int32_t weatherDensity;
  std::uint32_t condition;
  std::uint32_t windowShown;
  std::uint32_t indicatorShown;
  std::int32_t bgmNo;
  std::uint32_t bgmLoop;
  std::int32_t seNo;
  std::uint32_t seLoop;
  CharacterRecord characters[kCharacterPositions];
  EventPictureRecord eventPicture;
  ChoiceState choice;
};

// The file a character's or face's picture `name` is loaded from ("AdvData\GRP\" + name +
// ".crx", its tint marks "*" and "@" taken off) into `out` of kImageNameSize bytes; returns the
// tint the marks ask for (0 none). EventPictureFile does the same for an event picture.
std::uint32_t StagePictureFile(char* out, const char* name);
void EventPictureFile(char* out, const char* name);

class CGame : public CSystem {
 public:
  CGame();
  ~CGame() override;

  // --- Game object and dispatcher (game.cpp) ---
  void DispatchMode();
  std::uint32_t ResetToTitle();
  std::uint32_t RunBackToTitle();
  void ResetForReplay();
  // What ResetToTitle followed by ResetForReplay leaves, without making the message window's text
  // engine again: another script starts from the same state, the title never shown between.
  void RestartForReplay();
  void ApplyVolume(std::uint32_t category, std::uint32_t percent);
  std::uint32_t PlayMovie(const char* name);
  // Marks a rectangle given in 800x600 units dirty; returns the dirty list's result.
  std::uint32_t InvalidateVirtualRect(std::int32_t x, std::int32_t y, std::int32_t w,
                                      std::int32_t h);
  std::uint32_t HitTestTap(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) const;

  // --- Interpreter (script_interpreter.cpp) ---
  std::uint32_t LoadScript(const char* name);
  std::uint32_t RunScript();
  std::uint32_t NextOp(std::uint32_t offset) const;
  // Offset of the first label of that name; kNoOffset when there is none.
  std::uint32_t FindLabel(const char* name) const;
  // Offset after the first OP_ENDIF of that block id from `from` on; kNoOffset when none.
  std::uint32_t SkipBlock(std::uint32_t id, std::uint32_t from) const;
  static constexpr std::uint32_t kNoOffset = 0xFFFFFFFFu;
  // Instructions one frame may execute or scan (labels, block ends) before it ends anyway: a
  // script looping without a wait.
  static constexpr std::uint32_t kMaxOpsPerFrame = 100000;
  // The bound in force; a fuzzing run lowers it so that a looping input costs little.
  std::uint32_t maxOpsPerFrame = kMaxOpsPerFrame;
  std::int16_t GetVariable(std::uint32_t index) const {
    return index < kVariableCount ? variables[index] : 0;
  }

  // --- Slot and stage operations (stage.cpp) ---
  std::uint32_t LoadImage(int slot, const char* name, std::uint32_t keep, std::int32_t* trimLeft,
                          std::int32_t* trimTop, bool inParts = false);
  // Pictures loaded in parts are decoded before anything draws from them: each frame, the rows
  // a sprite shows now are decoded first (the frame that opens a screen pays for what it shows),
  // then a few more rows of pictures still pending, those a sprite shows before the rest, so
  // that what is shown later comes from rows already there. Called once a frame after the mode's
  // step.
  void DecodePendingPictures();
  // Ends the game for a picture that cannot be loaded or decoded (the error word).
  void PictureLoadFailed(const char* fileName);
  void CreateBlankImage(int slot, std::int32_t w, std::int32_t h);
  void FreeImage(int slot);
  void FreeAllImages();
  std::uint32_t IsImageLoaded(std::int32_t slot) const;
  void CreateSprite(int slot, int imageSlot, int sx, int sy, int sw, int sh, int x, int y,
                    int anchorX, int anchorY, int priority);
  void CreateFillSprite(int slot, int x, int y, int w, int h, std::uint32_t colour, int priority);
  void DeleteSprite(int slot, std::uint32_t invalidate);
  void ReleaseAllSprites();
  CSprite* SpriteAt(int slot) const;
  void ShowBackground(std::uint32_t ignored, const char* name);
  void ShowEventPicture(const char* name);
  void ShowCharacter(int position, const char* name);
  void ShowFace(int position, const char* name);
  void RemoveCharacter(int position);
  void RemoveFace(int position);
  void ClearStage();
  std::uint32_t MoveCharacter(int position, std::int32_t x, std::int32_t y);
  std::uint32_t MoveEventPicture(std::int32_t x, std::int32_t y, std::uint32_t moveMode);
  void CompositeBackgroundOnEvent();
  // Marks for redrawing where the sprite in `spriteSlot` shows `area` (image pixels) of the
  // picture in `imageSlot`, after that picture's pixels were changed in place.
  void InvalidateImageArea(int spriteSlot, int imageSlot, const RECT& area);
  std::uint32_t DimEventBackground();
  std::uint32_t StepQuake(std::uint32_t axis, std::uint32_t count);

  // --- Message window, text wait and choices (message_window.cpp) ---
  void BuildMessageWindow();
  void FreeMessageWindow();
  std::uint32_t ShowMessageWindow(std::uint32_t show);
  void ApplyWindowOpacity();
  std::uint32_t ShowNameLine(const char* name);
  std::uint32_t ShowMessage(const char* storedText);
  std::uint32_t ShowTwoLineCaption(std::uint32_t flag, const char* first, const char* second);
  std::uint32_t WaitText();
  std::uint32_t Wait(std::uint32_t n, std::uint32_t interruptible);
  std::uint32_t RunChoice();
  std::int32_t HandleWindowButtons();
  void SetWindowButtonState(std::int32_t n);
  void SetWaitIndicator(std::uint32_t on);

  // --- Sound cues (sound_cues.cpp) ---
  void PlayBgm(std::uint32_t cue);
  void PlaySe(std::uint32_t number, std::uint32_t loop);
  void PlayVoice(const char* name, std::uint32_t forced);
  void PlaySystemVoice(std::uint32_t character, std::uint32_t number);
  // Opens the system voice now, as PlaySystemVoice would, so that its play takes it ready
  // (CSoundMixer::Prepare): opening a voice costs millions of instructions.
  void PrepareSystemVoice(std::uint32_t character, std::uint32_t number);
  // Asks for the system voice to be prepared in a frame with room: PrepareWantedVoice, called
  // from the frame's idle work once no picture is being decoded in parts.
  void WantSystemVoice(std::uint32_t character, std::uint32_t number);
  // Prepares the wanted system voice, if any; true when it did (the frame has had its share).
  bool PrepareWantedVoice();
  // Where a voice's sound is played from: the mixer's file name and its folder or archive; an
  // effect ("SE\\...") ignores the voice switches. False when the name cannot be played.
  struct VoiceSource {
    static constexpr std::size_t kNameSize = 64;  // CSoundMixer::kNameLimit, with its terminator
    char name[kNameSize];
    const char* path;
    CArchiveReader* archive;
    bool effect;
  };
  bool FindVoiceSource(const char* requested, VoiceSource* source) const;
  static constexpr std::uint32_t kNoWantedVoice = UINT32_MAX;
  // The system voice to prepare (character << 8 | number), or kNoWantedVoice.
  std::uint32_t wantedSystemVoice = kNoWantedVoice;

  // --- Script transitions (script_transitions.cpp) ---
  std::uint32_t RunTransition(std::uint16_t request, std::uint32_t* restart);
  std::uint32_t TransitionFade(std::uint32_t durationMs);
  std::uint32_t TransitionToBlack(std::uint32_t durationMs);
  std::uint32_t TransitionFlash(std::uint32_t parameter);
  std::uint32_t TransitionWipe(std::uint32_t kind, std::uint32_t durationMs);
  std::uint32_t TransitionRule(std::uint32_t ruleMode, std::uint32_t durationMs);
  void StartRuleTransition(std::uint32_t ruleMode);

  // --- Weather (weather.cpp) ---
  void StartWeather(std::uint32_t type, std::uint32_t limit, std::int32_t direction,
                    std::int32_t strength, std::int32_t density);
  void StopWeather();
  void UpdateWeather();
  std::uint32_t CountWeatherParticles() const;
  void SpawnPetals();
  void SpawnSnow();
  void SpawnMixedWeather();

  // --- Saves (save_slots.cpp), system.dat (system_data.cpp) and read lists (read_lists.cpp) ---
  // Fills the snapshot from the running game; called on the first frame of a message or choice.
  void BuildSaveSnapshot();
  // Slots 0-47 and quick slots 500-502. 1 when the file is written whole; 0 leaves the old file
  // and the slot's caption as they were (lastSaveFailure says why).
  std::uint32_t SaveToSlot(std::int32_t slot);
  // Saves into the quick slot after the newest one; 1 when written.
  std::uint32_t QuickSave();
  // After a save that returned 0: when it could not be written, the game says so in a note over
  // the game (the failed save's cause is already on standard error).
  void ShowSaveFailure();
  // Restores the slot and goes on in MODE_SCRIPT: 1. A save CheckSaveForLoad refuses gives 0
  // and leaves the running game as it was.
  std::uint32_t LoadFromSlot(std::int32_t slot);
  // The checks LoadFromSlot makes before it tears the running game down, and the only ones: the
  // slot table and the load page offer a slot only when they pass. The snapshot's layout, every
  // picture it shows in the open archives, its script and the saved position on one of the
  // script's instructions. `loaded` receives the snapshot (left undefined when refused).
  SaveReadFailure CheckSaveForLoad(std::int32_t slot, CSaveSnapshot* loaded) const;
  SaveReadFailure CheckSaveFile(const std::uint8_t* file, std::uint32_t size,
                                CSaveSnapshot* loaded) const;
  // Tears the running game (or screen) down and restores `saved`, already checked, going on in
  // MODE_SCRIPT: 1. 0 when its script could not be loaded after all (the title is set up).
  std::uint32_t RestoreSnapshot(const CSaveSnapshot& saved);
  // Re-reads the captions of slots 0-14 and of the quick slots, the used flags and the newest.
  void RefreshSlotCaptions();
  // Puts the slot table's captions, thumbnails and marks on the popup menu.
  void ShowSlotsOnMenu();
  void CaptureSaveThumbnail();
  void FreeSaveThumbnail();
  // Removes what killed writes of saves, system.dat and kestrel.cfg left: the temporary files of
  // those writes only (called at start-up, before anything is read or written).
  void RemoveLeftoverTemporaries();
  // 1 when system.dat was written whole (else the old file is kept).
  std::uint32_t WriteSystemData();
  // 1 when system.dat was restored whole; 0 when missing (nothing restored) or damaged (what was
  // sound is restored and the file is kept as system.dat.bad).
  std::uint32_t ReadSystemData();
  // The script's record after setting bit `number`, or nullptr (number 512 or more, or all 1024
  // records in use): callers that only record need not look at it.
  CReadFlags* MarkMessageRead(const char* script, std::uint32_t number);
  std::uint32_t IsMessageRead(const char* script, std::uint32_t number) const;
  // List 0: unlocked pictures, 1: read scripts. 1 when added; 0 when the name was listed already
  // or the pool is full.
  std::uint32_t AddNameToList(std::uint32_t list, const char* name);
  std::uint32_t IsNameInList(std::uint32_t list, const char* name) const;

  // The popup menu's setters: the one path by which a screen changes a setting (the menu's marks
  // follow it). `command` is the first command id of the option's group.
  void SetMenuOption(std::uint32_t command, std::uint32_t index, std::uint32_t value);
  // The popup menu's Save submenu usable (1) or greyed (0); sets saveAllowed.
  void EnableSaveLoad(std::uint32_t saveAllowedNow);

  // --- Screen kit (screens/screen_kit.cpp) ---
  // A new press of the button (its counter is 1), used up.
  bool TakePress(int button);
  // A latched tap or a new press of C or RIGHT: all three are used up, and true is returned.
  bool TakeActivation();
  // The item of the last box in the list that holds the latched tap's point, else `miss`.
  std::uint32_t HitList(const ScreenBox* boxes, std::size_t count, std::uint32_t miss) const;
  // Shows another source rectangle of the sprite's sheet (nothing for an empty slot).
  void SetSpriteImage(int slot, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h);
  void SetSpriteImage(int slot, const SheetRect& source) {
    SetSpriteImage(slot, source.x, source.y, source.w, source.h);
  }
  // Deletes the sprites first..last (rectangles marked dirty) and frees the images first..last.
  void DeleteSprites(int first, int last);
  void FreeImages(int first, int last);
  // Opening and closing a screen over the game or the title.
  void OpenOverlay(OverlayScope* scope, std::uint32_t newMode);
  void CloseOverlay(const OverlayScope& scope);
  // Greys the Save submenu while a page is open; closing gives back what held at the opening.
  void LockSaveMenu() { EnableSaveLoad(0); }
  void RestoreSaveMenu(const OverlayScope& scope) { EnableSaveLoad(scope.saveAllowedOnEntry); }
  // The page counter "P/10": digit sprites from the sheet in `imageSlot` (16 x 24 digits at
  // source y `digitTop`, slash at x 160), tens and ones at `x`, slash and "10" after them.
  void ShowPageCounter(int firstSprite, int imageSlot, std::int32_t digitTop, std::uint32_t page,
                       std::int32_t x, std::int32_t y, int priority);
  // Draws Shift-JIS text into an image with the message font, cut at the image's right edge.
  void DrawScreenText(int imageSlot, const char* text, int size, std::int32_t x, std::int32_t y);
  // Loads "AdvData\\grp\\system\\" + name into an image slot (a failure sets the error word).
  void LoadSystemPicture(int slot, const char* name);
  // The same, decoded over this and the following frames (DecodePendingPictures): for a picture
  // a screen shows later, or shows only part of at first.
  void LoadSystemPictureInParts(int slot, const char* name);
  // True once no rule transition runs any more.
  bool RuleTransitionOver() const { return ruleTransition == nullptr; }
  // Clears the stage for a script that is about to start: message window, sprites, pictures,
  // music and every sound go, and the next sprite updates are drawn whole.
  void ClearStageForScript();
  // While the start's fade-out runs, redraws the whole screen and returns false; once it has
  // ended, takes its capture off the screen and returns true.
  bool StartFadeOutDone();

  // --- Title (screens/title_screen.cpp) ---
  void RunTitle();
  std::uint32_t BuildTitleMenu(std::uint32_t page);

  // --- Confirmation and quick option (screens/confirm_screen.cpp, quick_option_screen.cpp) ---
  void EnterYesNo(std::uint32_t code);
  void BuildYesNoDialog();
  std::uint32_t RunConfirm();
  void EnterQuickOption(std::uint32_t variant = 0);
  void BuildQuickOption();
  std::uint32_t RunQuickOption();

  // --- Save and load (screens/save_load_screen.cpp, save_icon_screen.cpp) ---
  void EnterSaveLoad(std::uint32_t kind);
  void BuildSaveLoadScreen(std::uint32_t page);
  std::uint32_t RunSaveLoad();
  void EnterSaveIconSelect();
  std::uint32_t RunSaveIconSelect();
  std::uint32_t RunLoad();

  // --- Story menus (screens/story_menu_screen.cpp, route_menu_screen.cpp) ---
  void RunStorySelect();
  void RunAfterScenes();
  void RunDramaScenes();
  void RunUltimateScenes();

  // --- Scene replay (screens/scene_replay_screen.cpp) ---
  void BuildSceneReplayList(std::uint32_t group, std::uint32_t page);
  void RunSceneReplay();

  // --- Configuration (screens/system_config_screen.cpp, voice_config_screen.cpp) ---
  void EnterSystemConfig();
  void BuildSystemConfig();
  std::uint32_t RunSystemConfig();
  void EnterMascotVoiceSelect();
  std::uint32_t RunMascotVoiceSelect();
  void EnterVoiceConfig();
  void BuildVoiceConfig();
  void ReturnToSystemConfig();
  std::uint32_t RunVoiceConfig();

  // --- Picture gallery (screens/gallery_screen.cpp) and music mode (music_mode_screen.cpp) ---
  void BuildCgGallery(std::uint32_t group, std::uint32_t page);
  void RunCgMode();
  void BuildMusicMode(std::uint32_t firstRow, std::uint32_t repeat);
  void RunMusicMode();

  // --- Data ---
  // The save slots as the menu and the save screens see them (save_slot_captions.h).
  SaveSlotCaptions slotCaptions = {};
  std::uint32_t saveSlotUsed[kMenuSaveSlots] = {};
  std::uint32_t quickSlotUsed[kQuickSlots] = {};
  std::int32_t newestSaveSlot = -1;
  std::int32_t quickSaveIndex = -1;
  // Why the last save, load or system.dat read or write was refused.
  SaveReadFailure lastSaveFailure = SaveReadFailure::kNone;
  SystemDataFailure lastSystemDataFailure = SystemDataFailure::kNone;
  // 1 when system.dat was there but could not be read, or was damaged and no copy of it could be
  // kept: the progress of this run is not written over it. 1 once a failed write of system.dat has
  // been named on standard error.
  std::uint32_t systemDataLocked = 0;
  std::uint32_t systemDataWriteReported = 0;
  // Unlocked pictures, read scripts and read messages (read_lists.h); owned.
  CReadLists* readLists = nullptr;
  std::uint32_t menusUsable = 1;
  std::uint32_t pc = 0;
  std::uint32_t framesOnOp = 0;
  char scriptName[32] = {};
  char voiceName[64] = {};
  std::uint16_t dateCode = 0;
  std::uint32_t weatherType = 0;
  std::int32_t weatherDensity = 0;
  std::uint32_t messageNo = 0;
  std::uint32_t condition = 0;
  std::uint32_t windowShown = 0;
  std::uint32_t indicatorShown = 0;
  char nameLine[32] = {};
  std::uint32_t eventDimmed = 0;
  std::uint32_t effectWords[16] = {};
  std::uint32_t saveAllowed = 1;
  std::uint32_t errorBits = 0;
  // Some picture loaded in parts may still have rows to decode (DecodePendingPictures).
  bool picturesPending = false;
  // Macroblocks (16x16 pixels) of pending pictures a frame decodes beyond the rows its sprites
  // show: about 0.4 M instructions with the fast decoder loops and 1 M with the plain ones, so
  // that even a frame that fades the whole screen stays inside its budget.
  static constexpr std::uint32_t kPendingMacroblocksPerFrame = 120;

  // --- The script's coming pictures, read ahead while it waits (picture_look_ahead.cpp) ---
  // A picture an instruction ahead loads: its file as the stage names it (".crx"), the keep
  // flag it is loaded with, its trim and the image, loaded in parts; failed once its data proved
  // damaged (the instruction then loads it as ever). An empty file: no entry.
  static constexpr std::uint32_t kLookAheadFileSize = 64;  // an image name's size
  struct LookAheadPicture {
    char file[kLookAheadFileSize];
    std::uint32_t keep;
    std::int32_t trimLeft;
    std::int32_t trimTop;
    CImage* image;
    bool failed;
  };
  // Pictures held ahead at most (memory on the handheld is small), and instructions after the
  // waiting one read for them.
  static constexpr int kLookAheadPictures = 3;
  static constexpr std::uint32_t kLookAheadOps = 64;
  LookAheadPicture lookAhead[kLookAheadPictures] = {};
  // The instruction the cache was chosen from (kNoOffset: none).
  std::uint32_t lookAheadPc = kNoOffset;
  // Whether the script waits on its instruction (a message, a wait, a transition) in its third
  // frame or later: the frames the look-ahead works in.
  bool ScriptWaits() const;
  // The pictures (at most `max`, each once) that the instructions from `from` on load, read up
  // to the first choice, movie or other script, past conditional blocks (their insides are
  // not known ahead). Returns their count.
  // Follows jumps to labels; the script a jump to another one names goes into `nextScript`
  // (kLookAheadScriptSize bytes, when given).
  int ScanPictureLoads(const std::uint8_t* code, std::uint32_t size, std::uint32_t from,
                       LookAheadPicture* out, int max, char* nextScript) const;
  // Reads the bytecode of the script `name` that this one goes on with (kept until the cache is
  // dropped or another is read). False when it cannot be read.
  bool PeekNextScript(const char* name);
  static constexpr std::uint32_t kLookAheadScriptSize = 32;
  char lookAheadScript[kLookAheadScriptSize] = {};
  std::uint8_t* lookAheadScriptCode = nullptr;
  std::uint32_t lookAheadScriptStart = 0;
  std::uint32_t lookAheadScriptSize = 0;
  // Once a frame (from DecodePendingPictures, with the macroblocks left of its share): outside
  // the script drops the cache; while the script waits, picks the pictures ahead when it has
  // moved on, starts loading one of them or decodes rows of those started.
  void LookAheadPictures(std::uint32_t macroblocks);
  // Loads the script an instruction goes on with (LoadScript), keeping the pictures read ahead
  // from it.
  void GoOnWithScript(const char* name);
  // Around the load of a script: takes the pictures read ahead for `script` out of the cache
  // (the load drops it), and puts them back once a script is loaded (else frees them).
  void HoldLookAhead(const char* script, LookAheadPicture* held);
  void RestoreLookAhead(LookAheadPicture* held);
  // Set by a screen in each frame of the pause before it starts this script: the look-ahead
  // reads that script's first pictures in that frame.
  char lookAheadStartScript[kLookAheadScriptSize] = {};
  // lookAheadPc while the pictures come from a script about to start.
  static constexpr std::uint32_t kLookAheadStart = kNoOffset - 1;
  // Frees every picture held ahead: a choice, another script (unless read for it), a load or
  // leaving the script.
  void DropLookAhead();
  // The message window's sheet, read ahead in the pause before a screen starts a script (the
  // screen freed it, and the script's first frame builds the window again). Kept apart from the
  // script's cache, which starting the script drops before the window is built; dropped on a
  // screen that pauses for nothing.
  LookAheadPicture windowSheetAhead = {};
  void DropWindowSheetAhead();
  // The cached picture of this file and keep flag, whole (the rows left are decoded now), and
  // its trim; the caller owns it. nullptr when there is none or its data proved damaged.
  CImage* TakeLookAheadPicture(const char* file, std::uint32_t keep, std::int32_t* trimLeft,
                               std::int32_t* trimTop);
  std::uint32_t mode = MODE_TITLE;
  std::uint32_t subState = 0;
  std::int32_t bgmNo = -1;
  std::uint32_t bgmLoop = 0;
  std::int32_t seNo = -1;
  std::uint32_t seLoop = 0;
  CharacterRecord characters[kCharacterPositions] = {};
  EventPictureRecord eventPicture = {};
  ChoiceState choice = {};
  CSaveSnapshot snapshot = {};
  // The running game as it was when a load from the quick option was confirmed: what the reader
  // returns to when that load fails after the game was torn down (loadReturnsToGame 1).
  CSaveSnapshot loadReturn = {};
  std::uint32_t loadReturnsToGame = 0;
  MoveAnimation characterMove = {};
  MoveAnimation eventMove = {};
  BackgroundRecord background = {};
  WeatherState weather = {};
  std::int32_t windowButton = -1;
  std::uint32_t buttonRefresh = 0;
  std::uint32_t voicePlaying = 0;
  std::uint32_t autoClock = 0;
  std::uint32_t voiceHeard = 0;
  std::uint8_t* bytecode = nullptr;
  std::uint8_t* scriptBuffer = nullptr;
  std::uint32_t bytecodeSize = 0;  // bytes from `bytecode` to the end of the script buffer
  std::uint32_t lastImageLoad = 0;
  std::uint8_t* pendingThumbnail = nullptr;
  std::uint32_t pendingThumbnailSize = 0;
  std::uint32_t CG_MODE_CHAR = 0;
  std::uint32_t CG_MODE_PAGE = 0;
  std::uint32_t EV_MODE_CHAR = 0;
  std::uint32_t EV_MODE_PAGE = 0;
  // The game screens.
  TitleState title;
  ConfirmState confirm;
  QuickOptionState quick;
  SaveLoadState saveLoad;
  ConfigState config;
  GalleryState gallery;
  MusicState music;
  StoryMenuState story;
  SceneReplayState replay;
  // The choice cursor: current entry and the entry highlighted last frame (100: none).
  std::uint32_t choiceCursor = 100;
  std::uint32_t choiceCursorShown = 100;
  std::int16_t variables[kVariableCount] = {};

  // Counters the shell's tests read.
  std::uint32_t dispatchCount = 0;
  std::uint32_t systemDataWrites = 0;
  // The last system voice asked for (character << 8 | number) and how many were asked for.
  std::uint32_t lastSystemVoice = 0;
  std::uint32_t systemVoiceRequests = 0;

  std::uint32_t& quakeFlips() { return effectWords[14]; }
  std::uint32_t& effectClock() { return effectWords[15]; }
  // The flash start time.
  std::uint32_t& flashStart() { return effectWords[13]; }

 private:
  // The interpreter's instructions (script_interpreter.cpp). Each returns what the loop does.
  enum class Step { kContinue, kEndFrame, kReturnNow };
  Step ExecuteOp(std::uint8_t op);
  Step OpCharacter();
  Step OpFace();
  Step OpEventPicture();
  Step OpWeather();
  void OpCalc();
  void OpCompare();
  void SetPc(std::uint32_t target);
  // Bytes available from offset to the end of the bytecode.
  std::uint32_t Remaining(std::uint32_t offset) const {
    return offset < bytecodeSize ? bytecodeSize - offset : 0;
  }
  std::uint8_t ByteAt(std::uint32_t offset) const {
    return offset < bytecodeSize ? bytecode[offset] : 0;
  }
  std::uint16_t WordAt(std::uint32_t offset) const {
    return static_cast<std::uint16_t>(ByteAt(offset) | (ByteAt(offset + 1) << 8));
  }
  // The opcode at the instruction after `offset`, or 0xFFFF when there is none.
  std::uint32_t PeekOp(std::uint32_t offset) const;
  void FreeScript();
  void ZeroGameState();
  // Whether skipping is active or the reader holds LEFT or gave a tap, C or RIGHT this frame.
  std::uint32_t MoveCutShort() const;
  std::uint32_t TransitionSkipFires() const;
  void CaptureScreen(std::uint32_t ruleCarrier);
  // Takes the capture out of image slot 0 at the end of a transition; a plain copy of the screen
  // stays as spareCapture_ for the next capture to write over.
  void RetireCapture();
  // Lays the name line out at once, centred over the window's name plate; `text` must outlive
  // the message text's use of it. Leaves the message text in its instant mode.
  void LayOutNameLine(const char* text);
  // Empties the window's text and puts the pen back at the start of its first line.
  void EmptyMessageText();
  // Loads a character or face picture (tinted by its name's marks) into `slot`, stores its trim
  // in virtual units and shows it at the record's place and scale.
  void ShowStagePicture(int slot, const char* name, CharacterRecord& record, std::int32_t* trimX,
                        std::int32_t* trimY, int priority);
  // The steps after the set-up frame shared by the transitions: the captured screen fading out
  // (fade, cut to black) and the capture carried by the rule transition (wipe, rule).
  std::uint32_t StepCaptureFade(std::uint32_t durationMs);
  std::uint32_t StepRuleCarrier();
  // Loads the rule picture into the rule transition and starts it; drops it when that fails.
  void StartLoadedRule(std::uint32_t ruleMode, std::uint32_t durationMs);
  // The reader's tap, C and RIGHT that cut a transition short are used up by it.
  void ConsumeSkipInput();
  void SpawnParticle(std::uint32_t family);
  void EndWeatherSprite(int n);

  // The title's menu page, one frame of its input.
  void RunTitleMenu();
  // The story menus' item input for one frame over items 0..count-1 (UP and DOWN, taps, looks);
  // the item to act on, or kNoHighlight.
  std::uint32_t StoryItemInput(const StoryMenuItem* items, std::uint32_t count);
  // The body the three route menus share; `menu` 0 after stories, 1 drama, 2 the third group.
  void RunRouteMenu(std::uint32_t menu);
  void BuildRouteMenu(std::uint32_t menu);
  // Loads story k's background when the menu has not loaded it yet, at once or in parts.
  void LoadRouteBackground(std::uint32_t menu, std::uint32_t k, bool inParts);
  // The replay list's input for one frame and the look of one of its items.
  void RunSceneReplayInput();
  void SetSceneReplayLook(std::uint32_t item, bool highlighted);
  // Looks of the configuration pages' items, and a slider rebuilt from its setting.
  void SetSystemConfigLook(std::uint32_t item, bool highlighted);
  void SetVoiceConfigLook(std::uint32_t item, bool highlighted);
  void ShowSlider(int knobSprite);
  // The gallery's page input, the looks of its entries and the full view; the music mode's.
  void RunGalleryPage();
  void SetGalleryLook(std::uint32_t entry, bool highlighted);
  void RunGalleryView();
  void RunMusicInput();
  void SetMusicLook(std::uint32_t entry, bool highlighted);
  void PlayMusicTrack();

  // The last transition's capture, kept so that the next one need not allocate a screen; owned.
  CImage* spareCapture_ = nullptr;
  // Set when an instruction loaded another script or left the game: the new script starts with
  // its first instruction's first frame.
  std::uint32_t scriptReplaced_ = 0;
  // The last script that could not be loaded, named once on the debug output (a start button
  // pressed again does not repeat the line). Shift-JIS.
  char unloadableScript_[32] = {};
  // Instructions FindLabel and SkipBlock stepped over in this frame (they are const lookups).
  mutable std::uint32_t scanSteps_ = 0;
  // Whether the picture file (a ".crx" name as the stage makes it) is in the data set.
  bool PictureFound(const char* file) const;
};
