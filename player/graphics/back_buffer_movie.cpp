// Movies are not built yet: the back buffer answers "no movie" to the frame step. The movie
// player replaces this file.
#include "player/graphics/back_buffer.h"

void CBackBuffer::PlayMovie(CMoviePlayer* player) { movie = player; }

std::uint32_t CBackBuffer::IsMoviePlaying() const { return 0; }

void CBackBuffer::StopMovie() { movie = nullptr; }

std::uint32_t CBackBuffer::UpdateMovie() { return 0; }
