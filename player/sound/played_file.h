// A file the player reads while a sound or movie plays from it, which another program may cut
// short or copy a new file over meanwhile (a data set copied over the running game). The stream
// or reader that notices names the file once on the device's debug output:
// "<path> changed while it played: <size now> of <size at the start> bytes are left; <what the
// player does about it>" (or "it is gone", or, for a file emptied and written again before the
// loss was seen, both sizes).
#pragma once

#include <cstdint>
#include <string>

class CPlayedFile {
 public:
  // Starts watching the Shift-JIS file `path`, which was `size` bytes long when it was opened.
  void Watch(const char* path, std::uint64_t size);
  void Forget();
  bool IsWatched() const { return !path_.empty(); }
  const char* Path() const { return path_.c_str(); }
  std::uint64_t SizeAtStart() const { return size_; }

  // Whether the file is now shorter than when it was opened, or gone.
  bool Shrank() const;

  // Names the file (see above) unless this watch or any other one already named that path in
  // this run: a song that loops or is played again after the change gives one line, not one a
  // pass. `consequence` is a static text such as "the song ends".
  void Report(const char* consequence);

 private:
  std::string path_;
  std::uint64_t size_ = 0;
  bool reported_ = false;
};
