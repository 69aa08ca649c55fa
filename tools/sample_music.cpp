#include "tools/sample_music.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kestrel_tools {

namespace {

constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979;

// A piece: a key, a tempo, four chords (scale degrees 0-6 of the key) and the character of its
// melody. Two passes of the progression make a phrase; the second pass answers the first an
// octave step higher.
struct Piece {
  int bgm;
  int tonic;  // MIDI note of the key's tonic
  bool minor;
  int bpm;
  int chords[4];
  unsigned seed;
  double brightness;  // share of the melody's upper harmonics, 0-1
  bool arpeggio;      // broken chords instead of a held pad
};

const Piece kPieces[] = {
    {1, 60, false, 104, {0, 4, 5, 3}, 11, 0.5, true},   // mornings: C major, I V vi IV
    {2, 65, false, 84, {0, 5, 3, 4}, 23, 0.35, false},  // the town at evening: F major
    {3, 67, false, 72, {3, 4, 2, 5}, 37, 0.25, true},   // tender: G major, IV V iii vi
    {19, 57, true, 66, {0, 5, 2, 6}, 41, 0.2, true},    // night: A minor, i VI III VII
    {54, 62, false, 96, {0, 3, 5, 4}, 53, 0.45, true},  // after stories menu: D major
    {56, 64, true, 76, {0, 3, 5, 4}, 67, 0.3, false},   // the well's stories menu: E minor
    {57, 60, true, 88, {0, 6, 5, 4}, 71, 0.4, false},   // drama menu: C minor, i VII VI V
};

const int kMajor[7] = {0, 2, 4, 5, 7, 9, 11};
const int kMinor[7] = {0, 2, 3, 5, 7, 8, 10};

// MIDI note of scale degree `degree` (any integer; 7 is the octave) of the piece's key.
int DegreeNote(const Piece& piece, int degree) {
  const int* scale = piece.minor ? kMinor : kMajor;
  const int octave = degree >= 0 ? degree / 7 : -((-degree + 6) / 7);
  const int step = degree - octave * 7;
  return piece.tonic + 12 * octave + scale[step];
}

// The chord's three notes from its root degree; in a minor key the fifth degree's chord takes the
// raised third, which pulls back to the tonic.
void ChordNotes(const Piece& piece, int root, int base, int notes[3]) {
  for (int k = 0; k < 3; ++k) notes[k] = DegreeNote(piece, base + root + 2 * k);
  if (piece.minor && root == 4) notes[1] += 1;
}

double Frequency(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

struct Stereo {
  std::vector<float> left;
  std::vector<float> right;
};

// Adds one note: harmonics under an attack-decay envelope with a short release at its end.
void AddNote(Stereo* out, double start, double length, int midi, double gain, double pan,
             double attack, double decay, double brightness, double vibrato = 0.0) {
  const double f = Frequency(midi);
  const int first = static_cast<int>(start * kRate);
  const double release = 0.06;
  const int count = static_cast<int>((length + release) * kRate);
  const int size = static_cast<int>(out->left.size());
  const double leftGain = gain * std::cos(pan * kPi / 2);
  const double rightGain = gain * std::sin(pan * kPi / 2);
  for (int i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / kRate;
    double envelope = t < attack ? t / attack : std::exp(-(t - attack) * decay);
    if (t > length) envelope *= std::max(0.0, 1.0 - (t - length) / release);
    const double phase =
        2 * kPi * f * t + vibrato * std::sin(2 * kPi * 5.5 * t) * (t > 0.2 ? 1 : t / 0.2);
    const double wave = std::sin(phase) + brightness * 0.5 * std::sin(2 * phase) +
                        brightness * brightness * 0.3 * std::sin(3 * phase);
    // The loop wraps: what rings past the end sounds at the beginning of the next pass.
    const int at = (first + i) % size;
    out->left[at] += static_cast<float>(wave * envelope * leftGain);
    out->right[at] += static_cast<float>(wave * envelope * rightGain);
  }
}

// A deterministic pseudo-random stream (the classic LCG), so every build makes the same music.
struct Dice {
  unsigned state;
  int Roll(int n) {
    state = state * 1103515245u + 12345u;
    return static_cast<int>((state >> 16) % static_cast<unsigned>(n));
  }
};

// Rhythms of one bar in eighth notes: 1 starts a note, 0 holds the last one.
const int kRhythms[4][8] = {
    {1, 0, 1, 1, 1, 0, 1, 0},
    {1, 1, 1, 0, 1, 0, 0, 0},
    {1, 0, 0, 1, 1, 1, 1, 0},
    {1, 0, 1, 0, 1, 1, 0, 0},
};

}  // namespace

std::vector<int> SampleMusicTracks() {
  std::vector<int> tracks;
  for (const Piece& piece : kPieces) tracks.push_back(piece.bgm);
  return tracks;
}

GameSound SampleMusic(int track, double seconds) {
  GameSound sound;
  sound.channels = 2;
  sound.sampleRate = kRate;
  const Piece* piece = nullptr;
  for (const Piece& p : kPieces) {
    if (p.bgm == track) piece = &p;
  }
  if (piece == nullptr) return sound;

  const double beat = 60.0 / piece->bpm;
  const double bar = 4 * beat;
  const int bars = std::max(4, static_cast<int>(std::lround(seconds / bar / 4)) * 4);
  const int frames = static_cast<int>(bars * bar * kRate);
  Stereo mix{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)};
  Stereo echo{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)};

  Dice dice{piece->seed};
  int degree = 9;  // the melody starts around the third above the octave
  for (int b = 0; b < bars; ++b) {
    const int root = piece->chords[b % 4];
    const double barStart = b * bar;
    const bool lastOfPhrase = b % 8 == 7;
    const int lift = (b / 4) % 2;  // the answering pass sits a step higher

    // Bass: the root on each beat, the fifth on the last one.
    for (int q = 0; q < 4; ++q) {
      const int note = DegreeNote(*piece, root - 14 + (q == 3 ? 4 : 0));
      AddNote(&mix, barStart + q * beat, beat * 0.9, note, 0.30, 0.45, 0.01, 2.5, 0.6);
    }
    // Harmony: a soft held pad, or the chord broken into eighths.
    int chord[3];
    ChordNotes(*piece, root, -7, chord);
    if (piece->arpeggio) {
      const int order[8] = {0, 1, 2, 1, 0, 1, 2, 1};
      for (int e = 0; e < 8; ++e) {
        const int note = chord[order[e]] + (e >= 4 && order[e] == 2 ? 12 : 0);
        AddNote(&mix, barStart + e * beat / 2, beat * 0.45, note, 0.10, 0.7 - 0.1 * (e % 2), 0.005,
                5.0, 0.3);
      }
    } else {
      for (int k = 0; k < 3; ++k) {
        AddNote(&mix, barStart, bar * 0.98, chord[k], 0.09, 0.3 + 0.2 * k, 0.25, 0.25, 0.2);
      }
    }
    // Melody: strong beats land on a chord tone, the others step along the scale.
    const int* rhythm = kRhythms[dice.Roll(4)];
    int e = 0;
    while (e < 8) {
      int length = 1;
      while (e + length < 8 && rhythm[e + length] == 0) ++length;
      if (lastOfPhrase && e >= 4) length = 8 - e;
      const bool strong = e % 4 == 0;
      if (lastOfPhrase && e + length == 8) {
        degree = 7 + lift * 2;  // the phrase comes home to the tonic (or its third)
      } else if (strong) {
        // The nearest chord tone to where the melody is.
        int best = degree;
        int bestDistance = 100;
        for (int octave = 0; octave <= 14; octave += 7) {
          for (int k = 0; k < 3; ++k) {
            const int candidate = root + 2 * k + octave;
            const int distance = std::abs(candidate - degree) * 4 + dice.Roll(3);
            if (distance < bestDistance) {
              bestDistance = distance;
              best = candidate;
            }
          }
        }
        degree = best;
      } else {
        const int step = dice.Roll(5) - 2;  // -2 to +2 scale steps
        degree += step == 0 ? 1 : step;
      }
      degree = std::clamp(degree, 5, 14);
      const int note = DegreeNote(*piece, degree + lift);
      const double start = barStart + e * beat / 2;
      const double duration = length * beat / 2 * 0.92;
      AddNote(&mix, start, duration, note, 0.26, 0.55, 0.015, 1.2, piece->brightness, 0.012);
      AddNote(&echo, start + 0.75 * beat, duration, note, 0.09, 0.2, 0.015, 1.2,
              piece->brightness * 0.5);
      e += length;
    }
  }

  float peak = 1e-6f;
  for (int i = 0; i < frames; ++i) {
    mix.left[i] += echo.left[i];
    mix.right[i] += echo.right[i];
    peak = std::max({peak, std::fabs(mix.left[i]), std::fabs(mix.right[i])});
  }
  const float scale = 22000.0f / peak;
  sound.samples.resize(static_cast<std::size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    sound.samples[2 * i] = static_cast<std::int16_t>(std::lround(mix.left[i] * scale));
    sound.samples[2 * i + 1] = static_cast<std::int16_t>(std::lround(mix.right[i] * scale));
  }
  return sound;
}

}  // namespace kestrel_tools
