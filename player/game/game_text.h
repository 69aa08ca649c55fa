// Bounded copies of the Shift-JIS names and texts the game keeps in fixed fields.
#pragma once

#include <cstddef>

// Copies `source` into `destination` of `size` bytes: at most size - 1 bytes, never half a
// double-byte character, always terminated. A null source gives an empty text.
void CopyBounded(char* destination, std::size_t size, const char* source);

// Appends like CopyBounded at the end of the text already in `destination`.
void AppendBounded(char* destination, std::size_t size, const char* source);

// Decodes a text operand of the bytecode (every byte stored with 0x20 subtracted) into
// `destination` of `size` bytes, bounded like CopyBounded. With `lineBreaks` a byte that
// decodes to 10 becomes "/", the message text's line break.
void DecodeScriptText(char* destination, std::size_t size, const char* stored, bool lineBreaks);
