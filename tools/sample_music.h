// The sample game's music, made by code: short looping pieces with a melody, chords and a bass
// line, one per track the routes and the route menus play.
#pragma once

#include <vector>

#include "tools/game_sound_writer.h"

namespace kestrel_tools {

// Length of each piece in the sample install: long enough to hear it, short enough to keep the
// data set small.
inline constexpr double kSampleMusicSeconds = 14.0;

// The BGM numbers that have a piece (the title's 25 is SampleTitleMusic).
std::vector<int> SampleMusicTracks();

// The piece of a BGM number, `seconds` long rounded to whole bars (22050 Hz stereo); an empty
// sound for a number without one.
GameSound SampleMusic(int track, double seconds);

}  // namespace kestrel_tools
