// The bytes music files carry after their last MP3 frame, found from the end of the data: tags
// that close a file (APEv2 or APEv1, Lyrics3 v1 or v2, in any order; a trailing ID3v1 tag is
// taken off before these) and zero padding. Each bound is checked against the bytes that are
// there: a tag whose sizes do not fit is not taken for one.
#pragma once

#include <cstdint>

// Where the data in [start, end) of `data` ends once the APE and Lyrics3 tags at its end are
// taken off; `end` when there are none. Never less than `start`.
std::uint32_t EndBeforeTrailingTags(const std::uint8_t* data, std::uint32_t start,
                                    std::uint32_t end);

// Where the zero bytes that end [start, end) of `data` begin; `end` when its last byte is not
// zero, `start` when all are.
std::uint32_t ZeroPaddingStart(const std::uint8_t* data, std::uint32_t start, std::uint32_t end);
