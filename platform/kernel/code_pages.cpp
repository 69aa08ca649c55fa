// Code page 932 through the host's iconv tables, built once into two lookup tables, plus UTF-8.
#include "platform/kernel/code_pages.h"

#include <iconv.h>

#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/kernel/last_error.h"

namespace {

constexpr char16_t kUnmapped = 0;  // no code page 932 character (table value)
constexpr char16_t kReplacementChar = u'\uFFFD';

bool IsLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

bool IsTrailByte(unsigned char byte) { return byte >= 0x40 && byte <= 0xFC && byte != 0x7F; }

struct Cp932Tables {
  std::array<char16_t, 256> single{};  // single bytes
  std::vector<char16_t> pair;          // lead * 256 + trail
  std::vector<uint16_t> from_wide;     // UTF-16 unit -> code (<= 0xFF: one byte)
  std::vector<bool> from_wide_known;
};

// Converts one character with iconv; returns false when iconv does not define it.
bool IconvOne(iconv_t converter, const char* in, size_t in_size, char* out, size_t out_capacity,
              size_t* out_size) {
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  char* in_ptr = const_cast<char*>(in);
  char* out_ptr = out;
  size_t in_left = in_size;
  size_t out_left = out_capacity;
  if (iconv(converter, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<size_t>(-1) ||
      in_left != 0) {
    return false;
  }
  *out_size = out_capacity - out_left;
  return true;
}

// One UTF-16 unit from iconv's little-endian output; characters outside the BMP (never in code
// page 932) count as undefined.
bool DecodeOne(iconv_t to_wide, const char* in, size_t in_size, char16_t* unit) {
  char out[8];
  size_t out_size = 0;
  if (!IconvOne(to_wide, in, in_size, out, sizeof(out), &out_size) || out_size != 2) return false;
  *unit = static_cast<char16_t>(static_cast<unsigned char>(out[0]) |
                                (static_cast<unsigned char>(out[1]) << 8));
  return true;
}

std::unique_ptr<Cp932Tables> BuildTables() {
  auto tables = std::make_unique<Cp932Tables>();
  tables->pair.assign(0x10000, kUnmapped);
  tables->from_wide.assign(0x10000, 0);
  tables->from_wide_known.assign(0x10000, false);
  iconv_t to_wide = iconv_open("UTF-16LE", "CP932");
  iconv_t from_wide = iconv_open("CP932", "UTF-16LE");
  if (to_wide == reinterpret_cast<iconv_t>(-1) || from_wide == reinterpret_cast<iconv_t>(-1)) {
    // Without the host's tables only ASCII converts.
    for (int byte = 0; byte < 0x80; ++byte) {
      tables->single[byte] = static_cast<char16_t>(byte);
      tables->from_wide[byte] = static_cast<uint16_t>(byte);
      tables->from_wide_known[byte] = true;
    }
    return tables;
  }
  for (int byte = 0; byte < 256; ++byte) {
    if (IsLeadByte(static_cast<unsigned char>(byte))) continue;
    char in = static_cast<char>(byte);
    char16_t unit = 0;
    if (byte == 0) {
      tables->single[0] = 0;
    } else if (DecodeOne(to_wide, &in, 1, &unit)) {
      tables->single[byte] = unit;
    }
  }
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (!IsLeadByte(static_cast<unsigned char>(lead))) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (!IsTrailByte(static_cast<unsigned char>(trail))) continue;
      char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      char16_t unit = 0;
      if (DecodeOne(to_wide, in, 2, &unit)) tables->pair[lead * 256 + trail] = unit;
    }
  }
  // The reverse direction asks iconv too, so that characters with two codes (the vendor
  // extensions) get the code the code page prefers, not whichever came first above.
  for (uint32_t unit = 1; unit < 0x10000; ++unit) {
    if (unit >= 0xD800 && unit <= 0xDFFF) continue;
    char in[2] = {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
    char out[8];
    size_t out_size = 0;
    if (!IconvOne(from_wide, in, 2, out, sizeof(out), &out_size)) continue;
    if (out_size == 1) {
      tables->from_wide[unit] = static_cast<unsigned char>(out[0]);
    } else if (out_size == 2) {
      tables->from_wide[unit] = static_cast<uint16_t>((static_cast<unsigned char>(out[0]) << 8) |
                                                      static_cast<unsigned char>(out[1]));
    } else {
      continue;
    }
    tables->from_wide_known[unit] = true;
  }
  tables->from_wide_known[0] = true;
  iconv_close(to_wide);
  iconv_close(from_wide);
  return tables;
}

const Cp932Tables& Tables() {
  static std::once_flag once;
  static Cp932Tables* tables = nullptr;
  std::call_once(once, [] { tables = BuildTables().release(); });
  return *tables;
}

bool IsShiftJis(UINT code_page) {
  return code_page == CP_ACP || code_page == CP_OEMCP || code_page == CP_SHIFT_JIS;
}

// Collects output into the caller's buffer, or only counts when it has none.
template <typename Unit>
class Output {
 public:
  Output(Unit* destination, int capacity) : destination_(destination), capacity_(capacity) {}
  void Put(Unit unit) {
    if (capacity_ > 0) {
      if (count_ < capacity_) {
        destination_[count_] = unit;
      } else {
        overflow_ = true;
      }
    }
    ++count_;
  }
  int count() const { return count_; }
  bool overflow() const { return overflow_; }

 private:
  Unit* destination_;
  int capacity_;
  int count_ = 0;
  bool overflow_ = false;
};

// Returns false on a bad byte when `strict`.
bool DecodeShiftJis(const unsigned char* text, size_t length, bool strict, Output<char16_t>& out) {
  const Cp932Tables& tables = Tables();
  for (size_t i = 0; i < length; ++i) {
    const unsigned char byte = text[i];
    if (IsLeadByte(byte)) {
      if (i + 1 < length && IsTrailByte(text[i + 1])) {
        const char16_t unit = tables.pair[byte * 256 + text[i + 1]];
        ++i;
        if (unit == kUnmapped) {
          if (strict) return false;
          out.Put(KESTREL_SJIS_SUBSTITUTE_WCHAR);
        } else {
          out.Put(unit);
        }
        continue;
      }
      // A lead byte without its trail: it stands alone and the next byte is read afresh.
      if (strict) return false;
      out.Put(KESTREL_SJIS_SUBSTITUTE_WCHAR);
      continue;
    }
    const char16_t unit = tables.single[byte];
    if (unit == kUnmapped && byte != 0) {
      if (strict) return false;
      out.Put(KESTREL_SJIS_SUBSTITUTE_WCHAR);
    } else {
      out.Put(unit);
    }
  }
  return true;
}

bool DecodeUtf8(const unsigned char* text, size_t length, bool strict, Output<char16_t>& out) {
  size_t i = 0;
  while (i < length) {
    const unsigned char byte = text[i];
    uint32_t code = 0;
    int extra = 0;
    if (byte < 0x80) {
      code = byte;
    } else if (byte >= 0xC2 && byte <= 0xDF) {
      code = byte & 0x1F;
      extra = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      code = byte & 0x0F;
      extra = 2;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      code = byte & 0x07;
      extra = 3;
    } else {
      if (strict) return false;
      out.Put(kReplacementChar);
      ++i;
      continue;
    }
    bool valid = true;
    size_t consumed = 1;
    for (int k = 1; valid && k <= extra; ++k) {
      if (i + k >= length || (text[i + k] & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      code = (code << 6) | (text[i + k] & 0x3F);
      consumed = k + 1;
    }
    if (valid && ((extra == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
                  (extra == 3 && (code < 0x10000 || code > 0x10FFFF)))) {
      valid = false;
    }
    if (!valid) {
      if (strict) return false;
      out.Put(kReplacementChar);
      i += consumed;
      continue;
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      out.Put(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.Put(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.Put(static_cast<char16_t>(code));
    }
    i += extra + 1;
  }
  return true;
}

void EncodeShiftJis(const char16_t* text, size_t length, char default_char, BOOL* used_default,
                    Output<char>& out) {
  const Cp932Tables& tables = Tables();
  for (size_t i = 0; i < length; ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      // A character outside the BMP: one default character for the pair.
      if (unit <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        ++i;
      }
      out.Put(default_char);
      if (used_default) *used_default = TRUE;
      continue;
    }
    if (!tables.from_wide_known[unit]) {
      out.Put(default_char);
      if (used_default) *used_default = TRUE;
      continue;
    }
    const uint16_t code = tables.from_wide[unit];
    if (code > 0xFF) out.Put(static_cast<char>(code >> 8));
    out.Put(static_cast<char>(code & 0xFF));
  }
}

void EncodeUtf8(const char16_t* text, size_t length, Output<char>& out) {
  for (size_t i = 0; i < length; ++i) {
    uint32_t code = text[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = kReplacementChar;
    }
    if (code < 0x80) {
      out.Put(static_cast<char>(code));
    } else if (code < 0x800) {
      out.Put(static_cast<char>(0xC0 | (code >> 6)));
      out.Put(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.Put(static_cast<char>(0xE0 | (code >> 12)));
      out.Put(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.Put(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.Put(static_cast<char>(0xF0 | (code >> 18)));
      out.Put(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.Put(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.Put(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
}

template <typename Unit>
int Finish(const Output<Unit>& out) {
  if (out.overflow()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  return out.count();
}

}  // namespace

int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR source, int source_length,
                        LPWSTR destination, int destination_length) {
  if (source == nullptr || source_length < -1 || destination_length < 0 ||
      (destination_length > 0 && destination == nullptr) ||
      (!IsShiftJis(code_page) && code_page != CP_UTF8)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t length = source_length == -1 ? std::char_traits<char>::length(source) + 1
                                      : static_cast<size_t>(source_length);
  if (length == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(source);
  const bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
  Output<char16_t> out(destination, destination_length);
  const bool ok = IsShiftJis(code_page) ? DecodeShiftJis(bytes, length, strict, out)
                                        : DecodeUtf8(bytes, length, strict, out);
  if (!ok) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  return Finish(out);
}

int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR source, int source_length,
                        LPSTR destination, int destination_length, LPCSTR default_char,
                        BOOL* used_default) {
  if (source == nullptr || source_length < -1 || destination_length < 0 ||
      (destination_length > 0 && destination == nullptr) ||
      (!IsShiftJis(code_page) && code_page != CP_UTF8) ||
      (code_page == CP_UTF8 && (default_char != nullptr || used_default != nullptr))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t length = source_length == -1 ? std::char_traits<char16_t>::length(source) + 1
                                      : static_cast<size_t>(source_length);
  if (length == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (used_default) *used_default = FALSE;
  Output<char> out(destination, destination_length);
  if (IsShiftJis(code_page)) {
    EncodeShiftJis(source, length, default_char ? *default_char : '?', used_default, out);
  } else {
    EncodeUtf8(source, length, out);
  }
  return Finish(out);
}
