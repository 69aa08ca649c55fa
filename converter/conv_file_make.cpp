#include "converter/conv_file_make.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "common/file_routines.h"
#include "common/sjis_string.h"
#include "converter/conv_resources.h"
#include "converter/game_content.h"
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
constexpr const char* kChipMemberName = "chip.rbp";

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
  std::string path = HostPathFromWindows(SjisToWideTemp(sjisPath));
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) != nullptr) path = resolved;
  return path;
}

std::vector<WCHAR> WidePath(const char* sjis) {
  const WCHAR* temp = SjisToWideTemp(sjis);
  return std::vector<WCHAR>(temp, temp + HostWideLength(temp) + 1);
}

bool IsPictureName(const char* name) {
  return StrEqualNoCase(Extension(name), ".crx") && !StrEqualNoCase(name, kSkippedPictureName);
}

bool IsScriptName(const char* name) { return StrEqualNoCase(Extension(name), ".mes"); }
bool IsMapName(const char* name) { return StrEqualNoCase(Extension(name), ".MAP"); }

}  // namespace

std::string DescribeFileError(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
      return "permission denied";
    case ERROR_DISK_FULL:
      return "disk full";
    case ERROR_PATH_NOT_FOUND:
      return "folder missing";
    case ERROR_FILE_NOT_FOUND:
      return "file missing";
    case ERROR_WRITE_FAULT:
      return "write error";
    case ERROR_READ_FAULT:
      return "read error";
    default:
      return "system error " + std::to_string(error);
  }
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

std::vector<CConvFileMake::FailedItem> CConvFileMake::Failures() const {
  std::lock_guard<std::mutex> lock(itemLock_);
  return failures_;
}

void CConvFileMake::CountFailed(const std::string& item, const std::string& reason, int count) {
  {
    std::lock_guard<std::mutex> lock(itemLock_);
    failures_.push_back({item, reason});
  }
  failed_.fetch_add(count);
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
  try {
    MakeOutputFolders();
    imageCount_ = 0;
    scriptCount_ = 0;
    FreeFileList();
    scannedFolders_.clear();
    ScanFolder("");
    ++imageCount_;  // the chip image
    if (doImages == 1) WritePictureArchive();
    ConvertBgm();
    ConvertSe();
    MakeVoiceArchive();
  } catch (const CExKilledByCtrl&) {
    // Stopped between two items: every archive still open was abandoned with its writer, so
    // nothing half-written is left under a final name.
    stopped_.store(true);
  } catch (const std::exception& e) {
    // Out of memory or the like: the job still ends, and the dialog learns of it through the
    // done flag like of any other end.
    CountFailed("(conversion)", std::string("stopped: ") + e.what());
    stopped_.store(true);
  }
  done_.store(true);
  return 0;
}

void CConvFileMake::MakeOutputFolders() {
  for (const char* sub : {"\\data", "\\data\\bgm", "\\data\\se"}) {
    char path[kConvFolderChars + 16];
    if (!JoinPath(path, sizeof path, outputFolder, sub)) continue;
    if (!FileExists(path) && !CreateDirectoryA(path, nullptr)) {
      CountFailed(path + std::strlen(outputFolder) + 1,
                  "cannot create folder: " + DescribeFileError(GetLastError()));
    }
  }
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
}

int CConvFileMake::ScanFolder(const char* relDir) {
  const char* separator = relDir[0] != '\0' ? "\\" : "";
  const std::string folder = std::string(gameFolder) + separator + relDir;
  // A folder met a second time (a link back up the tree, or two links to one place) would be
  // listed again, or for ever: it is refused and named as a failed item.
  if (!scannedFolders_.insert(HostPathOf(folder.c_str())).second) {
    CountFailed(relDir, "linked folder already scanned (link loop), not followed");
    return 0;
  }
  const std::string pattern = folder + "\\*.*";
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  // Entries come in byte order of their names, so the same install always lists the same way;
  // a subfolder's files enter the list where the subfolder is met (depth first). A linked
  // folder (an AdvData kept elsewhere) is followed like a real one.
  int count = 0;
  do {
    const char* name = found.cFileName;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (name[0] == '.') continue;
      const std::string sub = std::string(relDir) + separator + name;
      if (sub.size() >= kConvFolderChars) {
        CountFailed(sub, "folder path too long, not scanned");
        continue;
      }
      const std::string full = std::string(gameFolder) + "\\" + sub;
      if (IsOutputFolder(full.c_str())) continue;
      count += ScanFolder(sub.c_str());
      continue;
    }
    if (std::strlen(name) >= kConvNameChars) {
      CountFailed(name, "file name too long, not converted");
      continue;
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
  char path[kConvFolderChars + 32];
  const char* archiveName = scalePercent_ == kScaleFor640 ? kArchive640 : kArchive320;
  if (!JoinPath(path, sizeof path, outputFolder, archiveName)) {
    CountFailed(archiveName + 1, "output folder path too long");
    return;
  }
  const int members = imageCount_ + scriptCount_;
  total_.store(members);
  processed_.store(0);
  CRlzWriter archive;
  if (!archive.Create(WidePath(path).data(), static_cast<DWORD>(members))) {
    CountFailed(archiveName + 1, "cannot create: " + DescribeFileError(GetLastError()), members);
    return;
  }

  CheckKilled();
  DWORD chipSize = 0;
  const BYTE* chip = LoadBinaryResource(
      scalePercent_ == kScaleFor640 ? kResourceIdChip640 : kResourceIdChip320, &chipSize);
  const std::vector<BYTE> chipImage = MakeChipImage(chip, chipSize);
  if (chipImage.empty() ||
      !archive.AddPacked(kChipMemberName, chipImage.data(), chipImage.size())) {
    CountFailed(kChipMemberName, chipImage.empty()
                                     ? "cannot make the chip image"
                                     : "cannot write to " + std::string(archiveName + 1));
  }
  CountProcessed();

  for (const ConvFileEntry* e = fileList_; e != nullptr; e = e->next) {
    const bool picture = IsPictureName(e->fileName);
    if (!picture && !IsScriptName(e->fileName) && !IsMapName(e->fileName)) continue;
    CheckKilled();
    SetCurrentItem(e->fileName);

    // Member name: relDir\fileName, with ".rbp" for pictures; it must fit the 63-byte field.
    char member[kConvFolderChars + kConvNameChars + 8];
    JoinPath(member, sizeof member, e->relDir, e->relDir[0] != '\0' ? "\\" : "", e->fileName);
    const std::string itemName = member;  // the game's own name, for a failed-item line
    if (picture) {
      char* dot = StrFindLastChar(member, '.');
      if (dot != nullptr && static_cast<std::size_t>(dot - member) + 5 <= sizeof member) {
        std::strcpy(dot, ".rbp");
      }
    }
    const std::string source = std::string(gameFolder) + "\\" + e->relDir +
                               (e->relDir[0] != '\0' ? "\\" : "") + e->fileName;
    uint32_t size = 0;
    void* data = nullptr;
    std::string why;
    if (std::strlen(member) >= CRlzWriter::kNameFieldSize) {
      why = "name longer than the archive's name field";
    } else {
      data = FileLoad(source.c_str(), &size, 0);
      if (data == nullptr) why = "cannot read: " + DescribeFileError(GetLastError());
    }
    if (data != nullptr) {
      if (picture) {
        const std::vector<BYTE> rbp = ConvertCrxPicture(
            static_cast<const BYTE*>(data), size, e->fileName, scalePercent_, jpegQualityType);
        if (rbp.empty()) {
          why = "not a picture this converter can read (damaged CRX?)";
        } else if (!archive.AddStored(member, rbp.data(), rbp.size())) {
          why = "cannot write to " + std::string(archiveName + 1);
        }
      } else if (!archive.AddPacked(member, static_cast<const BYTE*>(data), size)) {
        why = "cannot write to " + std::string(archiveName + 1);
      }
      LocalFree(data);
    }
    // A damaged or unreadable item keeps an empty slot; the archive stays consistent.
    if (!why.empty()) CountFailed(itemName, why);
    CountProcessed();
  }
  if (!archive.Finish()) {
    CountFailed(archiveName + 1, "cannot finish writing: " + DescribeFileError(GetLastError()));
  }
}
