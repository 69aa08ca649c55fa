// The sample game's music made by code: every piece is music a person can listen to.
#include "tools/sample_music.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

namespace {

// Each piece is a loop of whole bars with a melody over its chords: loud enough, never clipped,
// with no long silence, and not one steady tone (its pitch moves from one beat to the next).
TEST(SampleMusic, PiecesAreAudibleLoopsThatMove) {
  const std::vector<int> tracks = kestrel_tools::SampleMusicTracks();
  ASSERT_GE(tracks.size(), 7u);
  for (int track : tracks) {
    SCOPED_TRACE(track);
    const kestrel_tools::GameSound sound =
        kestrel_tools::SampleMusic(track, kestrel_tools::kSampleMusicSeconds);
    ASSERT_EQ(sound.channels, 2);
    const std::size_t frames = sound.samples.size() / 2;
    const double seconds = static_cast<double>(frames) / sound.sampleRate;
    EXPECT_GE(seconds, 10.0);
    EXPECT_LE(seconds, 20.0);
    // Loudness of every quarter second, and how often the waveform crosses zero there (a rough
    // measure of its pitch).
    const std::size_t window = sound.sampleRate / 4;
    std::set<int> crossings;
    int peak = 0;
    for (std::size_t at = 0; at + window <= frames; at += window) {
      double energy = 0;
      int crossed = 0;
      for (std::size_t i = at; i < at + window; ++i) {
        const int left = sound.samples[2 * i];
        peak = std::max(peak, std::abs(left));
        energy += static_cast<double>(left) * left;
        if (i > at && (left >= 0) != (sound.samples[2 * i - 2] >= 0)) ++crossed;
      }
      EXPECT_GT(std::sqrt(energy / window), 1000.0) << "quiet at " << at;
      crossings.insert(crossed / 8);
    }
    EXPECT_LT(peak, 32767);
    EXPECT_GE(crossings.size(), 4u);
  }
  EXPECT_TRUE(kestrel_tools::SampleMusic(4, 10.0).samples.empty());
}

}  // namespace
