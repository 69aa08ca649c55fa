#include "player/sound/mp3_tail.h"

#include <cstring>

#include "player/sound/sound_stream.h"

namespace {

constexpr char kApeMagic[] = "APETAGEX";
constexpr std::uint32_t kApeMagicBytes = 8;
constexpr std::uint32_t kApeFooterBytes = 32;  // the header has the same size
constexpr std::uint32_t kApeVersion1 = 1000;
constexpr std::uint32_t kApeVersion2 = 2000;
constexpr std::uint32_t kApeHasHeader = 0x80000000u;
constexpr std::uint32_t kApeIsHeader = 0x20000000u;

constexpr char kLyricsBegin[] = "LYRICSBEGIN";
constexpr std::uint32_t kLyricsBeginBytes = 11;
constexpr char kLyrics1End[] = "LYRICSEND";
constexpr char kLyrics2End[] = "LYRICS200";
constexpr std::uint32_t kLyricsEndBytes = 9;
constexpr std::uint32_t kLyrics2SizeDigits = 6;
// The longest lyrics text a version 1 block holds: its start is looked for no further back.
constexpr std::uint32_t kLyrics1MaxTextBytes = 5100;

bool StartsWith(const std::uint8_t* at, const char* text, std::uint32_t bytes) {
  return std::memcmp(at, text, bytes) == 0;
}

// Bytes of an APE tag (footer, items, header when it says it has one) ending the `size` bytes
// at `data`; 0 when there is none. The footer's size comes from the file: it must fit in what
// is there, and a header it announces must be found where the size puts it.
std::uint32_t ApeTagBytes(const std::uint8_t* data, std::uint32_t size) {
  if (size < kApeFooterBytes) return 0;
  const std::uint8_t* footer = data + size - kApeFooterBytes;
  if (!StartsWith(footer, kApeMagic, kApeMagicBytes)) return 0;
  const std::uint32_t version = ReadLe32(footer + 8);
  const std::uint32_t tagBytes = ReadLe32(footer + 12);  // items and footer
  const std::uint32_t flags = ReadLe32(footer + 20);
  if (version != kApeVersion1 && version != kApeVersion2) return 0;
  if ((flags & kApeIsHeader) != 0) return 0;
  if (tagBytes < kApeFooterBytes || tagBytes > size) return 0;
  if (version == kApeVersion1 || (flags & kApeHasHeader) == 0) return tagBytes;
  if (size - tagBytes < kApeFooterBytes) return 0;
  const std::uint8_t* header = data + size - tagBytes - kApeFooterBytes;
  if (!StartsWith(header, kApeMagic, kApeMagicBytes)) return 0;
  return tagBytes + kApeFooterBytes;
}

// Bytes of a Lyrics3 version 2 block ending the `size` bytes at `data` (its fields, then their
// size in six decimal digits, then "LYRICS200"); 0 when there is none.
std::uint32_t Lyrics2Bytes(const std::uint8_t* data, std::uint32_t size) {
  const std::uint32_t trailer = kLyrics2SizeDigits + kLyricsEndBytes;
  if (size < trailer + kLyricsBeginBytes) return 0;
  const std::uint8_t* end = data + size - kLyricsEndBytes;
  if (!StartsWith(end, kLyrics2End, kLyricsEndBytes)) return 0;
  std::uint32_t fieldBytes = 0;
  for (const std::uint8_t* digit = end - kLyrics2SizeDigits; digit < end; ++digit) {
    if (*digit < '0' || *digit > '9') return 0;
    fieldBytes = fieldBytes * 10 + (*digit - '0');
  }
  if (fieldBytes < kLyricsBeginBytes || fieldBytes > size - trailer) return 0;
  if (!StartsWith(data + size - trailer - fieldBytes, kLyricsBegin, kLyricsBeginBytes)) return 0;
  return fieldBytes + trailer;
}

// Bytes of a Lyrics3 version 1 block ending the `size` bytes at `data` ("LYRICSBEGIN", at most
// 5100 bytes of text, "LYRICSEND"); 0 when there is none.
std::uint32_t Lyrics1Bytes(const std::uint8_t* data, std::uint32_t size) {
  if (size < kLyricsBeginBytes + kLyricsEndBytes) return 0;
  if (!StartsWith(data + size - kLyricsEndBytes, kLyrics1End, kLyricsEndBytes)) return 0;
  const std::uint32_t most = kLyricsBeginBytes + kLyrics1MaxTextBytes + kLyricsEndBytes;
  const std::uint32_t from = size > most ? size - most : 0;
  const std::uint32_t last = size - kLyricsBeginBytes - kLyricsEndBytes;
  for (std::uint32_t at = from; at <= last; ++at) {
    if (StartsWith(data + at, kLyricsBegin, kLyricsBeginBytes)) return size - at;
  }
  return 0;
}

}  // namespace

std::uint32_t EndBeforeTrailingTags(const std::uint8_t* data, std::uint32_t start,
                                    std::uint32_t end) {
  if (data == nullptr || start >= end) return end;
  // Every tag taken off shortens the data, so this ends.
  for (;;) {
    const std::uint8_t* base = data + start;
    const std::uint32_t size = end - start;
    std::uint32_t tag = ApeTagBytes(base, size);
    if (tag == 0) tag = Lyrics2Bytes(base, size);
    if (tag == 0) tag = Lyrics1Bytes(base, size);
    if (tag == 0) return end;
    end -= tag;
  }
}

std::uint32_t ZeroPaddingStart(const std::uint8_t* data, std::uint32_t start, std::uint32_t end) {
  if (data == nullptr) return end;
  while (end > start && data[end - 1] == 0) --end;
  return end;
}
