/*
 * Walks, copies, compares and converts Shift-JIS byte strings. The walks go forward from the
 * start, because a byte's role as first or second half of a character depends on what precedes it.
 * Two rules measure a character: CharBytes, which demands a valid second byte, serves searching
 * and token copying, while FoldedChar, which pairs a lead byte with whatever follows except the
 * NUL, serves case-blind equality and folding. The conversions to and from UTF-16 ask the platform
 * for the length first and then convert; the only state kept between calls is the per-thread
 * buffer of SjisToWideTemp.
 */
#include "common/sjis_string.h"

#include <cstring>
#include <vector>

namespace {

char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsLead(char c) { return IsSjisLeadByte(static_cast<unsigned char>(c)) != 0; }

// Bytes of the character at `text`: 2 for a lead byte with a valid second byte (0x40 to 0xFC
// but 0x7F), else 1. A lead byte before the NUL, a delimiter or a quote stands alone, so no walk
// steps over the terminator or swallows a character that means something.
int CharBytes(const char* text) {
  // Unsigned, since with a signed char a second byte of 0x80 or more would be negative and fail
  // the range test.
  const auto second = static_cast<unsigned char>(text[1]);
  return (IsLead(text[0]) && second >= 0x40 && second <= 0xFC && second != 0x7F) ? 2 : 1;
}

// One character as the case-blind comparison sees it: its bytes at `text` (a lead byte takes
// the next byte along, whatever it is, unless that is the NUL) and their folded form.
int FoldedChar(const char* text, char folded[2]) {
  // The second byte stays unfolded: 0x83 0x61 and 0x83 0x41 are different characters, although
  // 0x61 and 0x41 are 'a' and 'A'.
  if (IsLead(text[0]) && text[1] != '\0') {
    folded[0] = text[0];
    folded[1] = text[1];
    return 2;
  }
  folded[0] = FoldAscii(text[0]);
  return 1;
}

}  // namespace

int IsSjisLeadByte(unsigned char byte) {
  return ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC)) ? 1 : 0;
}

int StrLength(const char* text) { return static_cast<int>(std::strlen(text)); }

char* StrCopy(char* destination, const char* source) {
  const size_t length = std::strlen(source);
  // memmove lets source and destination overlap, so text can be shifted within its own buffer;
  // length + 1 takes the NUL along.
  std::memmove(destination, source, length + 1);
  return destination + length;
}

char* StrAppend(char* destination, const char* source) {
  return StrCopy(destination + std::strlen(destination), source);
}

const char* StrFindLastChar(const char* text, char c) {
  const char* found = nullptr;
  while (*text != '\0') {
    const int bytes = CharBytes(text);
    // Only a character standing alone can match: in 0x83 0x5C a search for the backslash (0x5C)
    // steps over both bytes.
    if (bytes == 1 && *text == c) found = text;
    text += bytes;
  }
  return found;
}

char* StrFindLastChar(char* text, char c) {
  // The cast to const char* selects the other overload; without it this function would call itself
  // forever.
  return const_cast<char*>(StrFindLastChar(static_cast<const char*>(text), c));
}

const char* StrCopyToken(const char* source, char* destination, size_t destination_size,
                         const char* delimiters, int skip_blanks) {
  size_t written = 0;
  const size_t limit = destination_size > 0 ? destination_size - 1 : 0;
  // Once set it stays set, so a shorter character after one that did not fit is not copied either.
  // With 3 usable bytes, "ab", a double-byte character and "c" give "ab", not "abc".
  bool full = destination_size == 0;
  // Copies one character whole, or marks the destination full so the token ends cleanly.
  auto copy_char = [&](const char* at, int bytes) {
    if (full) return;
    if (written + bytes > limit) {
      full = true;
      return;
    }
    std::memcpy(destination + written, at, bytes);
    written += bytes;
  };
  const char* position = source;
  // The NUL test must come first, because strchr also finds the terminator of `delimiters`.
  // Delimiters are tested before blanks, so a blank listed as a delimiter ends the token even with
  // `skip_blanks` set.
  while (*position != '\0' && std::strchr(delimiters, *position) == nullptr) {
    if (*position == '"') {
      ++position;
      // Blanks and line ends inside quotes are kept whatever `skip_blanks` says, and a quote left
      // open runs to the NUL.
      while (*position != '\0' && *position != '"') {
        const int bytes = CharBytes(position);
        copy_char(position, bytes);
        position += bytes;
      }
      if (*position == '"') ++position;
      continue;
    }
    if (skip_blanks) {
      if (*position == ' ' || *position == '\t') {
        ++position;
        continue;
      }
      if (position[0] == '\r' && position[1] == '\n') {
        position += 2;
        continue;
      }
    }
    const int bytes = CharBytes(position);
    copy_char(position, bytes);
    position += bytes;
  }
  if (destination_size > 0) destination[written] = '\0';
  return position;
}

int StrEqualNoCase(const char* a, const char* b) {
  while (*a != '\0') {
    char foldedA[2];
    char foldedB[2];
    const int bytes = FoldedChar(a, foldedA);
    // When `b` ends first, its NUL folds to a single zero byte that differs from the character in
    // `a`, so neither pointer moves past its end.
    if (FoldedChar(b, foldedB) != bytes ||
        std::memcmp(foldedA, foldedB, static_cast<size_t>(bytes)) != 0) {
      return 0;
    }
    a += bytes;
    b += bytes;
  }
  // `a` is used up here; text left in `b` means `a` was only its beginning.
  return *b == '\0' ? 1 : 0;
}

std::string StrFoldNoCase(const char* text) {
  std::string folded;
  while (*text != '\0') {
    char character[2];
    // Sharing FoldedChar with StrEqualNoCase is what keeps folded keys and direct comparison in
    // agreement; change both together.
    const int bytes = FoldedChar(text, character);
    folded.append(character, static_cast<size_t>(bytes));
    text += bytes;
  }
  return folded;
}

int StrStartsNoCase(const char* text, const char* prefix) {
  while (*prefix != '\0') {
    if (IsLead(*prefix)) {
      if (prefix[0] != text[0]) return 0;
      // A prefix ending in a lone lead byte matches on that byte alone, whatever follows it in
      // `text`.
      if (prefix[1] == '\0') return 1;
      if (prefix[1] != text[1]) return 0;
      prefix += 2;
      text += 2;
    } else {
      if (*text == '\0' || FoldAscii(*prefix) != FoldAscii(*text)) return 0;
      ++prefix;
      ++text;
    }
  }
  return 1;
}

int StrToInt(const char* text, int32_t* value) {
  constexpr uint32_t kHexBase = 16;
  constexpr uint32_t kDecimalBase = 10;
  constexpr int kHexLetterBias = 0x57;  // ('a' | 0x20) - 0x57 == 10
  uint32_t total = 0;
  uint32_t place = 1;
  if (text[0] == '0' && text[1] == 'x') {
    const char* digits = text + 2;
    // Goes from the right with a growing place value: "0x1F" gives 15 * 1 + 1 * 16 = 31.
    for (size_t i = std::strlen(digits); i-- > 0;) {
      const char c = digits[i];
      const int digit = (c >= '0' && c <= '9') ? c - '0' : ((c | 0x20) - kHexLetterBias);
      total += static_cast<uint32_t>(digit) * place;
      place *= kHexBase;
    }
    *value = static_cast<int32_t>(total);
    return -1;
  }
  bool negative = false;
  for (size_t i = std::strlen(text); i-- > 0;) {
    const char c = text[i];
    if (c >= '0' && c <= '9') total += static_cast<uint32_t>(c - '0') * place;
    if (c == '-') negative = true;
    place *= kDecimalBase;
  }
  // Negating as unsigned wraps instead of overflowing, so "-2147483648" comes out as the smallest
  // int32_t.
  if (negative) total = 0u - total;
  *value = static_cast<int32_t>(total);
  // The result follows the first sign, while the negation above follows a '-' anywhere: "+5-3"
  // stores -503 and returns 0.
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '-') return 1;
    if (*p == '+') return 0;
  }
  return -1;
}

WCHAR* SjisToWideTemp(const char* text) {
  // One buffer per thread: the window thread sees the shared-buffer behaviour callers expect,
  // and a worker thread can never overwrite its text.
  thread_local WCHAR buffer[kSjisToWideTempUnits];
  // Emptied first, so a null `text` or a failed conversion returns an empty string and not the
  // previous call's text.
  buffer[0] = 0;
  if (text == nullptr) return buffer;
  // Length -1 makes the count include the NUL, so a text needing exactly kSjisToWideTempUnits
  // still fits whole.
  const int needed = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (needed <= 0) return buffer;
  if (needed <= kSjisToWideTempUnits) {
    MultiByteToWideChar(CP_ACP, 0, text, -1, buffer, kSjisToWideTempUnits);
    return buffer;
  }
  // Too long: cut to the buffer, never past it.
  std::vector<WCHAR> whole(static_cast<size_t>(needed));
  // Converted whole on the side, because the platform call fails on a buffer that is too small
  // instead of cutting the text.
  MultiByteToWideChar(CP_ACP, 0, text, -1, whole.data(), needed);
  std::memcpy(buffer, whole.data(), (kSjisToWideTempUnits - 1) * sizeof(WCHAR));
  buffer[kSjisToWideTempUnits - 1] = 0;
  return buffer;
}

std::u16string SjisToWide(const std::string& text) {
  // The platform call treats a length of 0 as an error, so empty text is answered here.
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  // With an explicit length no NUL is counted or added, and a NUL inside `text` is converted like
  // other characters.
  const int units = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
  if (units <= 0) return {};
  std::u16string wide(static_cast<std::size_t>(units), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), length, wide.data(), units);
  return wide;
}

std::u16string SjisToWide(const char* text) {
  // The null test must come before the std::string is built, which may not be done from a null
  // pointer.
  return text == nullptr ? std::u16string() : SjisToWide(std::string(text));
}

std::string WideToSjis(const std::u16string& text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int bytes =
      WideCharToMultiByte(CP_ACP, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string sjis(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), length, sjis.data(), bytes, nullptr, nullptr);
  return sjis;
}
