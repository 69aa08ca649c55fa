// Text conversion between code pages and UTF-16. The system's text is Shift-JIS: CP_ACP is
// code page 932 here, whatever the host's locale.
#pragma once

#include "platform/kernel/wintypes.h"

#define CP_ACP 0u
#define CP_OEMCP 1u
#define CP_SHIFT_JIS 932u
#define CP_UTF8 65001u

#define MB_PRECOMPOSED 0x00000001u
#define MB_ERR_INVALID_CHARS 0x00000008u
#define WC_NO_BEST_FIT_CHARS 0x00000400u

// The character put in place of bytes that code page 932 does not define.
#define KESTREL_SJIS_SUBSTITUTE_WCHAR u'\u30FB'

// Converts `source_length` bytes (-1: up to and including the NUL) to UTF-16.
// Code page 932 (CP_ACP, CP_OEMCP, 932) goes through the host's iconv "CP932" tables; a byte or
// pair the code page does not define becomes U+30FB, a lead byte without a valid trail byte
// (also a lone lead byte before the NUL) becomes U+30FB on its own and the next byte is read
// afresh, so nothing after it is lost. CP_UTF8 decodes UTF-8 with U+FFFD for bad bytes.
// With MB_ERR_INVALID_CHARS a bad byte fails the call instead (ERROR_NO_UNICODE_TRANSLATION).
// Returns the code units written (counting the NUL when it was part of the source), or, with
// `destination_length` 0, the number needed. A destination too small gives 0 with
// ERROR_INSUFFICIENT_BUFFER and is filled as far as it goes (not terminated), as on the real
// platform. Other code pages give 0 with ERROR_INVALID_PARAMETER.
int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR source, int source_length,
                        LPWSTR destination, int destination_length);

// Converts UTF-16 to code page 932 or UTF-8, the counting rules as above. A character that
// code page 932 cannot hold becomes `default_char` (NULL: '?') and sets `*used_default`;
// for CP_UTF8 both must be NULL, and a lone surrogate becomes U+FFFD.
int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR source, int source_length,
                        LPSTR destination, int destination_length, LPCSTR default_char,
                        BOOL* used_default);
