// The capture sink: paced like the null sink, and everything it plays is kept, in memory (for
// AudioCaptured) and, when a file was named, in a 16-bit stereo WAV file whose sizes are brought
// up to date after every write, so the file is valid even when the program is killed.
#pragma once

#include <deque>
#include <string>

#include "platform/ce/device/audio_paced.h"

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
