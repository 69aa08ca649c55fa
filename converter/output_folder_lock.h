// A conversion holds its output folder while it runs, so that a second run into the same folder
// is refused instead of writing through the same temporary names and renaming another run's
// half-written files into place. The hold is an advisory lock (flock) on the folder's data
// subfolder itself: the kernel drops it with the last descriptor, so a run that is killed leaves
// nothing behind that would refuse the next one, and nothing is added to the data set.
#pragma once

#include <string>

class COutputFolderLock {
 public:
  enum class Result {
    kHeld,      // this object holds the folder (also when it already did)
    kInUse,     // another holder has it: another run, or another object of this process
    kNoFolder,  // the data folder does not exist (yet): nothing to hold
    kFailed,    // the folder cannot be opened or locked (a file system without locks)
  };

  COutputFolderLock() = default;
  COutputFolderLock(const COutputFolderLock&) = delete;
  COutputFolderLock& operator=(const COutputFolderLock&) = delete;
  ~COutputFolderLock() { Release(); }

  // Holds `hostDataFolder` (host path of the output folder's data subfolder) without waiting.
  Result Hold(const std::string& hostDataFolder);
  bool IsHeld() const { return fd_ >= 0; }
  void Release();

 private:
  int fd_ = -1;
};
