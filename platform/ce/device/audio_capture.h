// The capture sink: paced like the null sink, and everything it plays is kept, in memory (for
// AudioCaptured) and, when a file was named, in a 16-bit stereo WAV file whose sizes are brought
// up to date after every write, so the file is valid even when the program is killed. A write
// that fails (a full disk, the file-size limit) is named once and ends the file where it stood,
// its header still counting exactly the sound it holds; the run then ends with a failure.
#pragma once

#include <deque>
#include <string>

#include "platform/ce/device/audio_paced.h"
#include "platform/kernel/wintypes.h"

// Opens the file of KESTREL_AUDIO=capture:FILE for the run (the device at start), a WAV of no
// sound until something plays. Only a plain file is taken: the header is brought up to date as
// the sound grows. False with `*error` (a platform error code) when it cannot be had.
bool AudioCaptureOpenFile(const std::string& path, DWORD* error);
// A start refused after the file was opened: the file goes again when this run made it.
void AudioCaptureAbandonFile();

class CaptureAudioSink : public PacedAudioSink {
 public:
  explicit CaptureAudioSink(std::string path) : path_(std::move(path)) {}
  bool Open(std::uint32_t rate) override;

 protected:
  void OnSubmitted(const std::int16_t* samples, std::size_t bytes) override;
  void OnPlayed(std::uint64_t bytes) override;
  void OnDropped(std::uint64_t bytes) override;

 private:
  std::string path_;
  std::deque<std::int16_t> pending_;  // submitted, not yet played
};
