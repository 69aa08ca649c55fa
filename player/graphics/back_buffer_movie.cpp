// The back buffer's movie: it owns the one movie player while a movie runs, and stops the movie's
// sound on channel 0 when the movie ends or is stopped.
#include <string>

#include "common/sjis_string.h"
#include "player/graphics/back_buffer.h"
#include "player/sound/movie_player.h"
#include "player/sound/sound_mixer.h"

namespace {

// The part of `name` after its last '/', joined to `folder`, with the extension after its last
// '.' replaced by ".jmv" (or ".jmv" appended).
std::string MoviePath(const char* folder, const char* name) {
  const char* slash = StrFindLastChar(name, '/');
  std::string file = slash != nullptr ? std::string(slash + 1) : std::string(name);
  const char* dot = StrFindLastChar(file.c_str(), '.');
  if (dot != nullptr) file.resize(static_cast<std::size_t>(dot - file.c_str()));
  return std::string(folder != nullptr ? folder : "") + file + ".jmv";
}

}  // namespace

std::uint32_t CBackBuffer::PlayMovie(const char* folder, const char* name, CSoundMixer* mixer,
                                     int volume, std::uint32_t unused, int wholeFile,
                                     std::uint32_t smoothing) {
  if (movie != nullptr) StopMovie();
  if (name == nullptr) return 0;
  auto* player = new CMoviePlayer;
  const std::uint32_t result =
      player->Open(MoviePath(folder, name).c_str(), mixer, volume, unused, wholeFile, smoothing);
  lastMovieFailure = player->OpenFailure();
  if (result == 0) {
    // The sound track may have started before a late failure; it belongs to the movie.
    if (player->soundClock != 0 && mixer != nullptr) mixer->Stop(kMovieSoundChannel);
    delete player;
    return 0;
  }
  movie = player;
  return 1;
}

std::uint32_t CBackBuffer::IsMoviePlaying() const { return movie != nullptr ? 1 : 0; }

std::uint32_t CBackBuffer::StopMovie() {
  if (movie == nullptr) return 0;
  CSoundMixer* mixer = movie->GetMixer();
  if (mixer != nullptr) mixer->Stop(kMovieSoundChannel);
  delete movie;
  movie = nullptr;
  return 1;
}

std::uint32_t CBackBuffer::UpdateMovie() {
  if (movie == nullptr) return 0;
  if (movie->Update() != 0) return 1;
  StopMovie();
  return 0;
}
