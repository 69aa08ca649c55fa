// A file that a device setting names for the device to write (KESTREL_EVENT_LOG, the file of
// KESTREL_AUDIO=capture:): opened once, when the run starts, and kept for the whole run, so that
// what the start checked is what the run writes (a FIFO opened twice would hang on the second
// open, its reader gone after the first).
//
// A plain file is written in place. A FIFO or a device is written as a stream where the caller
// takes one; a FIFO nobody reads is refused at once instead of waiting for a reader. A write that
// fails leaves a plain file as it was before that write (nothing half written), and every later
// write fails at once with the same cause.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/kernel/wintypes.h"

// What every setting that names a file takes: a name that neither begins nor ends with a blank
// (" " or "capture: " would otherwise make a file of blanks in the current folder).
inline constexpr char kHostSettingFileNameRule[] =
    "a file name that neither is empty nor begins or ends with a blank";
bool HostSettingFileNameUsable(const std::string& name);

class HostSettingFile {
 public:
  enum class Use {
    kAppend,        // added to what is there; a stream is taken (the event log)
    kReplacePlain,  // emptied and rewritten anywhere; only a plain file (the capture's WAV)
  };

  HostSettingFile() = default;
  ~HostSettingFile() { Close(); }
  HostSettingFile(const HostSettingFile&) = delete;
  HostSettingFile& operator=(const HostSettingFile&) = delete;

  // Opens `path` for `use`. False with `*error` (a platform error code, for HostDescribeError)
  // when it cannot be had; nothing is then made.
  bool Open(const std::string& path, Use use, DWORD* error);
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  // The open made the file (it was not there).
  bool Made() const { return made_; }

  // Appends `size` bytes. On failure a plain file is cut back to its length before the call.
  bool Append(const void* data, std::size_t size, DWORD* error);
  // Writes `size` bytes at `offset` (a plain file of kReplacePlain).
  bool WriteAt(std::uint64_t offset, const void* data, std::size_t size, DWORD* error);
  // Cuts the file to `size` bytes (a plain file of kReplacePlain).
  bool Truncate(std::uint64_t size, DWORD* error);

  void Close();
  // Closes and removes the file when this run made it (a start refused after the file was made
  // leaves nothing behind); a file that was there before is left as it is.
  void CloseAndRemoveIfMade();

 private:
  int fd_ = -1;
  std::string path_;
  bool made_ = false;
  bool plain_ = false;
  DWORD failed_ = 0;  // the cause of the write that failed; every later write fails with it
};
