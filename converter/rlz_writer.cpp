#include "converter/rlz_writer.h"

#include <cstring>

#include "common/temporary_file.h"
#include "converter/bmp_image.h"
#include "converter/conv_temporary_files.h"
#include "converter/lzss_packer.h"
#include "platform/kernel/kernel.h"

namespace {

constexpr char kRlzMagic[4] = {'R', 'L', 'Z', '2'};
// WriteFile takes a 32-bit count; members are written in pieces no larger than this.
constexpr size_t kWritePiece = size_t{1} << 30;

}  // namespace

CRlzWriter::~CRlzWriter() { Abandon(); }

void CRlzWriter::Abandon() {
  if (file_ != nullptr) {
    CloseHandle(file_);
    file_ = nullptr;
    DeleteFileW(tempPath_.c_str());
  }
}

bool CRlzWriter::Create(const WCHAR* path, DWORD entryCount) {
  Abandon();
  failed_ = false;
  writeError_ = 0;
  added_ = 0;
  dataSize_ = 0;
  entryCount_ = 0;
  if (path == nullptr || *path == 0) return false;
  // The index must be addressable with the 32-bit offsets and sizes of the format.
  uint64_t indexSize = kHeaderSize + static_cast<uint64_t>(kEntrySize) * entryCount;
  if (indexSize > 0xFFFFFFFFu) return false;

  // Through a link, the file it leads to is replaced and the link stays.
  DWORD targetError = 0;
  path_ = ConvWriteTarget(path, &targetError);
  if (path_.empty()) {
    writeError_ = targetError;
    return false;
  }
  tempPath_ = ConvTemporaryOf(path_);
  HANDLE file = CreateTemporaryFile(tempPath_);
  if (file == INVALID_HANDLE_VALUE) {
    writeError_ = GetLastError() != 0 ? GetLastError() : ERROR_ACCESS_DENIED;
    return false;
  }
  file_ = file;
  entryCount_ = entryCount;
  index_.assign(static_cast<size_t>(indexSize), 0);
  std::memcpy(index_.data(), kRlzMagic, sizeof(kRlzMagic));
  le::Write32(&index_[4], entryCount);
  if (!WriteAll(index_.data(), index_.size())) {
    Abandon();
    return false;
  }
  return true;
}

void CRlzWriter::NoteWriteError(DWORD error) {
  failed_ = true;
  // A short write without an error word means the storage had no room left.
  if (writeError_ == 0) writeError_ = error != 0 ? error : ERROR_DISK_FULL;
}

bool CRlzWriter::WriteAll(const BYTE* data, size_t size) {
  while (size > 0) {
    DWORD piece = static_cast<DWORD>(size < kWritePiece ? size : kWritePiece);
    DWORD written = 0;
    if (!WriteFile(file_, data, piece, &written, nullptr) || written != piece) {
      NoteWriteError(GetLastError());
      return false;
    }
    data += piece;
    size -= piece;
  }
  return true;
}

bool CRlzWriter::AddMember(const char* name, const BYTE* stored, size_t storedSize,
                           DWORD unpackedSize, DWORD method) {
  if (file_ == nullptr || failed_) return false;
  size_t nameLength = name == nullptr ? 0 : std::strlen(name);
  // A name that does not fit its field, or an index that is already full, would leave entries
  // that describe other bytes than were written: the whole archive is refused instead.
  if (added_ >= entryCount_ || nameLength >= kNameFieldSize ||
      (storedSize > 0 && stored == nullptr) || storedSize > 0xFFFFFFFFu ||
      dataSize_ + storedSize > 0xFFFFFFFFu - index_.size()) {
    failed_ = true;
    return false;
  }
  if (!WriteAll(stored, storedSize)) return false;
  BYTE* entry = &index_[kHeaderSize + kEntrySize * added_];
  if (nameLength > 0) std::memcpy(entry, name, nameLength);
  le::Write32(entry + 64, static_cast<uint32_t>(storedSize));
  le::Write32(entry + 68, unpackedSize);
  le::Write32(entry + 72, method);
  le::Write32(entry + 76, static_cast<uint32_t>(dataSize_));
  dataSize_ += storedSize;
  ++added_;
  return true;
}

bool CRlzWriter::AddStored(const char* name, const BYTE* data, size_t size) {
  if (size > 0xFFFFFFFFu) {
    failed_ = true;
    return false;
  }
  return AddMember(name, data, size, static_cast<DWORD>(size), kMethodStored);
}

bool CRlzWriter::AddPacked(const char* name, const BYTE* data, size_t size) {
  if (size > 0xFFFFFFFFu) {
    failed_ = true;
    return false;
  }
  std::vector<BYTE> packed = LzssEncode(data, size);
  if (size > 0 && packed.empty()) {
    failed_ = true;
    return false;
  }
  return AddMember(name, packed.data(), packed.size(), static_cast<DWORD>(size), kMethodLzss);
}

bool CRlzWriter::Finish() {
  if (file_ == nullptr) return false;
  if (failed_) {
    Abandon();
    return false;
  }
  // Entries never added keep their zeros: empty members at offset 0 that the reader finds by no
  // name but that keep the index consistent.
  le::Write32(&index_[8], static_cast<uint32_t>(index_.size() + dataSize_));
  bool ok =
      SetFilePointer(file_, 0, nullptr, FILE_BEGIN) == 0 && WriteAll(index_.data(), index_.size());
  if (ok && !FlushFileBuffers(file_)) {
    NoteWriteError(GetLastError());
    ok = false;
  }
  if (!CloseHandle(file_) && ok) {
    NoteWriteError(GetLastError());
    ok = false;
  }
  file_ = nullptr;
  if (ok && !MoveFileExW(tempPath_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    NoteWriteError(GetLastError());
    ok = false;
  }
  if (!ok) DeleteFileW(tempPath_.c_str());
  return ok;
}
