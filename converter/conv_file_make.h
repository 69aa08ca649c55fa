// The conversion job: walks the installed PC game and writes the handheld data set under the
// output folder's "data" subfolder. The dialog fills in the folders and switches, starts it on
// its worker thread, polls its progress and deletes it after the thread has ended. Inside a pass
// the items are converted on several threads (ordered_work.h) and written in item order, so the
// data set is the same byte for byte whatever the thread count.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/win_thread_master.h"
#include "converter/output_folder_lock.h"
#include "platform/kernel/wintypes.h"

// Thrown by the converter's thread start when no thread could be created.
class CCtrlFailed {};
// Thrown by CConvFileMake::CheckKilled once a stop was requested.
class CExKilledByCtrl {};

// Starts the job's thread (created suspended, then resumed); throws CCtrlFailed on failure.
void StartConversionThread(CWinThreadMaster* job);

// The whole UTF-16 form of a Shift-JIS path, NUL-terminated, never cut.
std::vector<WCHAR> ConvWidePath(const char* sjis);

inline constexpr std::size_t kConvFolderChars = 2048;
inline constexpr std::size_t kConvNameChars = 256;
inline constexpr std::size_t kConvItemChars = 128;

struct ConvFileEntry {
  ConvFileEntry* previous = nullptr;
  ConvFileEntry* next = nullptr;
  char relDir[kConvFolderChars] = {};  // folder relative to the game folder, empty at the top
  char fileName[kConvNameChars] = {};
};

class CConvFileMake : public CWinThreadMaster {
 public:
  enum Encoder { kEncoderMp3 = 0, kEncoderOgg = 1 };

  // `bitIdx` and `rateIdx` are {BGM, voice} list indexes; `scalePercent` 40 (320*240) or 80.
  CConvFileMake(const int bitIdx[2], const int rateIdx[2], int bgmStereo, int scalePercent);
  ~CConvFileMake() override;

  DWORD Run() override;
  // Throws CExKilledByCtrl once a stop was requested: the job calls it before every item.
  void CheckKilled() override;

  // A consistent copy of what the dialog shows, safe to take while the job runs.
  struct Progress {
    int processed = 0;
    int total = 0;
    int failed = 0;
    bool done = false;
    bool stopped = false;  // the job ended early on a stop request
    char currentItem[kConvItemChars] = {};
  };
  Progress ReadProgress() const;
  bool IsDone() const { return done_.load(); }

  // Settings, filled in by the dialog before the thread starts (Shift-JIS paths).
  char gameFolder[kConvFolderChars] = {};
  char outputFolder[kConvFolderChars] = {};
  int doImages = 1;
  int doBgmSe = 1;
  int doVoice = 1;
  int encoder = kEncoderMp3;
  int jpegQualityType = 0;
  // Threads converting items: 0 follows the machine (ConversionThreadCount); 1 converts every
  // item on the job's own thread.
  int threadCount = 0;

  // An item that was counted as failed, with why, in the order the job counted them.
  struct FailedItem {
    std::string name;    // Shift-JIS, relative to the game folder (or the output file's name)
    std::string reason;  // plain English
    // The item's place in the install (ItemOrder): a member lost when its archive could not be
    // finished is counted after later ones, so lists of names sort by this instead.
    std::uint64_t order = 0;
  };
  // Pictures and scripts in the scan's order (the chip first), then the music, the effects and
  // the voice entries by number; 0 for a failure of the whole job.
  enum ItemGroup : std::uint64_t {
    kGroupJob = 0,
    kGroupPictures = 1,
    kGroupMusic = 2,
    kGroupEffects = 3,
    kGroupVoices = 4
  };
  static std::uint64_t ItemOrder(ItemGroup group, std::size_t index) { return group << 32 | index; }
  std::vector<FailedItem> FailedItems() const;
  // Files of the data set (relative to the output folder, Shift-JIS) that the job did not write
  // although it was asked to, in the order it gave up on them.
  std::vector<std::string> NotWritten() const;
  // Files of the data set this run wrote (replacing any earlier one), in no fixed order.
  std::vector<std::string> Written() const;
  // Files of the data set this run was to write that an earlier conversion left under their
  // name and this run did not replace: those it gave up on, and (after a stop) all it did not
  // come to. Known once the job is done.
  std::vector<std::string> KeptFromEarlier() const;
  // Pictures and scripts the scan left out because they lie inside the data set's own folder
  // (the output folder is the game folder): not items of the game.
  const std::vector<std::string>& LeftOut() const { return leftOut_; }
  // A pass that was switched on found none of the files the game keeps for it: the folder is
  // not the game's (or a copy that lost its data). Each is also one failed item.
  bool NoPicturesFound() const { return noPictures_.load(); }
  bool NoSoundsFound() const { return noSounds_.load(); }
  // Only the voice pass was on and the folder has no voice.dat (with other passes on, a game
  // without voices is no failure).
  bool NoVoicesFound() const { return noVoices_.load(); }
  // With music or effects converted, the install's sound folders that are missing ("AdvData\\SE"):
  // a missing number is a normal gap, so a whole folder missing is told but is no failure.
  const std::vector<std::string>& MissingSoundFolders() const { return missingSoundFolders_; }
  // Sound files of the data set (relative to the output folder, Shift-JIS) in the folders of
  // those missing ones: this run wrote none there, so all are an earlier conversion's.
  const std::vector<std::string>& EarlierSoundFiles() const { return earlierSoundFiles_; }
  // With pictures and scripts converted: the folders the game reads them from that the install
  // lacks ("AdvData\\mes"), and what the player cannot start without that the scan did not find
  // (game_start_check.h). Known once the scan is done.
  const std::vector<std::string>& MissingItemFolders() const { return missingItemFolders_; }
  const std::vector<std::string>& MissingStartItems() const { return missingStartItems_; }
  // Holds the output folder for this job (see output_folder_lock.h), when its data folder exists;
  // the dialog asks at Start so that a folder another run holds is refused at once. Otherwise
  // the job takes the hold itself when it has made the folder.
  COutputFolderLock::Result HoldOutputFolder();
  // The job ended without writing because another run holds the output folder.
  bool OutputFolderInUse() const { return outputInUse_.load(); }

  // Entries the last scan met but could not list, with why; the picture pass counts them as
  // failed items.
  const std::vector<FailedItem>& ScanFailures() const { return scanFailures_; }

  int scalePercent() const { return scalePercent_; }
  int imageCount() const { return imageCount_; }
  int scriptCount() const { return scriptCount_; }
  const ConvFileEntry* fileList() const { return fileList_; }

  // The MP3 encoders of a game sound block and of a WAVE file (audio_encoder.cpp; the Ogg pair
  // are EncodeOggPcm and EncodeOggWave there). `size` goes in as the block's or file's size and
  // comes out as the MP3's; NULL (size 0) when nothing could be encoded.
  static BYTE* EncodeMp3FromPcm(const BYTE* block, int bitIndex, int rateIndex, int stereo,
                                DWORD* size);
  static BYTE* EncodeMp3FromWave(const BYTE* wave, int bitIndex, int rateIndex, int stereo,
                                 DWORD* size);

  // The scan of the game folder (also run by Run): returns the files found in and below `relDir`.
  int ScanFolder(const char* relDir);
  // Links the last scan could not follow (see brokenLinks_).
  const std::vector<FailedItem>& BrokenLinks() const { return brokenLinks_; }
  void FreeFileList();

 private:
  // Makes the output folder (with its parents), its data folder and data's bgm and se, and holds
  // the output folder once data exists. False when another run holds it: nothing is written.
  bool MakeOutputFolders();
  // After the scan: whether a pass that is on has anything of the game to convert. A folder that
  // holds none of it is refused by the passes themselves, and then nothing may be created.
  bool FindsSomethingToConvert() const;
  bool FindsSoundsToConvert() const;  // conv_sound_passes.cpp
  std::string HostDataFolder() const;
  void WritePictureArchive();
  // Each returns the number of sound files the game folder held for it.
  int ConvertBgm();
  int ConvertSe();
  void MakeVoiceArchive();
  void RunSoundPasses();
  // The failure reason when a pass found none of the files it expected in the game folder.
  std::string NothingFoundReason(const char* expected) const;
  // One data set file not written, or written (any thread).
  void NoteNotWritten(const std::string& name);
  void NoteWritten(const std::string& name);
  // Fills keptFromEarlier_ at the end of the run.
  void FindKeptFromEarlier();
  // Why the sound passes found nothing, naming the folders the install lacks.
  std::string NoSoundsReason() const;
  // After sound passes that found something: fills missingSoundFolders_ and earlierSoundFiles_.
  void NoteMissingSoundFolders();
  // The picture pass with the sound passes running beside it (several threads).
  void RunPicturesBesideSounds();
  int ConvertSoundRange(const struct GameSoundFolder& sounds, bool effects);
  // Runs the chosen encoder's form (MP3 or Ogg) of one conversion with the BGM or voice settings.
  using SoundEncoder = BYTE* (*)(const BYTE* data, int bitIndex, int rateIndex, int stereo,
                                 DWORD* size);
  BYTE* EncodeWith(SoundEncoder mp3, SoundEncoder ogg, const BYTE* data, DWORD size, bool voice,
                   DWORD* outSize);
  // Encodes one sound block (game PCM) or WAVE file with the BGM or voice settings.
  BYTE* EncodeGamePcm(const BYTE* block, DWORD blockSize, bool voice, DWORD* outSize);
  BYTE* EncodeWave(const BYTE* wave, DWORD waveSize, bool voice, DWORD* outSize);
  // NULL when nothing could be encoded; `why` then says what was wrong.
  BYTE* EncodeVoiceEntry(const BYTE* data, DWORD size, DWORD* outSize, std::string* why);
  BYTE* EncodeEffect(const BYTE* data, DWORD size, DWORD* outSize, std::string* why);

  int AddFileEntry(const char* relDir, const char* fileName);
  // An entry the scan met but could not list (unreadable folder, name too long, a folder with a
  // picture's or script's name): one failed item of the picture pass.
  void AddScanFailure(const std::string& name, const char* reason);
  // The pictures and scripts under the data set's own folder, met by the scan (`relDir`).
  void NoteLeftOut(const std::string& relDir);
  // A listed entry ("AdvData\\GRP\\SYSTEM") that is a link the scan cannot follow: kept in
  // brokenLinks_, true. False for anything else, and for an item a pass that is on reads.
  bool NoteBrokenLink(const std::string& entry, const char* name);
  bool IsReadByPassOn(const std::string& entry, const char* name) const;
  void SetCurrentItem(const char* name);
  // The three counters of a pass; from the pass's own thread (deferred_counts.h).
  void CountProcessed();
  void CountFailed(const std::string& name, const char* reason, std::uint64_t order = 0);
  // A member lost because its archive (`archiveName`, relative to the output folder) could not
  // be written, with the file call's cause.
  void CountArchiveFailed(const std::string& name, const char* archiveName,
                          const class CRlzWriter& archive, std::uint64_t order);
  // The reason for the members of an archive that could not be created or written.
  static std::string ArchiveFailure(const char* archiveName, bool created,
                                    const class CRlzWriter& archive);
  void AnnounceItems(int count);
  // Stop requests as the pass workers see them (no throw).
  bool StopRequested() const { return IsKillRequested(); }
  // The host path of a folder, for comparing against the output folder during the scan.
  bool IsOutputFolder(const char* sjisPath) const;

  int scalePercent_;
  int bgmBitIdx_, voiceBitIdx_;
  int bgmRateIdx_, voiceRateIdx_;
  int bgmStereo_;
  int voiceStereo_ = 0;
  int imageCount_ = 0;
  int scriptCount_ = 0;
  ConvFileEntry* fileList_ = nullptr;
  ConvFileEntry* fileListTail_ = nullptr;
  int fileCount_ = 0;
  std::vector<FailedItem> scanFailures_;
  // Links in the game folder the scan could not follow, other than the items a pass that is on
  // reads (that pass names them): failed items of the job whatever passes are on.
  std::vector<FailedItem> brokenLinks_;
  std::vector<std::string> missingItemFolders_;
  std::vector<std::string> missingStartItems_;
  std::vector<std::string> leftOut_;
  // Written by the sound passes' thread, read once the job is done.
  std::vector<std::string> missingSoundFolders_;
  std::vector<std::string> earlierSoundFiles_;
  // Real host paths of the folders scanned so far: a linked folder is followed only once.
  std::set<std::string> scannedFolders_;

  std::atomic<int> processed_{0};
  std::atomic<int> total_{0};
  std::atomic<int> failed_{0};
  std::atomic<bool> done_{false};
  std::atomic<bool> stopped_{false};
  std::atomic<bool> noPictures_{false};
  std::atomic<bool> noSounds_{false};
  std::atomic<bool> noVoices_{false};
  std::atomic<bool> outputInUse_{false};
  COutputFolderLock outputLock_;
  int picturesFound_ = 0;        // pictures and map files of the last scan
  mutable std::mutex itemLock_;  // currentItem_, failedItems_, notWritten_, written_, kept
  char currentItem_[kConvItemChars] = {};
  std::vector<FailedItem> failedItems_;
  std::vector<std::string> notWritten_;
  std::vector<std::string> written_;
  std::vector<std::string> keptFromEarlier_;
};
