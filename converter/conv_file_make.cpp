#include "converter/conv_file_make.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/file_error_text.h"
#include "common/file_routines.h"
#include "common/sjis_string.h"
#include "converter/broken_link.h"
#include "converter/conv_resources.h"
#include "converter/conv_temporary_files.h"
#include "converter/data_set_folder.h"
#include "converter/deferred_counts.h"
#include "converter/game_content.h"
#include "converter/game_sounds.h"
#include "converter/game_start_check.h"
#include "converter/input_problem.h"
#include "converter/lzss_packer.h"
#include "converter/ordered_work.h"
#include "converter/picture_conversion.h"
#include "converter/rbp_writer.h"
#include "converter/rlz_writer.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/path_mapping.h"
#include "platform/win32/kernel32.h"

namespace {

constexpr int kScaleFor640 = 80;
constexpr const char* kArchive320 = "\\data\\grpack.mlz";
constexpr const char* kArchive640 = "\\data\\grpack_v.mlz";
// Where the game keeps what each pass converts, for the message when a folder holds none of it.
constexpr const char* kPicturesExpected = "its pictures (*.crx, under AdvData\\GRP)";
std::string SoundsExpected() {
  return std::string("its music and effects (") + kGameMusic.folder + "\\" +
         GameSoundFiles(kGameMusic) + ", " + kGameEffects.folder + "\\" +
         GameSoundFiles(kGameEffects) + ")";
}
constexpr const char* kChipMemberName = "chip.rbp";
// How a failure names the chip: it is no file of the game folder, so its name alone, first in a
// list of the game's paths, would send the user looking for it there.
constexpr const char* kChipItemName = "chip.rbp (the converter's own chip sheet)";
constexpr const char* kNoSoundsStart = "no music or effects in ";

}  // namespace

namespace {

// Bounded Shift-JIS path building: false when the result would not fit.
bool JoinPath(char* out, std::size_t size, const char* a, const char* b, const char* c = "") {
  const std::size_t need = std::strlen(a) + std::strlen(b) + std::strlen(c) + 1;
  if (need > size) return false;
  std::strcpy(out, a);
  std::strcat(out, b);
  std::strcat(out, c);
  return true;
}

// The extension from the last '.', or "" (a '.' inside a double-byte character never counts).
const char* Extension(const char* name) {
  const char* dot = StrFindLastChar(name, '.');
  return dot != nullptr ? dot : "";
}


std::string HostPathOf(const char* sjisPath) {
  std::string path = HostPathFromWindows(SjisToWide(sjisPath).c_str());
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) != nullptr) path = resolved;
  return path;
}

// The sound files, of either encoder, in the data set folder `relFolder` ("data\\bgm").
std::vector<std::string> SoundFilesIn(const char* outputFolder, const char* relFolder) {
  std::vector<std::string> sounds;
  for (std::string& file : FilesInDataSetFolder(outputFolder, relFolder)) {
    const char* extension = Extension(file.c_str());
    if (StrEqualNoCase(extension, ".mp3") || StrEqualNoCase(extension, ".ogg")) {
      sounds.push_back(std::move(file));
    }
  }
  return sounds;
}

bool IsPictureName(const char* name) {
  return StrEqualNoCase(Extension(name), ".crx") && !StrEqualNoCase(name, kSkippedPictureName);
}

bool IsScriptName(const char* name) { return StrEqualNoCase(Extension(name), ".mes"); }
bool IsMapName(const char* name) { return StrEqualNoCase(Extension(name), ".MAP"); }
bool IsArchiveItemName(const char* name) {
  return IsPictureName(name) || IsScriptName(name) || IsMapName(name);
}

// Results of one archive member waiting, in a worker's hands, for its turn to be written.
struct PendingMember {
  bool ready = false;  // `bytes` hold the member in its stored form
  std::string reason;  // why not, when not
  std::vector<BYTE> bytes;
  DWORD unpackedSize = 0;
  DWORD method = CRlzWriter::kMethodStored;
};

// Items ahead of the archive writer per worker: enough to keep every worker busy while one
// large picture holds up the writer, few enough to keep the waiting members small.
constexpr int kWindowPerThread = 4;

constexpr const char* kReasonNotPacked = "cannot be packed: out of memory";
constexpr const char* kReasonNoChip = "the built-in chip sheet cannot be made";
constexpr const char* kReasonNotPicture = "not a picture the converter can read";
constexpr const char* kReasonPathTooLong = "path too long";
constexpr const char* kReasonFolderUnreadable = "folder cannot be read";
constexpr const char* kReasonFolderNamedLikeItem = "a folder, not a file";
constexpr const char* kReasonLinkLoop = "linked folder already scanned (link loop), not followed";
constexpr const char* kReasonNoOutputFolder = "no output folder: nothing written";
constexpr const char* kReasonNoGameFolder = "no game folder: nothing converted";

}  // namespace

std::vector<WCHAR> ConvWidePath(const char* sjis) {
  const std::u16string wide = SjisToWide(sjis);
  return std::vector<WCHAR>(wide.c_str(), wide.c_str() + wide.size() + 1);
}

void StartConversionThread(CWinThreadMaster* job) {
  CWinThreadCtrl control(job);
  if (!control.Start()) throw CCtrlFailed();
}

CConvFileMake::CConvFileMake(const int bitIdx[2], const int rateIdx[2], int bgmStereo,
                             int scalePercent)
    : scalePercent_(scalePercent),
      bgmBitIdx_(bitIdx[0]),
      voiceBitIdx_(bitIdx[1]),
      bgmRateIdx_(rateIdx[0]),
      voiceRateIdx_(rateIdx[1]),
      bgmStereo_(bgmStereo) {}

CConvFileMake::~CConvFileMake() { FreeFileList(); }

void CConvFileMake::CheckKilled() {
  if (IsKillRequested()) throw CExKilledByCtrl();
}

CConvFileMake::Progress CConvFileMake::ReadProgress() const {
  Progress p;
  p.processed = processed_.load();
  p.total = total_.load();
  p.failed = failed_.load();
  p.done = done_.load();
  p.stopped = stopped_.load();
  std::lock_guard<std::mutex> lock(itemLock_);
  std::memcpy(p.currentItem, currentItem_, sizeof p.currentItem);
  return p;
}

std::vector<CConvFileMake::FailedItem> CConvFileMake::FailedItems() const {
  std::lock_guard<std::mutex> lock(itemLock_);
  return failedItems_;
}

std::vector<std::string> CConvFileMake::NotWritten() const {
  std::lock_guard<std::mutex> lock(itemLock_);
  return notWritten_;
}

void CConvFileMake::NoteNotWritten(const std::string& name) {
  std::lock_guard<std::mutex> lock(itemLock_);
  notWritten_.push_back(name);
}

void CConvFileMake::NoteWritten(const std::string& name) {
  std::lock_guard<std::mutex> lock(itemLock_);
  written_.push_back(name);
}

std::vector<std::string> CConvFileMake::Written() const {
  std::lock_guard<std::mutex> lock(itemLock_);
  return written_;
}

std::vector<std::string> CConvFileMake::KeptFromEarlier() const {
  std::lock_guard<std::mutex> lock(itemLock_);
  return keptFromEarlier_;
}

// Runs after every pass has ended: the lists no longer change.
void CConvFileMake::FindKeptFromEarlier() {
  std::set<std::string> candidates;
  std::set<std::string> written;
  {
    std::lock_guard<std::mutex> lock(itemLock_);
    candidates.insert(notWritten_.begin(), notWritten_.end());
    written.insert(written_.begin(), written_.end());
  }
  if (stopped_.load()) {
    // The run did not come to everything it was asked for: whatever of its kind is there from
    // before stays as it was.
    if (doImages == 1) {
      candidates.insert((scalePercent_ == kScaleFor640 ? kArchive640 : kArchive320) + 1);
    }
    if (doVoice == 1) candidates.insert("data\\voice.mlz");
    if (doBgmSe == 1) {
      const char* extension = encoder == kEncoderOgg ? ".ogg" : ".mp3";
      for (const GameSoundFolder& sounds : kGameSounds) {
        for (const std::string& file : SoundFilesIn(outputFolder, sounds.dataFolder)) {
          if (StrEqualNoCase(Extension(file.c_str()), extension)) candidates.insert(file);
        }
      }
    }
  }
  std::vector<std::string> kept;
  for (const std::string& name : candidates) {
    // Only files: a folder of the data set that could not be made is no earlier conversion's.
    const char* extension = Extension(name.c_str());
    const bool file = StrEqualNoCase(extension, ".mlz") || StrEqualNoCase(extension, ".mp3") ||
                      StrEqualNoCase(extension, ".ogg");
    if (!file || written.count(name) != 0) continue;
    // Nor a FIFO or device in a file's place: the player cannot read it as one.
    const std::string path = std::string(outputFolder) + "\\" + name;
    struct stat info {};
    if (stat(HostPathOf(path.c_str()).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    kept.push_back(name);
  }
  std::lock_guard<std::mutex> lock(itemLock_);
  keptFromEarlier_ = std::move(kept);
}

std::string CConvFileMake::NothingFoundReason(const char* expected) const {
  std::string links;
  for (const FailedItem& link : brokenLinks_) links += (links.empty() ? "" : ", ") + link.name;
  // A link that cannot be followed may be all that stands between the run and the game.
  return "no file of the game found in " + HostPathOf(gameFolder) + ": expected " + expected +
         (links.empty() ? "; is it the game's folder?"
                        : "; a link in it cannot be followed: " + links);
}

std::string CConvFileMake::NoSoundsReason() const {
  // With its pictures or voices there, the folder is the game's: what is missing is named.
  const bool voices = FileExists((std::string(gameFolder) + "\\AdvData\\voice.dat").c_str()) != 0;
  if (picturesFound_ == 0 && !voices) return NothingFoundReason(SoundsExpected().c_str());
  std::string reason = kNoSoundsStart + HostPathOf(gameFolder) + ": ";
  for (const GameSoundFolder& f : kGameSounds) {
    const DWORD attributes =
        GetFileAttributesA((std::string(gameFolder) + "\\" + f.folder).c_str());
    if (&f != kGameSounds) reason += "; ";
    const std::string broken =
        DescribeBrokenLink(HostPathOf((std::string(gameFolder) + "\\" + f.folder).c_str()));
    if (!broken.empty()) {
      reason += std::string(f.folder) + " is " + broken;
    } else if (attributes == INVALID_FILE_ATTRIBUTES ||
               (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      reason += std::string("the folder ") + f.folder + " is missing";
    } else {
      reason += std::string(f.folder) + " holds none of " + GameSoundFiles(f);
    }
  }
  return reason;
}

void CConvFileMake::NoteMissingSoundFolders() {
  missingSoundFolders_.clear();
  earlierSoundFiles_.clear();
  for (const GameSoundFolder& f : kGameSounds) {
    const DWORD attributes =
        GetFileAttributesA((std::string(gameFolder) + "\\" + f.folder).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      continue;
    }
    // A link there that cannot be followed is a failed item of its own, named with its cause.
    const std::string host = HostPathOf((std::string(gameFolder) + "\\" + f.folder).c_str());
    if (DescribeBrokenLink(host).empty()) missingSoundFolders_.push_back(f.folder);
    // The player plays either kind under a number, so an earlier run with the other encoder
    // counts too.
    for (const std::string& file : SoundFilesIn(outputFolder, f.dataFolder)) {
      earlierSoundFiles_.push_back(file);
    }
  }
}

namespace {
// Set on the thread of passes that run beside the picture pass: their counts wait there.
thread_local CDeferredCounts* deferredCounts = nullptr;
}  // namespace

void CConvFileMake::CountProcessed() {
  if (deferredCounts != nullptr) {
    return deferredCounts->Add({CDeferredCounts::Change::kProcessed, 0, {}, {}});
  }
  processed_.fetch_add(1);
}

void CConvFileMake::AnnounceItems(int count) {
  if (deferredCounts != nullptr) {
    return deferredCounts->Add({CDeferredCounts::Change::kAnnounce, count, {}, {}});
  }
  total_.fetch_add(count);
}

void CConvFileMake::CountFailed(const std::string& name, const char* reason, std::uint64_t order) {
  if (deferredCounts != nullptr) {
    return deferredCounts->Add({CDeferredCounts::Change::kFailed, 0, name, reason, order});
  }
  {
    std::lock_guard<std::mutex> lock(itemLock_);
    failedItems_.push_back({name, reason, order});
  }
  failed_.fetch_add(1);
}

std::string CConvFileMake::ArchiveFailure(const char* archiveName, bool created,
                                          const CRlzWriter& archive) {
  std::string shown = archiveName;
  std::replace(shown.begin(), shown.end(), '\\', '/');
  return "the archive " + shown + (created ? " could not be written: " : " cannot be created: ") +
         (archive.WriteError() != 0 ? DescribeFileError(archive.WriteError())
                                    : std::string("past the limits of its 32-bit sizes"));
}

void CConvFileMake::CountArchiveFailed(const std::string& name, const char* archiveName,
                                       const CRlzWriter& archive, std::uint64_t order) {
  const std::string reason = ArchiveFailure(archiveName, true, archive);
  CountFailed(name, reason.c_str(), order);
}

void CConvFileMake::AddScanFailure(const std::string& name, const char* reason) {
  scanFailures_.push_back({name, reason});
}

void CConvFileMake::SetCurrentItem(const char* name) {
  std::lock_guard<std::mutex> lock(itemLock_);
  // Cut at a character boundary so the dialog never shows half a double-byte character.
  std::size_t n = 0;
  const std::size_t limit = sizeof currentItem_ - 1;
  while (name[n] != '\0') {
    const std::size_t width =
        IsSjisLeadByte(static_cast<unsigned char>(name[n])) && name[n + 1] ? 2 : 1;
    if (n + width > limit) break;
    n += width;
  }
  std::memcpy(currentItem_, name, n);
  currentItem_[n] = '\0';
}

DWORD CConvFileMake::Run() {
  if (done_.load()) return 0;
  // Every output path is built on the output folder: without one they would name folders at
  // the root of the file system. Nothing is scanned or written.
  if (outputFolder[0] == '\0' || gameFolder[0] == '\0') {
    AnnounceItems(1);
    CountFailed("", outputFolder[0] == '\0' ? kReasonNoOutputFolder : kReasonNoGameFolder);
    CountProcessed();
    done_.store(true);
    return 0;
  }
  try {
    imageCount_ = 0;
    scriptCount_ = 0;
    FreeFileList();
    ScanFolder("");
    picturesFound_ = imageCount_;
    ++imageCount_;  // the chip image
    missingItemFolders_.clear();
    missingStartItems_.clear();
    if (doImages == 1) {
      missingItemFolders_ = ::MissingItemFolders(gameFolder);
      missingStartItems_ = ::MissingStartItems(gameFolder, fileList_);
    }
    // A run refused for want of the game's files leaves no trace: the folders are made only
    // when something will go into them.
    if (FindsSomethingToConvert() && !MakeOutputFolders()) {
      outputInUse_.store(true);
      done_.store(true);
      return 0;
    }
    for (const FailedItem& link : brokenLinks_) {
      AnnounceItems(1);
      CountFailed(link.name, link.reason.c_str(), link.order);
      CountProcessed();
    }
    const bool soundPasses = doBgmSe == 1 || doVoice == 1;
    if (doImages == 1 && soundPasses && ConversionThreadCount(threadCount) > 1) {
      RunPicturesBesideSounds();
    } else {
      if (doImages == 1) WritePictureArchive();
      RunSoundPasses();
    }
  } catch (const CExKilledByCtrl&) {
    // Stopped between two items: every archive still open was abandoned with its writer, so
    // nothing half-written is left under a final name.
    stopped_.store(true);
  } catch (const std::exception&) {
    // Out of memory or the like: the job still ends, and the dialog learns of it through the
    // done flag like of any other end.
    CountFailed("", "out of memory");
    stopped_.store(true);
  }
  FindKeptFromEarlier();
  done_.store(true);
  return 0;
}

void CConvFileMake::RunSoundPasses() {
  const int sounds = ConvertBgm() + ConvertSe();
  if (doBgmSe == 1 && sounds == 0) {
    noSounds_.store(true);
    AnnounceItems(1);
    const std::string reason = NoSoundsReason();
    CountFailed("", reason.c_str());
    CountProcessed();
    // In the game's folder the sound folders of the data set stay without this run's files; in
    // any other folder nothing of the game was found at all, which that line says.
    if (reason.rfind(kNoSoundsStart, 0) == 0) {
      for (const GameSoundFolder& sounds : kGameSounds) NoteNotWritten(sounds.dataFolder);
    }
  } else if (doBgmSe == 1) {
    NoteMissingSoundFolders();
  }
  MakeVoiceArchive();
}

// After the pictures, each sound pass would wait for its slowest item with most threads idle;
// beside the pictures they fill those threads instead. Their files are their own, so only the
// counting has to wait for the picture pass to finish.
void CConvFileMake::RunPicturesBesideSounds() {
  CDeferredCounts deferred;
  std::exception_ptr soundError;
  std::thread sounds;
  try {
    sounds = std::thread([&] {
      deferredCounts = &deferred;
      try {
        RunSoundPasses();
      } catch (...) {
        soundError = std::current_exception();
      }
      deferredCounts = nullptr;
      deferred.Close();
    });
  } catch (const std::system_error&) {
    WritePictureArchive();
    RunSoundPasses();
    return;
  }
  try {
    WritePictureArchive();
  } catch (...) {
    // A stop ends the sound passes too; what they counted goes with the job's early end.
    sounds.join();
    throw;
  }
  deferred.Drain([this](const CDeferredCounts::Change& change) {
    switch (change.kind) {
      case CDeferredCounts::Change::kAnnounce:
        AnnounceItems(change.count);
        break;
      case CDeferredCounts::Change::kFailed:
        CountFailed(change.name, change.reason.c_str(), change.order);
        break;
      case CDeferredCounts::Change::kProcessed:
        CountProcessed();
        break;
    }
  });
  sounds.join();
  if (soundError) std::rethrow_exception(soundError);
}

COutputFolderLock::Result CConvFileMake::HoldOutputFolder() {
  return outputLock_.Hold(HostDataFolder());
}

std::string CConvFileMake::HostDataFolder() const {
  char data[kConvFolderChars + 8];
  if (!JoinPath(data, sizeof data, outputFolder, "\\data")) return {};
  return HostPathOf(data);
}

bool CConvFileMake::FindsSomethingToConvert() const {
  // With every pass off the run still makes its (empty) data set.
  if (doImages != 1 && doBgmSe != 1 && doVoice != 1) return true;
  return (doImages == 1 && picturesFound_ > 0) || FindsSoundsToConvert();
}

bool CConvFileMake::MakeOutputFolders() {
  // The command line checked that the output folder can be made; a failure here shows as the
  // data folder's below.
  std::error_code madeError;
  std::filesystem::create_directories(HostPathOf(outputFolder), madeError);
  bool held = false;
  for (const char* sub : kDataSetFolders) {
    char path[kConvFolderChars + 16];
    if (!JoinPath(path, sizeof path, outputFolder, "\\", sub)) continue;
    const bool isData = sub == kDataSetFolders[0];
    // Only the music and effects go into the sound folders: with that pass off the run neither
    // makes nor needs them, whatever stands there (a run with every pass off still makes its
    // empty data set, as far as it can).
    if (!isData && doBgmSe != 1) {
      if (doImages != 1 && doVoice != 1 && GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) {
        CreateDirectoryA(path, nullptr);
      }
      continue;
    }
    DWORD attributes = GetFileAttributesA(path);
    std::string reason;
    if (attributes == INVALID_FILE_ATTRIBUTES && !CreateDirectoryA(path, nullptr)) {
      const DWORD error = GetLastError();
      // Another run into the same folder may have made it a moment ago.
      attributes = GetFileAttributesA(path);
      if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // A link to a missing place or to itself is neither there nor replaceable: the file
        // calls only say "already exists".
        const std::string blocked = DescribeBlockedFolder(path);
        reason = "the folder cannot be created: " +
                 (blocked.empty() ? DescribeFileError(error) : blocked);
      }
    } else if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      reason = "a file stands where the folder must be";
    }
    if (reason.empty()) {
      // Held before anything goes into it. A file system without locks is not refused: the
      // conversion runs unguarded there, as before.
      if (isData) {
        if (HoldOutputFolder() == COutputFolderLock::Result::kInUse) return false;
        held = true;
      }
      continue;
    }
    // Every item bound for this folder fails later on its own; the folder is named too, with
    // the cause, so a read-only or full output is plain from the first line.
    AnnounceItems(1);
    CountFailed(sub, reason.c_str());
    CountProcessed();
    NoteNotWritten(sub);
    if (isData) return true;  // the other two would only fail again
  }
  // No other run writes here now: a temporary file in the data set is what a killed run left, and
  // nothing would ever replace or remove it. Where the file system has no locks the run is
  // unguarded anyway, and such files are cleared there too.
  if (held) RemoveConvTemporaries(outputFolder);
  return true;
}

bool CConvFileMake::IsOutputFolder(const char* sjisPath) const {
  char data[kConvFolderChars + 8];
  if (!JoinPath(data, sizeof data, outputFolder, "\\data")) return false;
  return HostPathOf(sjisPath) == HostPathOf(data);
}

int CConvFileMake::AddFileEntry(const char* relDir, const char* fileName) {
  auto* node = new ConvFileEntry;
  std::strcpy(node->relDir, relDir);
  std::strcpy(node->fileName, fileName);
  node->previous = fileListTail_;
  if (fileListTail_ != nullptr) {
    fileListTail_->next = node;
  } else {
    fileList_ = node;
  }
  fileListTail_ = node;
  return ++fileCount_;
}

void CConvFileMake::FreeFileList() {
  while (fileList_ != nullptr) {
    ConvFileEntry* next = fileList_->next;
    delete fileList_;
    fileList_ = next;
  }
  fileListTail_ = nullptr;
  fileCount_ = 0;
  scanFailures_.clear();
  brokenLinks_.clear();
  leftOut_.clear();
  scannedFolders_.clear();
}

void CConvFileMake::NoteLeftOut(const std::string& relDir) {
  const std::string pattern = std::string(gameFolder) + "\\" + relDir + "\\*.*";
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  std::vector<std::string> folders;
  do {
    const std::string entry = relDir + "\\" + found.cFileName;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (found.cFileName[0] != '.' && entry.size() < kConvFolderChars) folders.push_back(entry);
    } else if (IsArchiveItemName(found.cFileName)) {
      leftOut_.push_back(entry);
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
  // The data set's own folders never link back up, and a link loop ends at the path limit.
  for (const std::string& folder : folders) NoteLeftOut(folder);
}

bool CConvFileMake::IsReadByPassOn(const std::string& entry, const char* name) const {
  if (doImages == 1 && IsArchiveItemName(name)) return true;
  if (doVoice == 1 && StrEqualNoCase(entry.c_str(), "AdvData\\voice.dat")) return true;
  if (doBgmSe != 1) return false;
  for (const GameSoundFolder& sounds : kGameSounds) {
    for (int n = 0; n < sounds.count; ++n) {
      if (StrEqualNoCase(entry.c_str(), GameSoundName(sounds, n).c_str())) return true;
    }
  }
  return false;
}

bool CConvFileMake::NoteBrokenLink(const std::string& entry, const char* name) {
  const std::string full = std::string(gameFolder) + "\\" + entry;
  const std::string broken = DescribeBrokenLink(HostPathFromWindows(SjisToWide(full.c_str()).c_str()));
  if (broken.empty() || IsReadByPassOn(entry, name)) return false;
  brokenLinks_.push_back({entry, broken});
  return true;
}

int CConvFileMake::ScanFolder(const char* relDir) {
  const char* separator = relDir[0] != '\0' ? "\\" : "";
  const std::string folder = std::string(gameFolder) + separator + relDir;
  // Linked folders are followed (an AdvData kept elsewhere is common), but a folder met a
  // second time, through a link back up the tree or two links to one place, would be listed
  // again or for ever: it is refused and named.
  if (!scannedFolders_.insert(HostPathOf(folder.c_str())).second) {
    AddScanFailure(relDir, kReasonLinkLoop);
    return 0;
  }
  const std::string pattern = folder + "\\*.*";
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    // The top folder was checked by the dialog; a subfolder that cannot be listed may hold
    // pictures, and the user must learn that they are missing.
    // An empty folder lists nothing and is no failure.
    const DWORD error = GetLastError();
    if (relDir[0] != '\0' && error != ERROR_FILE_NOT_FOUND) {
      AddScanFailure(
          relDir, (std::string(kReasonFolderUnreadable) + ": " + DescribeFileError(error)).c_str());
    }
    return 0;
  }
  // Entries come in byte order of their names, so the same install always lists the same way;
  // a subfolder's files enter the list where the subfolder is met (depth first), linked or not.
  // Names the Shift-JIS listing cannot hold come out with '?' and lead nowhere; the host's
  // listing says which they are, and why. Looked up only when an entry leads nowhere.
  bool unwritableRead = false;
  std::map<std::string, std::string> unwritable;
  auto unwritableReason = [&](const char* name) -> const std::string* {
    if (std::strchr(name, '?') == nullptr) return nullptr;
    if (GetFileAttributesA((folder + "\\" + name).c_str()) != INVALID_FILE_ATTRIBUTES) {
      return nullptr;
    }
    if (!unwritableRead) {
      unwritable = UnwritableNamesIn(folder.c_str());
      unwritableRead = true;
    }
    auto it = unwritable.find(name);
    return it != unwritable.end() ? &it->second : nullptr;
  };
  int count = 0;
  do {
    const char* name = found.cFileName;
    const std::string entry = std::string(relDir) + separator + name;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && NoteBrokenLink(entry, name)) {
      continue;
    }
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (name[0] == '.') continue;
      if (const std::string* reason = unwritableReason(name)) {
        AddScanFailure(entry, ("folder not scanned: " + *reason).c_str());
        continue;
      }
      // A folder named like a picture or script stands where the user may expect one.
      if (IsArchiveItemName(name)) AddScanFailure(entry, kReasonFolderNamedLikeItem);
      if (entry.size() >= kConvFolderChars) {
        AddScanFailure(entry, kReasonPathTooLong);
        continue;
      }
      const std::string full = std::string(gameFolder) + "\\" + entry;
      if (IsOutputFolder(full.c_str())) {
        // Named once, however many links lead to it.
        if (scannedFolders_.insert(HostPathOf(full.c_str())).second) NoteLeftOut(entry);
        continue;
      }
      count += ScanFolder(entry.c_str());
      continue;
    }
    if (std::strlen(name) >= kConvNameChars) {
      if (IsArchiveItemName(name)) AddScanFailure(entry, kReasonPathTooLong);
      continue;
    }
    if (IsArchiveItemName(name)) {
      if (const std::string* reason = unwritableReason(name)) {
        AddScanFailure(entry, reason->c_str());
        continue;
      }
    }
    AddFileEntry(relDir, name);
    ++count;
    if (IsPictureName(name) || IsMapName(name)) {
      ++imageCount_;
    } else if (IsScriptName(name)) {
      ++scriptCount_;
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return count;
}

void CConvFileMake::WritePictureArchive() {
  std::vector<const ConvFileEntry*> items;
  for (const ConvFileEntry* e = fileList_; e != nullptr; e = e->next) {
    if (IsArchiveItemName(e->fileName)) items.push_back(e);
  }
  // Without a single picture nothing is written (below): only the scan's failures are items.
  const int members = picturesFound_ == 0 ? 0 : imageCount_ + scriptCount_;
  // Every entry the scan could not list is an item too, so the counters add up to what the
  // game folder holds.
  AnnounceItems(members + static_cast<int>(scanFailures_.size()));
  for (const FailedItem& f : scanFailures_) {
    CountFailed(f.name, f.reason.c_str(), ItemOrder(kGroupPictures, 0));
    CountProcessed();
  }

  const char* archiveName = scalePercent_ == kScaleFor640 ? kArchive640 : kArchive320;
  if (picturesFound_ == 0) {
    // Not a single picture: an archive holding only the chip would let the player start and end
    // at its logo. The run says where it looked instead.
    noPictures_.store(true);
    AnnounceItems(1);
    CountFailed("", NothingFoundReason(kPicturesExpected).c_str());
    CountProcessed();
    NoteNotWritten(archiveName + 1);
    return;
  }
  char path[kConvFolderChars + 32];
  CRlzWriter archive;
  const bool pathFits = JoinPath(path, sizeof path, outputFolder, archiveName);
  if (!pathFits || !archive.Create(ConvWidePath(path).data(), static_cast<DWORD>(members))) {
    NoteNotWritten(archiveName + 1);
    const std::string reason =
        !pathFits ? std::string("the archive cannot be created: ") + kReasonPathTooLong
                  : ArchiveFailure(archiveName + 1, false, archive);
    CountFailed(kChipItemName, reason.c_str(), ItemOrder(kGroupPictures, 0));
    CountProcessed();
    for (size_t i = 0; i < items.size(); ++i) {
      const ConvFileEntry* e = items[i];
      CountFailed(std::string(e->relDir) + (e->relDir[0] != '\0' ? "\\" : "") + e->fileName,
                  reason.c_str(), ItemOrder(kGroupPictures, i + 1));
      CountProcessed();
    }
    return;
  }
  // Members that made it into the archive (name, place): lost again when the archive cannot be
  // finished.
  std::vector<std::pair<std::string, std::uint64_t>> written;

  CheckKilled();
  DWORD chipSize = 0;
  const BYTE* chip = LoadBinaryResource(
      scalePercent_ == kScaleFor640 ? kResourceIdChip640 : kResourceIdChip320, &chipSize);
  const std::vector<BYTE> chipImage = MakeChipImage(chip, chipSize);
  if (chipImage.empty() ||
      !archive.AddPacked(kChipMemberName, chipImage.data(), chipImage.size())) {
    if (chipImage.empty()) {
      CountFailed(kChipItemName, kReasonNoChip, ItemOrder(kGroupPictures, 0));
    } else {
      CountArchiveFailed(kChipItemName, archiveName + 1, archive, ItemOrder(kGroupPictures, 0));
    }
  } else {
    written.emplace_back(kChipItemName, ItemOrder(kGroupPictures, 0));
  }
  CountProcessed();

  // Member names: relDir\fileName, with ".rbp" for pictures; they must fit the 63-byte field.
  // A failure names the item as the game folder holds it, which is what the user can look for.
  std::vector<std::string> names(items.size());
  std::vector<std::string> itemNames(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    const ConvFileEntry* e = items[i];
    itemNames[i] = std::string(e->relDir) + (e->relDir[0] != '\0' ? "\\" : "") + e->fileName;
    std::string member = itemNames[i];
    if (IsPictureName(e->fileName)) {
      member.resize(member.size() - std::strlen(Extension(e->fileName)));
      member += ".rbp";
    }
    names[i] = std::move(member);
  }
  // The player finds members without regard to case and takes the first: a later member of an
  // equal name would never be found. The first written in the install's order keeps the name.
  std::map<std::string, size_t> memberOf;  // folded names of the members written so far
  memberOf.emplace(StrFoldNoCase(kChipMemberName), items.size());

  std::vector<PendingMember> pending(items.size());
  OrderedWorkPlan plan;
  plan.count = static_cast<int>(items.size());
  plan.threads = ConversionThreadCount(threadCount);
  plan.window = plan.threads * kWindowPerThread;
  plan.stopRequested = [this] { return StopRequested(); };
  plan.work = [&](int i) {
    const ConvFileEntry* e = items[static_cast<size_t>(i)];
    PendingMember& m = pending[static_cast<size_t>(i)];
    SetCurrentItem(e->fileName);
    if (names[static_cast<size_t>(i)].size() >= CRlzWriter::kNameFieldSize) {
      m.reason = kRlzReasonNameTooLong;
      return;
    }
    const std::string source = std::string(gameFolder) + "\\" + e->relDir +
                               (e->relDir[0] != '\0' ? "\\" : "") + e->fileName;
    uint32_t size = 0;
    void* data = FileLoad(source.c_str(), &size, 0);
    if (data == nullptr) {
      // Listed but not readable: a link to a missing file or to itself, a FIFO, and the like.
      m.reason = DescribeUnreadableInput(source.c_str());
      return;
    }
    const BYTE* bytes = static_cast<const BYTE*>(data);
    if (IsPictureName(e->fileName)) {
      m.bytes = ConvertCrxPicture(bytes, size, e->fileName, scalePercent_, jpegQualityType);
      m.ready = !m.bytes.empty();
      m.unpackedSize = static_cast<DWORD>(m.bytes.size());
      if (!m.ready) m.reason = kReasonNotPicture;
    } else {
      m.bytes = LzssEncode(bytes, size);
      m.ready = size == 0 || !m.bytes.empty();
      m.unpackedSize = size;
      m.method = CRlzWriter::kMethodLzss;
      if (!m.ready) m.reason = kReasonNotPacked;
    }
    LocalFree(data);
  };
  plan.deliver = [&](int i) {
    PendingMember& m = pending[static_cast<size_t>(i)];
    const std::string& name = names[static_cast<size_t>(i)];
    const std::string& itemName = itemNames[static_cast<size_t>(i)];
    const std::string folded = StrFoldNoCase(name.c_str());
    const auto clash = memberOf.find(folded);
    if (m.ready && clash != memberOf.end()) {
      m.ready = false;
      m.reason = kRlzReasonClash + (clash->second < items.size() ? itemNames[clash->second]
                                                                 : std::string(kChipItemName));
    }
    // A damaged or unreadable item keeps an empty slot; the archive stays consistent.
    const std::uint64_t order = ItemOrder(kGroupPictures, static_cast<size_t>(i) + 1);
    if (!m.ready) {
      CountFailed(itemName, m.reason.c_str(), order);
    } else if (!archive.AddMember(name.c_str(), m.bytes.data(), m.bytes.size(), m.unpackedSize,
                                  m.method)) {
      CountArchiveFailed(itemName, archiveName + 1, archive, order);
    } else {
      written.emplace_back(itemName, order);
      memberOf.emplace(folded, static_cast<size_t>(i));
    }
    m = PendingMember();  // its memory goes back at once
    CountProcessed();
  };
  if (!RunOrderedWork(plan)) CheckKilled();
  if (!archive.Finish()) {
    NoteNotWritten(archiveName + 1);
    for (const auto& [name, order] : written) {
      CountArchiveFailed(name, archiveName + 1, archive, order);
    }
  } else {
    NoteWritten(archiveName + 1);
  }
}
