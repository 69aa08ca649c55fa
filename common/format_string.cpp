#include "common/format_string.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "common/sjis_string.h"

namespace {

constexpr int kZeroPadFlag = 1;
constexpr int kMaxExactDecimals = 18;  // fraction digits one 64-bit multiplication can give

// Full-width Shift-JIS codes of ASCII 0x20 to 0x7E.
constexpr uint16_t kFullWidth[0x7F - 0x20] = {
    0x8140, 0x8149, 0x8168, 0x8194, 0x8190, 0x8193, 0x8195, 0x8166,  // space ! " # $ % & '
    0x8169, 0x816A, 0x8196, 0x817B, 0x8143, 0x8151, 0x8144, 0x815E,  // ( ) * + , - . /
    0x824F, 0x8250, 0x8251, 0x8252, 0x8253, 0x8254, 0x8255, 0x8256,  // 0 - 7
    0x8257, 0x8258, 0x8146, 0x8147, 0x8183, 0x8181, 0x8184, 0x8148,  // 8 9 : ; < = > ?
    0x8197, 0x8260, 0x8261, 0x8262, 0x8263, 0x8264, 0x8265, 0x8266,  // @ A - G
    0x8267, 0x8268, 0x8269, 0x826A, 0x826B, 0x826C, 0x826D, 0x826E,  // H - O
    0x826F, 0x8270, 0x8271, 0x8272, 0x8273, 0x8274, 0x8275, 0x8276,  // P - W
    0x8277, 0x8278, 0x8279, 0x816D, 0x818F, 0x816E, 0x814F, 0x8151,  // X Y Z [ \ ] ^ _
    0x814D, 0x8281, 0x8282, 0x8283, 0x8284, 0x8285, 0x8286, 0x8287,  // ` a - g
    0x8288, 0x8289, 0x828A, 0x828B, 0x828C, 0x828D, 0x828E, 0x828F,  // h - o
    0x8290, 0x8291, 0x8292, 0x8293, 0x8294, 0x8295, 0x8296, 0x8297,  // p - w
    0x8298, 0x8299, 0x829A, 0x816F, 0x8162, 0x8170, 0x8150,          // x y z { | } ~
};

// Bytes of the character at `text`: 2 for a lead byte followed by a valid second byte, else 1
// (so a stray lead byte can never swallow the NUL or a '%' that follows it).
int CharBytes(const char* text) {
  const auto second = static_cast<unsigned char>(text[1]);
  return (IsSjisLeadByte(static_cast<unsigned char>(text[0])) && second >= 0x40 && second <= 0xFC &&
          second != 0x7F)
             ? 2
             : 1;
}

// The bounded output of FormatString: whole characters only, always room for the NUL.
class Output {
 public:
  Output(char* destination, size_t size) : destination_(destination), size_(size) {}

  void PutBytes(const char* bytes, int count) {
    if (full_ || size_ == 0) {
      full_ = true;
      return;
    }
    if (length_ + count > size_ - 1) {
      full_ = true;
      return;
    }
    std::memcpy(destination_ + length_, bytes, count);
    length_ += count;
  }

  void PutChar(char c) { PutBytes(&c, 1); }

  // A text of `count` bytes, character by character.
  void PutText(const char* text, size_t count) {
    size_t i = 0;
    while (i < count && !full_) {
      const int bytes = (i + 1 < count) ? CharBytes(text + i) : 1;
      PutBytes(text + i, bytes);
      i += bytes;
    }
  }

  void PutText(const char* text) { PutText(text, std::strlen(text)); }

  // %r: go on after the text already in the destination.
  void SkipExisting() {
    if (size_ == 0 || full_) return;
    while (length_ < size_ - 1 && destination_[length_] != '\0') ++length_;
  }

  size_t Finish() {
    if (size_ > 0) destination_[length_] = '\0';
    return length_;
  }

 private:
  char* destination_;
  size_t size_;
  size_t length_ = 0;
  bool full_ = false;
};

// The bytes of `text` up to `limit` that hold whole characters: a field never ends in half a
// double-byte character (its place is padded with a blank instead, so the width still holds).
size_t WholeCharacters(const char* text, size_t limit) {
  size_t length = 0;
  while (length < limit && text[length] != '\0') {
    const int bytes = CharBytes(text + length);
    if (length + bytes > limit) break;
    length += bytes;
  }
  return length;
}

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

char Lower(char c) { return IsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// Writes `text`, in full width for the upper-case conversions.
void PutConverted(Output& out, const char* text, bool full_width) {
  if (!full_width) {
    out.PutText(text);
    return;
  }
  char wide[kFormatWorkBytes * 2];
  ToFullWidth(wide, sizeof(wide), text);
  out.PutText(wide);
}

// A flag character after the conversion letter, if any; the position moves over it.
char TakeFlag(const char** position) {
  const char next = (*position)[1];
  if (next == '+' || next == '-') {
    ++*position;
    return next;
  }
  return 0;
}

// The character a sign flag writes for a value, 0 for none.
char SignFor(char flag, bool negative) {
  if (flag == '+') return negative ? '-' : '+';
  if (flag == '-') return negative ? '-' : 0;
  return 0;
}

// With a width, the sign takes the blank just before the first digit and is dropped when the
// digits fill the width.
void PlaceSign(char* text, char sign) {
  if (sign == 0) return;
  size_t first = 0;
  while (text[first] == ' ') ++first;
  if (first > 0) text[first - 1] = sign;
}

uint32_t Magnitude(int32_t value) {
  return value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
}

int WriteDigitsRight(char* destination, uint64_t value, int width, int base, char pad,
                     bool keep_single_zero) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int i = width - 1; i >= 0; --i) {
    if (value != 0 || (keep_single_zero && i == width - 1) || pad == '0') {
      destination[i] = kDigits[value % base];
      value /= base;
    } else {
      destination[i] = pad;
    }
  }
  destination[width] = '\0';
  return width;
}

int WriteNatural(char* destination, uint64_t value) {
  char reversed[24];
  int count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = 0; i < count; ++i) destination[i] = reversed[count - 1 - i];
  destination[count] = '\0';
  return count;
}

}  // namespace

int FormatParseWidth(const char** position) {
  int width = 0;
  for (int digits = 0; digits < 2; ++digits) {
    const char next = (*position)[1];
    if (next < '0' || next > '9') break;
    width = width * 10 + (next - '0');
    ++*position;
  }
  return width;
}

int FormatDecimal(char* destination, uint32_t value) { return WriteNatural(destination, value); }

int FormatDecimalWidth(char* destination, uint32_t value, int width, int flags) {
  return WriteDigitsRight(destination, value, width, 10, (flags & kZeroPadFlag) ? '0' : ' ', true);
}

int FormatHex(char* destination, uint32_t value, int width) {
  return WriteDigitsRight(destination, value, width, 16, '0', true);
}

int FormatOctal(char* destination, uint32_t value, int width) {
  return WriteDigitsRight(destination, value, width, 8, '0', true);
}

int FormatInt64(char* destination, uint64_t value) { return WriteNatural(destination, value); }

int FormatInt64Width(char* destination, uint64_t value, int width, int flags) {
  return WriteDigitsRight(destination, value, width, 10, (flags & kZeroPadFlag) ? '0' : ' ', true);
}

int FormatFloat(char* destination, double value, int width, int decimals) {
  double magnitude = std::fabs(value);
  if (std::isnan(magnitude)) magnitude = 0;
  // Beyond 32 bits the integer part is held at the largest value rather than being undefined.
  const uint32_t integer_part =
      magnitude >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(magnitude);
  int length = 0;
  if (width > 0) {
    length = WriteDigitsRight(destination, integer_part, width, 10, ' ', true);
  }
  destination[length++] = '.';
  if (decimals > 0) {
    const double fraction = magnitude >= 4294967295.0 ? 0.0 : magnitude - integer_part;
    const int exact = decimals < kMaxExactDecimals ? decimals : kMaxExactDecimals;
    const auto scaled = static_cast<uint64_t>(fraction * std::pow(10.0, exact));
    WriteDigitsRight(destination + length, scaled, exact, 10, '0', true);
    length += exact;
    for (int i = exact; i < decimals; ++i) destination[length++] = '0';
  }
  destination[length] = '\0';
  return length;
}

int ToFullWidth(char* destination, size_t destination_size, const char* source) {
  if (destination_size == 0) return 0;
  size_t written = 0;
  int converted = 0;
  const size_t limit = destination_size - 1;
  while (*source != '\0') {
    const auto byte = static_cast<unsigned char>(*source);
    char bytes[2];
    int count;
    int consumed;
    if (byte >= 0x20 && byte <= 0x7E) {
      const uint16_t code = kFullWidth[byte - 0x20];
      bytes[0] = static_cast<char>(code >> 8);
      bytes[1] = static_cast<char>(code & 0xFF);
      count = 2;
      consumed = 1;
    } else {
      count = CharBytes(source);
      std::memcpy(bytes, source, count);
      consumed = count;
    }
    if (written + count > limit) break;
    std::memcpy(destination + written, bytes, count);
    written += count;
    if (consumed == 1 && count == 2) ++converted;
    source += consumed;
  }
  destination[written] = '\0';
  return converted;
}

size_t FormatStringV(char* destination, size_t destination_size, const char* format,
                     va_list arguments) {
  Output out(destination, destination_size);
  char text[kFormatWorkBytes];
  const char* p = format;
  while (*p != '\0') {
    if (*p != '%') {
      const int bytes = CharBytes(p);
      out.PutBytes(p, bytes);
      p += bytes;
      continue;
    }
    ++p;  // on the conversion letter
    if (*p == '\0') break;
    char letter = *p;
    if (letter == 'l') {
      ++p;
      letter = *p;
      if (letter == '\0') break;
      if (std::strchr("dDuUxXoO", letter) == nullptr) {
        ++p;
        continue;
      }
    }
    const bool full_width = IsUpper(letter);
    // Only these letters have an upper-case (full-width) form; %C, %R and the like are no
    // conversions.
    const char kind = std::strchr("DUTZXOFS", letter) != nullptr ? Lower(letter) : letter;
    switch (kind) {
      case 'd': {
        const char flag = TakeFlag(&p);
        const int width = FormatParseWidth(&p);
        const int32_t value = va_arg(arguments, int32_t);
        const char sign = SignFor(flag, value < 0);
        if (width == 0) {
          if (sign != 0) out.PutChar(sign);  // stays single-byte even for %D
          FormatDecimal(text, Magnitude(value));
        } else {
          FormatDecimalWidth(text, Magnitude(value), width, 0);
          PlaceSign(text, sign == 0 && flag == '-' ? ' ' : sign);
        }
        PutConverted(out, text, full_width);
        break;
      }
      case 'u':
      case 't': {
        TakeFlag(&p);
        const int width = FormatParseWidth(&p);
        const uint64_t value = Lower(letter) == 'u'
                                   ? va_arg(arguments, uint32_t)
                                   : static_cast<uint64_t>(va_arg(arguments, int64_t));
        if (width == 0) {
          FormatInt64(text, value);
        } else {
          FormatInt64Width(text, value, width, 0);
        }
        PutConverted(out, text, full_width);
        break;
      }
      case 'z':
      case 'x':
      case 'o': {
        TakeFlag(&p);
        const int width = FormatParseWidth(&p);
        const uint32_t value = va_arg(arguments, uint32_t);
        if (Lower(letter) == 'z') {
          FormatDecimalWidth(text, value, width, kZeroPadFlag);
        } else if (Lower(letter) == 'x') {
          FormatHex(text, value, width);
        } else {
          FormatOctal(text, value, width);
        }
        PutConverted(out, text, full_width);
        break;
      }
      case 'f': {
        const char flag = TakeFlag(&p);
        const int width = FormatParseWidth(&p);
        int decimals = 0;
        if (p[1] == '.') {
          ++p;
          decimals = FormatParseWidth(&p);
        }
        const double value = va_arg(arguments, double);
        const char sign = SignFor(flag, value < 0);
        if (width == 0 && sign != 0) out.PutChar(sign);
        FormatFloat(text, value, width, decimals);
        if (width != 0) PlaceSign(text, sign);
        PutConverted(out, text, full_width);
        break;
      }
      case 's': {
        const int width = FormatParseWidth(&p);
        const char* value = va_arg(arguments, const char*);
        if (value == nullptr) value = "";
        if (!full_width) {
          if (width == 0) {
            out.PutText(value);
          } else {
            const size_t length = WholeCharacters(value, static_cast<size_t>(width));
            out.PutText(value, length);
            for (size_t i = length; i < static_cast<size_t>(width); ++i) out.PutChar(' ');
          }
        } else {
          // The whole converted text, or at most two bytes per unit of width plus blanks.
          const size_t source_length = std::strlen(value);
          std::string wide(source_length * 2 + 1, '\0');
          ToFullWidth(wide.data(), wide.size(), value);
          const size_t wide_length = std::strlen(wide.c_str());
          if (width == 0) {
            out.PutText(wide.c_str(), wide_length);
          } else {
            const size_t limit = static_cast<size_t>(width) * 2;
            const size_t length = WholeCharacters(wide.c_str(), std::min(wide_length, limit));
            out.PutText(wide.c_str(), length);
            for (size_t i = length; i < limit; ++i) out.PutChar(' ');
          }
        }
        break;
      }
      case 'c':
        out.PutChar(static_cast<char>(va_arg(arguments, int) & 0xFF));
        break;
      case '%':
        out.PutChar('%');
        break;
      case 'r':
        out.SkipExisting();
        break;
      default:
        break;  // no conversion: nothing written, both characters skipped
    }
    ++p;
  }
  return out.Finish();
}

size_t FormatString(char* destination, size_t destination_size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const size_t length = FormatStringV(destination, destination_size, format, arguments);
  va_end(arguments);
  return length;
}
