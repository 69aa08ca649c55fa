/*
 * Builds byte vectors that imitate the tags found at the end of music files, so tests can append
 * them to encoded audio. Text and PutLe32 supply the raw pieces, ApeTag wraps its item in blocks
 * made by ApeFooter, and the Lyrics3 builders join strings before turning them into bytes. No
 * state is kept between calls.
 */
#include "tests/player/sound/tag_fixtures.h"

#include <algorithm>
#include <cstdio>

namespace sound_test {

namespace {

constexpr std::uint32_t kApeHasHeader = 0x80000000u;
constexpr std::uint32_t kApeIsHeader = 0x20000000u;

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

void PutLe32(Bytes* to, std::uint32_t v) {
  // Least significant byte first: 0x80000000 becomes 00 00 00 80.
  for (int i = 0; i < 4; ++i) to->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// "ID" + five-digit size + data.
std::string Lyrics3Field(const char* id, const std::string& data) {
  // Five digits and the NUL, so data must stay under 100,000 bytes or the size would lose its last
  // digit.
  char size[6];
  std::snprintf(size, sizeof size, "%05zu", data.size());
  return id + std::string(size) + data;
}

}  // namespace

void Append(Bytes* to, const Bytes& bytes) { to->insert(to->end(), bytes.begin(), bytes.end()); }

Bytes Id3v1Tag(const std::string& title) {
  Bytes tag(128, 0);
  std::copy_n("TAG", 3, tag.begin());
  // A longer title is cut to its 30-byte field; a shorter one keeps the zeros behind it.
  std::copy_n(title.begin(), std::min<std::size_t>(title.size(), 30), tag.begin() + 3);
  tag[127] = 255;  // no genre
  return tag;
}

Bytes ApeFooter(std::uint32_t version, std::uint32_t tagBytes, std::uint32_t items,
                std::uint32_t flags) {
  Bytes footer = Text("APETAGEX");
  PutLe32(&footer, version);
  PutLe32(&footer, tagBytes);
  PutLe32(&footer, items);
  PutLe32(&footer, flags);
  footer.resize(32, 0);  // reserved
  return footer;
}

Bytes ApeTag(const std::string& title, std::uint32_t version, bool header) {
  // An item: value size, item flags (0: UTF-8 text), key, NUL, value.
  Bytes item;
  PutLe32(&item, static_cast<std::uint32_t>(title.size()));
  PutLe32(&item, 0);
  Append(&item, Text("Title"));
  item.push_back(0);
  Append(&item, Text(title));
  // The size counts the items and the footer, not the header.
  const auto tagBytes = static_cast<std::uint32_t>(item.size() + 32);
  // Version 1000 drops the header here, before the flags are worked out, so its footer does not
  // announce one.
  header = header && version >= 2000;
  const std::uint32_t flags = header ? kApeHasHeader : 0;
  Bytes tag;
  if (header) tag = ApeFooter(version, tagBytes, 1, flags | kApeIsHeader);
  Append(&tag, item);
  Append(&tag, ApeFooter(version, tagBytes, 1, flags));
  return tag;
}

Bytes Lyrics3v2Block(const std::string& lyrics, const std::string& album) {
  const std::string block = "LYRICSBEGIN" + Lyrics3Field("IND", "10") +
                            Lyrics3Field("LYR", lyrics) + Lyrics3Field("EAL", album);
  char size[7];
  // Counts from "LYRICSBEGIN" through the last field, without these six digits or the closing
  // "LYRICS200".
  std::snprintf(size, sizeof size, "%06zu", block.size());
  return Text(block + size + "LYRICS200");
}

Bytes Lyrics3v1Block(const std::string& lyrics) {
  return Text("LYRICSBEGIN" + lyrics + "LYRICSEND");
}

}  // namespace sound_test
