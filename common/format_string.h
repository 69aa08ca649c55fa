// The system's own printf-like formatter. Its grammar differs from the C library's: the width
// follows the conversion letter ("%z3" is three zero-padded digits), upper-case letters give
// full-width Shift-JIS output, and "%r" appends to the destination's text.
//
//   %d %D  int32_t   optional flag '+'/'-', optional width (<= 2 digits); without a flag a
//                    negative value is written without its sign
//   %u %U  uint32_t  optional width, blank-padded
//   %z %Z  uint32_t  width: exactly that many digits, zero-padded (no width: nothing)
//   %x %X  uint32_t  width: upper-case hexadecimal, zero-padded (no width: nothing)
//   %o %O  uint32_t  as %x in octal
//   %t %T  int64_t   optional width, blank-padded (pass an int64_t)
//   %f %F  double    optional flag, integer width, optional '.' and decimals; truncated
//   %s     text      optional width: at most width bytes, blank-padded to width
//   %S     text      full-width copy; optional width: at most 2*width bytes, blank-padded
//                    (a field cut inside a double-byte character ends before it, padded)
//   %c     int       its low byte
//   %%               '%'
//   %r               continue after the text already in the destination
//   %l             + d D u U x X o O: as without 'l'
// Any other letter after '%' writes nothing; a '%' at the end stops formatting.
// Arguments must have the types above (variadic promotion aside).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Bytes of the work buffers that the conversion routines below write into.
inline constexpr size_t kFormatWorkBytes = 256;

// Formats into `destination` of `destination_size` bytes. Output that does not fit is cut at a
// character boundary and the destination is always terminated (size 0: nothing written).
// Returns the length of the text in the destination.
size_t FormatStringV(char* destination, size_t destination_size, const char* format,
                     va_list arguments);
size_t FormatString(char* destination, size_t destination_size, const char* format, ...);

// The same for an array destination, whose size the compiler knows.
template <size_t N>
size_t FormatString(char (&destination)[N], const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const size_t length = FormatStringV(destination, N, format, arguments);
  va_end(arguments);
  return length;
}

// The conversion routines. Each writes a NUL-terminated text into a destination of at least
// kFormatWorkBytes bytes and returns its length.

// Reads at most two decimal digits (0 to 99) at `*position` and leaves the position on the last
// character consumed (on the character before, when there is no digit).
int FormatParseWidth(const char** position);
// Decimal without padding ("0" for 0).
int FormatDecimal(char* destination, uint32_t value);
// Exactly `width` characters, right-aligned, '0'-padded when bit 0 of `flags` is set, else
// blank-padded; only the lowest `width` digits are kept; width 0 writes nothing.
int FormatDecimalWidth(char* destination, uint32_t value, int width, int flags);
// Exactly `width` upper-case hexadecimal / octal digits, '0'-padded, lowest digits kept.
int FormatHex(char* destination, uint32_t value, int width);
int FormatOctal(char* destination, uint32_t value, int width);
// As FormatDecimal and FormatDecimalWidth for a non-negative 64-bit value.
int FormatInt64(char* destination, uint64_t value);
int FormatInt64Width(char* destination, uint64_t value, int width, int flags);
// The magnitude's integer part right-aligned in `width` blanks (none at width 0; '0' before the
// point when it is 0 and the width is not), a '.', and `decimals` truncated fraction digits.
int FormatFloat(char* destination, double value, int width, int decimals);

// Full-width copy of `source` into `destination` of `destination_size` bytes (cut at a
// character boundary, always terminated). Returns the number of ASCII characters converted.
int ToFullWidth(char* destination, size_t destination_size, const char* source);
