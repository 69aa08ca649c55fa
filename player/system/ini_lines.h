// The line list of an INI text: parsing it from bytes, the section and key lookups, the in-place
// changes that keep every other line as it was, and joining it back into one block of text.
// Everything here works on a list the caller owns, so it runs without files (the cache and the
// file itself are ini_file.h's job).
#pragma once

#include <cstdint>
#include <string>

// One line of the text, without its line end. `text` is a local-heap copy with a NUL after
// `length` bytes, or NULL for an empty line. A NUL inside the line is kept in `length` (so the
// line is written back whole) but ends the line for every lookup.
struct IniLine {
  IniLine* previous;
  IniLine* next;
  char* text;
  std::uint32_t length;
};

// Frees every line of the list (text, then record) and sets `*head` to NULL.
void IniFreeLines(IniLine** head);

// A new list of the lines of `data`. A line ends at CR LF, at a lone LF or at a lone CR (files
// edited on other systems use either); the last line needs no end. Lines are kept whole however
// long they are. NULL for size 0, or when memory runs out (nothing is kept then).
IniLine* IniParseLines(const char* data, std::uint32_t size);

// A new local-heap block holding every line followed by CR LF, sized to the text (it grows with
// the list); the bytes used go to `outSize`. NULL with size 0 for an empty list, and NULL when
// memory runs out or the text would not fit 32 bits.
char* IniJoinLines(const IniLine* head, std::uint32_t* outSize);

// The first section line whose name equals `name` (ASCII letters in either case), or NULL.
IniLine* IniFindSection(IniLine* head, const char* name);

// Replaces the first line of the section that starts after `sectionLine` whose key equals `key`
// by key + "=" + value (the key spelled as given); returns it, or NULL when the section has no
// such key (or memory ran out, leaving the line as it was).
IniLine* IniReplaceKey(IniLine* sectionLine, const char* key, const char* value);

// A new line holding `text`, placed after `after`, or at the end of the list when `after` is
// NULL; `*head` is set when the list was empty. NULL when memory runs out.
IniLine* IniInsertLine(IniLine** head, IniLine* after, const char* text);

// The key's value as a number (StrToInt of the raw text after '='), or `defaultValue` when the
// section or the key is missing or the text after '=' is empty. Lines before the first section
// line belong to the section with the empty name. The first matching key line in file order
// wins, whichever of several section lines of that name it stands under.
std::int32_t IniGetInt(const IniLine* head, const char* section, const char* key,
                       std::int32_t defaultValue);

// The key's value text without its double quotes into `out` (room for maxLength + 1 bytes). `out`
// holds `defaultValue` when the key is missing, its value is empty or longer than maxLength; a
// default that does not fit either gives an empty text. Returns the length placed in `out`.
std::uint32_t IniGetString(const IniLine* head, const char* section, const char* key,
                           const char* defaultValue, char* out, std::uint32_t maxLength);

// The key's whole value text as IniGetString reads it, however long; empty when the key is
// missing or its value is empty. For saying what a value too long for its reader was.
std::string IniGetWholeString(const IniLine* head, const char* section, const char* key);

// Sets the key in the list: replaced in place in the first section line of that name; else a new
// line right under that section line; a missing section line is appended at the end first.
// 1 on success, 0 when memory ran out (the list stays whole).
std::uint32_t IniSetString(IniLine** head, const char* section, const char* key, const char* value);
