// The RLZ archive writer: the picture and script archives (grpack.mlz, grpack_v.mlz) and the
// voice archive (voice.mlz) that the player's CArchiveReader reads.
//
// Layout: a 16-byte RlzHeader ("RLZ2", entry count, total file size, 0), then one 84-byte
// RlzEntry a member (name of at most 63 bytes NUL-padded to 64, stored size, unpacked size,
// method, offset from the end of the index, 0), then the members' bytes in entry order. All
// numbers are little-endian.
//
// The entry count is fixed when the archive is created: the index is written first as zeros and
// rewritten when the archive is finished, so the members can be streamed straight to the file.
// The archive is built under its temporary name (ConvTemporaryOf, conv_temporary_files.h) and
// renamed over <path> only by a successful Finish, so an interrupted or failed conversion never
// leaves a half-written archive under the real name. A symbolic link at <path> stays: the file it
// leads to is replaced, through a temporary file beside it (ConvWriteTarget).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/kernel/wintypes.h"

// Room for a member name: at most 63 bytes and the NUL.
constexpr size_t kRlzNameFieldSize = 64;

// Why an item gets no member: its name does not fit the name field.
inline constexpr const char* kRlzReasonNameTooLong = "name too long for the archive";
// Why an item gets no member: its name folds (StrFoldNoCase) to that of a member written before
// it, and the player's case-blind look-up finds only the first. The earlier item's name follows.
inline constexpr const char* kRlzReasonClash =
    "its archive name clashes, without regard to case, with ";

class CRlzWriter {
 public:
  static constexpr size_t kHeaderSize = 16;
  static constexpr size_t kEntrySize = 84;
  static constexpr size_t kNameFieldSize = kRlzNameFieldSize;
  static constexpr DWORD kMethodStored = 0;
  static constexpr DWORD kMethodLzss = 1;

  CRlzWriter() = default;
  ~CRlzWriter();  // Abandons an unfinished archive: the temporary file is deleted.
  CRlzWriter(const CRlzWriter&) = delete;
  CRlzWriter& operator=(const CRlzWriter&) = delete;

  // Creates the temporary name of `path` anew (CreateTemporaryFile) and writes the
  // zero-filled index of `entryCount` entries. `path` is a host path in the kernel's Windows form.
  // Fails at once, with WriteError saying why, when a folder, FIFO or device stands at `path` or
  // where its link leads.
  bool Create(const WCHAR* path, DWORD entryCount);

  // Appends the next member, stored as it is (method 0). `name` is Shift-JIS and must be shorter
  // than 64 bytes; an empty name with no data is the placeholder the voice archive uses for
  // entries it does not convert. Fails (and marks the archive failed) when all entries are used,
  // the name does not fit or the write fails.
  bool AddStored(const char* name, const BYTE* data, size_t size);

  // Appends the next member packed with LzssEncode (method 1). An empty input gives an empty
  // member (both sizes 0, method 1).
  bool AddPacked(const char* name, const BYTE* data, size_t size);

  // Appends a member whose bytes are already in their stored form.
  bool AddMember(const char* name, const BYTE* stored, size_t storedSize, DWORD unpackedSize,
                 DWORD method);

  // Rewrites the index with the final sizes, closes the file and renames it over the path given
  // to Create. Entries never added stay as empty members with empty names. Returns false (and
  // deletes the temporary file) when anything failed since Create.
  bool Finish();

  // Members added so far, and the total of their stored sizes.
  DWORD AddedCount() const { return added_; }
  uint64_t DataSize() const { return dataSize_; }
  // The file call's error (GetLastError) behind a failed Create or the first failed write, flush
  // or rename since; 0 when nothing failed there (or only the archive's own limits refused a
  // member).
  DWORD WriteError() const { return writeError_; }

 private:
  void Abandon();
  bool WriteAll(const BYTE* data, size_t size);
  void NoteWriteError(DWORD error);

  HANDLE file_ = nullptr;
  std::u16string path_;
  std::u16string tempPath_;
  std::vector<BYTE> index_;
  DWORD entryCount_ = 0;
  DWORD added_ = 0;
  uint64_t dataSize_ = 0;
  bool failed_ = false;
  DWORD writeError_ = 0;
};
