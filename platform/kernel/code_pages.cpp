// Code page 932 through the host's iconv tables, taken into lookup tables piece by piece as text
// needs them, plus UTF-8.
#include "platform/kernel/code_pages.h"

#include <iconv.h>

#include <array>
#include <atomic>
#include <mutex>

#include "platform/kernel/last_error.h"
#include "platform/kernel/utf8.h"

namespace {

constexpr char16_t kUnmapped = 0;  // no code page 932 character (table value)
constexpr char16_t kReplacementChar = u'\uFFFD';

bool IsLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

bool IsTrailByte(unsigned char byte) { return byte >= 0x40 && byte <= 0xFC && byte != 0x7F; }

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

// The code page through the host's iconv, asked one piece at a time when a piece is first
// needed: the single bytes together, the pairs of one lead byte together, and the reverse
// direction 256 UTF-16 units at a time. Asking for all of it at once costs more than everything
// else the player does before its first frame, and a game's text touches few pieces.
class Cp932Tables {
 public:
  Cp932Tables() {
    to_wide_ = iconv_open("UTF-16LE", "CP932");
    from_wide_ = iconv_open("CP932", "UTF-16LE");
    // Without the host's tables only ASCII converts.
    have_iconv_ = to_wide_ != kNoConverter && from_wide_ != kNoConverter;
    for (int byte = 0; byte < 256; ++byte) {
      if (IsLeadByte(static_cast<unsigned char>(byte))) continue;
      char in = static_cast<char>(byte);
      char16_t unit = 0;
      if (byte == 0) {
        single_[0] = 0;
      } else if (!have_iconv_) {
        if (byte < 0x80) single_[byte] = static_cast<char16_t>(byte);
      } else if (DecodeOne(to_wide_, &in, 1, &unit)) {
        single_[byte] = unit;
      }
    }
  }

  char16_t Single(unsigned char byte) const { return single_[byte]; }

  // `lead` is a lead byte, `trail` a trail byte.
  char16_t Pair(unsigned char lead, unsigned char trail) {
    if (!lead_ready_[lead].load(std::memory_order_acquire)) BuildLead(lead);
    return pair_[lead][trail];
  }

  // False when the code page has no code for `unit`.
  bool FromWide(char16_t unit, uint16_t* code) {
    const unsigned block = unit >> 8;
    if (!block_ready_[block].load(std::memory_order_acquire)) BuildBlock(block);
    *code = from_wide_code_[unit];
    return from_wide_known_[unit] != 0;
  }

 private:
  static inline const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

  void BuildLead(unsigned char lead) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (lead_ready_[lead].load(std::memory_order_relaxed)) return;
    if (have_iconv_) {
      for (int trail = 0x40; trail <= 0xFC; ++trail) {
        if (!IsTrailByte(static_cast<unsigned char>(trail))) continue;
        char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        char16_t unit = 0;
        if (DecodeOne(to_wide_, in, 2, &unit)) pair_[lead][trail] = unit;
      }
    }
    lead_ready_[lead].store(true, std::memory_order_release);
  }

  // The reverse direction asks iconv too, so that characters with two codes (the vendor
  // extensions) get the code the code page prefers, not whichever a forward table lists first.
  void BuildBlock(unsigned block) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (block_ready_[block].load(std::memory_order_relaxed)) return;
    for (uint32_t unit = block << 8; unit < ((block + 1) << 8); ++unit) {
      if (unit == 0) {
        from_wide_known_[0] = 1;
        continue;
      }
      if (unit >= 0xD800 && unit <= 0xDFFF) continue;
      if (!have_iconv_) {
        if (unit < 0x80) {
          from_wide_code_[unit] = static_cast<uint16_t>(unit);
          from_wide_known_[unit] = 1;
        }
        continue;
      }
      char in[2] = {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
      char out[8];
      size_t out_size = 0;
      if (!IconvOne(from_wide_, in, 2, out, sizeof(out), &out_size)) continue;
      if (out_size == 1) {
        from_wide_code_[unit] = static_cast<unsigned char>(out[0]);
      } else if (out_size == 2) {
        from_wide_code_[unit] = static_cast<uint16_t>((static_cast<unsigned char>(out[0]) << 8) |
                                                      static_cast<unsigned char>(out[1]));
      } else {
        continue;
      }
      from_wide_known_[unit] = 1;
    }
    block_ready_[block].store(true, std::memory_order_release);
  }

  std::mutex mutex_;  // held while a piece is built (iconv handles are not shared safely)
  iconv_t to_wide_;
  iconv_t from_wide_;
  bool have_iconv_ = false;
  std::array<char16_t, 256> single_{};                 // single bytes
  std::array<std::array<char16_t, 256>, 256> pair_{};  // [lead][trail]
  std::array<std::atomic<bool>, 256> lead_ready_{};
  std::array<uint16_t, 0x10000> from_wide_code_{};  // UTF-16 unit -> code (<= 0xFF: one byte)
  std::array<uint8_t, 0x10000> from_wide_known_{};
  std::array<std::atomic<bool>, 256> block_ready_{};
};

Cp932Tables& Tables() {
  // Never destroyed: other threads may still convert text while the program exits.
  static Cp932Tables* tables = new Cp932Tables();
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
  Cp932Tables& tables = Tables();
  for (size_t i = 0; i < length; ++i) {
    const unsigned char byte = text[i];
    if (IsLeadByte(byte)) {
      if (i + 1 < length && IsTrailByte(text[i + 1])) {
        const char16_t unit = tables.Pair(byte, text[i + 1]);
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
    const char16_t unit = tables.Single(byte);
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
    uint32_t code = HostDecodeUtf8(text, length, &i);
    if (code == kHostBadUtf8) {
      if (strict) return false;
      out.Put(kReplacementChar);
      continue;
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      out.Put(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.Put(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.Put(static_cast<char16_t>(code));
    }
  }
  return true;
}

void EncodeShiftJis(const char16_t* text, size_t length, char default_char, BOOL* used_default,
                    Output<char>& out) {
  Cp932Tables& tables = Tables();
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
    uint16_t code = 0;
    if (!tables.FromWide(unit, &code)) {
      out.Put(default_char);
      if (used_default) *used_default = TRUE;
      continue;
    }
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
    char bytes[4];
    const int count = HostEncodeUtf8(code, bytes);
    for (int k = 0; k < count; ++k) out.Put(bytes[k]);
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
