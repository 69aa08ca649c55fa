/*
 * Picks the bit rate closest to the wanted one from the table its sample rate belongs to; a sample
 * rate in neither table gives 0.
 */
#include <cstdlib>
#include <iterator>

#include "platform/win32/gogo.h"

int NearestMp3BitRate(DWORD sampleRate, int kbps) {
  static const int kMpeg1[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  static const int kMpeg2[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  const int* begin;
  const int* end;
  switch (sampleRate) {
    case 32000:
    case 44100:
    case 48000:
      begin = std::begin(kMpeg1);
      end = std::end(kMpeg1);
      break;
    case 16000:
    case 22050:
    case 24000:
      begin = std::begin(kMpeg2);
      end = std::end(kMpeg2);
      break;
    default:
      return 0;
  }
  int best = *begin;
  for (const int* r = begin; r != end; ++r) {
    // The strict comparison keeps the earlier, lower rate on a tie: 72 at 44100 Hz gives 64, not
    // 80.
    if (std::abs(*r - kbps) < std::abs(best - kbps)) best = *r;
  }
  return best;
}
