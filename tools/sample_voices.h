// The sample game's system voices, spoken in Japanese by espeak-ng into WAVE files when the
// install is made, and its title music.
#pragma once

#include <string>
#include <vector>

#include "tools/game_sound_writer.h"
#include "tools/voice_dat_writer.h"

namespace kestrel_tools {

// voice.dat entries "sys\<prefix>_sys<n>.pcm" (WAVE data): every line of the default system-voice
// character and the voice page's two sample lines of the others.
// Empty when espeak-ng is not installed.
std::vector<VoiceDatEntry> SampleSystemVoices();

// A spoken line of a scene: its voice.dat entry name ("hxb\\v0101.pcm"), the text and the
// speaker's pitch (espeak-ng's 0-99).
struct SpokenLine {
  std::string entry;
  std::string text;  // UTF-8
  int pitch;
};

// The lines spoken into WAVE entries, in order; lines espeak-ng could not speak are left out
// (all of them when it is not installed).
std::vector<VoiceDatEntry> SpeakLines(const std::vector<SpokenLine>& lines);

// A gentle stereo arpeggio that loops, for the title (track 25).
GameSound SampleTitleMusic(double seconds);

}  // namespace kestrel_tools
