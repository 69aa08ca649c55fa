// Shift-JIS (code page 932) text routines of the base library. All text of the system is held
// in NUL-terminated Shift-JIS byte strings; these routines know its double-byte characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/kernel/kernel.h"

// Units (with the NUL) of the conversion buffer of SjisToWideTemp.
inline constexpr int kSjisToWideTempUnits = 2048;

// 1 for a Shift-JIS lead byte (0x81 to 0x9F, 0xE0 to 0xFC), else 0.
int IsSjisLeadByte(unsigned char byte);

// Bytes before the NUL.
int StrLength(const char* text);

// Copies the source with its NUL; returns a pointer to the NUL in the destination. The caller
// provides room for the whole source.
char* StrCopy(char* destination, const char* source);

// Appends the source at the end of the destination; returns a pointer to the new NUL.
char* StrAppend(char* destination, const char* source);

// The last occurrence of the single-byte character `c` outside double-byte characters, or NULL.
// A second byte equal to `c` (0x5C in many kanji) is never found. A lead byte without a valid
// second byte (0x40 to 0xFC but 0x7F) stands alone, so the walk never passes the NUL.
const char* StrFindLastChar(const char* text, char c);
char* StrFindLastChar(char* text, char c);

// Copies from `source` up to the first delimiter into `destination` (of `destination_size`
// bytes, at least 1), character by character (see StrFindLastChar): a double quote starts a quoted
// part copied up to the next quote (the quotes dropped, delimiters not recognised inside); with
// `skip_blanks` set, ' ' and tab are dropped and CR LF pairs are dropped (a lone CR is kept). A
// token that does not fit is cut at a character boundary (never half a double-byte character) and
// always terminated; the rest of it is still consumed. Returns the source position of the delimiter
// or NUL where copying stopped.
const char* StrCopyToken(const char* source, char* destination, size_t destination_size,
                         const char* delimiters, int skip_blanks);

// 1 when the texts are equal with ASCII letters compared in either case (double-byte
// characters compared exactly), else 0.
int StrEqualNoCase(const char* a, const char* b);

// `text` as StrEqualNoCase sees it: ASCII letters in upper case, double-byte characters (whose
// second byte may look like a letter) kept. Two texts are equal without regard to case exactly
// when their folded forms are equal, so the folded form keys what a case-blind look-up cannot
// tell apart (the archives' member names).
std::string StrFoldNoCase(const char* text);

// 1 when `text` starts with `prefix` (ASCII letters in either case), else 0. An empty prefix
// gives 1.
int StrStartsNoCase(const char* text, const char* prefix);

// The system's own integer reader: "0x" text is hexadecimal (result -1); other text is read
// digit by digit from the right with every non-digit counting 0 but taking its place ("1 2" is
// 102), negated when any '-' occurs. Result: -1 with no sign character, 1 when the left-most
// sign is '-', 0 when it is '+'. Arithmetic wraps in 32 bits.
int StrToInt(const char* text, int32_t* value);

// The UTF-16 form of `text` (code page 932) in a buffer of kSjisToWideTempUnits units, cut to
// fit and always terminated. The buffer belongs to the calling thread and is overwritten by its
// next call (and by FileWritePart); use the result at once.
WCHAR* SjisToWideTemp(const char* text);

// The whole UTF-16 form of `text` (code page 932), however long; empty for nullptr or text the
// conversion refuses.
std::u16string SjisToWide(const char* text);
std::u16string SjisToWide(const std::string& text);

// The whole code page 932 form of `text`; characters the code page cannot hold come back as the
// conversion's default character, so compare the round trip to find them.
std::string WideToSjis(const std::u16string& text);
