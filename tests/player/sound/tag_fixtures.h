// Tags that music files carry after their last MP3 frame, written byte for byte by their
// published layouts, for appending to encoded fixtures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sound_test {

using Bytes = std::vector<std::uint8_t>;

void Append(Bytes* to, const Bytes& bytes);

// A 128-byte ID3v1 tag: "TAG", title, artist, album (30 bytes each), year (4), comment (30),
// genre (1). Only the title is filled.
Bytes Id3v1Tag(const std::string& title);

// An APE tag with one text item ("Title" = `title`). Version 2000 (APEv2): header, item, footer,
// or without the header when `header` is false. Version 1000 (APEv1): item and footer only.
Bytes ApeTag(const std::string& title, std::uint32_t version = 2000, bool header = true);

// The 32-byte footer of an APE tag with the given fields, for damaged tags.
Bytes ApeFooter(std::uint32_t version, std::uint32_t tagBytes, std::uint32_t items,
                std::uint32_t flags);

// A Lyrics3 version 2 block: "LYRICSBEGIN", an indication field, a lyrics field and an album
// field, then their size in six digits and "LYRICS200".
Bytes Lyrics3v2Block(const std::string& lyrics, const std::string& album);

// A Lyrics3 version 1 block: "LYRICSBEGIN", the lyrics, "LYRICSEND".
Bytes Lyrics3v1Block(const std::string& lyrics);

}  // namespace sound_test
