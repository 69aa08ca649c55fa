/*
 * Turns short Japanese lines into voice.dat entries by running espeak-ng once per line, and
 * computes the title music from sine waves. The system voices are first gathered as a list of
 * entry name, text and pitch, then handed to the same routine that scene lines can use. That
 * routine spreads the lines over a few threads, which write WAVE files into a temporary folder,
 * and keeps just the lines that produced data. The music needs neither the speaker nor the folder.
 */
#include "tools/sample_voices.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tools/sample_screens.h"

namespace kestrel_tools {

namespace {

// The system-voice prefixes in the order of the system-voice table.
const char* const kPrefixes[16] = {"hxa", "hxb", "hxf", "hxd", "hxc", "hxe", "sxi", "sxh",
                                   "sxg", "sxe", "sxf", "sxd", "sxc", "sxb", "sxa", "sxj"};

// MASCOT_VOICE's default.
constexpr int kDefaultMascot = 0;

struct Line {
  int number;
  std::string text;
};

// The default system-voice character's lines: the logo, the menu and each of the title's buttons;
// and the sample lines of the voice page (16 switched on, 17 switched off).
const Line kMascotLines[] = {
    {1, "スターウェル"},   {2, "ようこそ、スターウェルへ"},
    {3, "はじめましょう"}, {8, "つづきからですね"},
    {9, "おまけですよ"},   {10, "しーん かいそう"},
    {11, "ぎゃらりー"},    {12, "おんがく かんしょう"},
    {13, "せっていです"},
};

// A failed run gives an empty result, which SpeakLines takes as the sign to drop the line. The
// index keeps the file names apart, since several threads write into one folder.
std::vector<std::uint8_t> Speak(const std::string& text, int pitch, const std::string& folder,
                                int index) {
  const std::string wav = folder + "/line" + std::to_string(index) + ".wav";
  const std::string command = "espeak-ng -v ja -s 140 -p " + std::to_string(pitch) + " -w '" + wav +
                              "' '" + text + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream in(wav, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>());
}

}  // namespace

std::vector<VoiceDatEntry> SpeakLines(const std::vector<SpokenLine>& lines) {
  if (lines.empty() || std::system("command -v espeak-ng >/dev/null 2>&1") != 0) return {};
  // Without a folder for the spoken files the install goes without them, as without the speaker.
  std::error_code failure;
  const std::filesystem::path temporary = std::filesystem::temp_directory_path(failure);
  if (failure) return {};
  // The process id keeps two runs at the same time out of each other's folder.
  const std::filesystem::path folder = temporary / ("kestrel-voices-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder, failure);
  if (failure) return {};
  // Sized before the threads start: each writes only its own elements, so no lock is needed and
  // the input order survives.
  std::vector<VoiceDatEntry> entries(lines.size());
  // A few speakers at a time: each line is a short process of its own.
  std::vector<std::thread> workers;
  const std::size_t lanes = 4;
  for (std::size_t lane = 0; lane < lanes; ++lane) {
    workers.emplace_back([&, lane] {
      // With 10 lines, lane 0 speaks 0, 4 and 8, lane 1 speaks 1, 5 and 9, lane 2 speaks 2 and 6,
      // lane 3 speaks 3 and 7.
      for (std::size_t i = lane; i < lines.size(); i += lanes) {
        entries[i].name = lines[i].entry;
        entries[i].data =
            Speak(lines[i].text, lines[i].pitch, folder.string(), static_cast<int>(i));
      }
    });
  }
  // The folder and the entries are in use until every thread has ended.
  for (std::thread& worker : workers) worker.join();
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::vector<VoiceDatEntry> spoken;
  for (VoiceDatEntry& entry : entries) {
    if (!entry.data.empty()) spoken.push_back(std::move(entry));
  }
  return spoken;
}

std::vector<VoiceDatEntry> SampleSystemVoices() {
  std::vector<SpokenLine> lines;
  for (const Line& line : kMascotLines) {
    lines.push_back({std::string("sys\\") + kPrefixes[kDefaultMascot] + "_sys" +
                         std::to_string(line.number) + ".pcm",
                     line.text, 30 + 3 * kDefaultMascot});
  }
  const SampleCharacter* characters = SampleCharacters();
  // One index picks prefix, name and pitch, so both tables must keep the same order. Pitch runs
  // from 30 to 75, within the speaker's 0-99.
  for (int c = 0; c < 16; ++c) {
    const std::string prefix = std::string("sys\\") + kPrefixes[c] + "_sys";
    lines.push_back(
        {prefix + "16.pcm", std::string(characters[c].name) + "です、よろしくね", 30 + 3 * c});
    lines.push_back({prefix + "17.pcm", "またね", 30 + 3 * c});
  }
  return SpeakLines(lines);
}

GameSound SampleTitleMusic(double seconds) {
  GameSound sound;
  sound.channels = 2;
  sound.sampleRate = 22050;
  const int frames = static_cast<int>(seconds * sound.sampleRate);
  // Samples are interleaved, left then right.
  sound.samples.assign(static_cast<std::size_t>(frames) * 2, 0);
  // C major, A minor, F major, G major: a broken chord of eighth notes over a soft pad.
  const double chords[4][3] = {{261.63, 329.63, 392.00},
                               {220.00, 261.63, 329.63},
                               {174.61, 220.00, 261.63},
                               {196.00, 246.94, 293.66}};
  const double beat = 0.25;
  const double pi = 3.14159265358979;
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / sound.sampleRate;
    const int step = static_cast<int>(t / beat);
    // Eight steps of 0.25 s make 2 s a chord, so the progression repeats every 8 s.
    const double* chord = chords[(step / 8) % 4];
    const double noteT = t - step * beat;
    // Step 10 falls in the second chord: 10 % 3 picks 261.63, and 10 % 6 = 4 doubles it to 523.26
    // Hz.
    const double note = chord[step % 3] * (step % 6 >= 3 ? 2.0 : 1.0);
    const double pluck = std::exp(-noteT * 6.0) * std::sin(2 * pi * note * t);
    double pad = 0;
    for (int k = 0; k < 3; ++k) pad += std::sin(2 * pi * chord[k] / 2 * t) / 3;
    const double left = 0.55 * pluck + 0.25 * pad;
    const double right = 0.45 * pluck + 0.3 * pad;
    // The weights add up to at most 0.8, so peaks stay within 7200, well inside 16 bits.
    sound.samples[2 * i] = static_cast<std::int16_t>(left * 9000);
    sound.samples[2 * i + 1] = static_cast<std::int16_t>(right * 9000);
  }
  return sound;
}

}  // namespace kestrel_tools
