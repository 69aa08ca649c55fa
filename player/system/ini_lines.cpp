/*
 * Takes settings text apart into a doubly linked list of lines, answers lookups by walking that
 * list, edits it in place and joins it into one block again. Nothing is indexed: section and key
 * names are cut out of the line text anew at each comparison, so lines that no lookup matches keep
 * their text exactly. Each node comes from new and its text from the local heap, and IniFreeLines
 * releases both. An empty line has a NULL text and length 0, which code reading the text has to
 * allow for.
 */
#include "player/system/ini_lines.h"

#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "common/sjis_string.h"
#include "platform/kernel/kernel.h"

namespace {

constexpr char kLineEnd[] = "\r\n";
constexpr std::uint32_t kLineEndBytes = 2;

// A local-heap copy of `bytes` bytes with a NUL after them; NULL for no bytes or no memory.
char* CopyText(const char* bytes, std::uint32_t length) {
  if (length == 0) return nullptr;
  auto* text = static_cast<char*>(LocalAlloc(LMEM_FIXED, static_cast<SIZE_T>(length) + 1));
  if (text == nullptr) return nullptr;
  std::memcpy(text, bytes, length);
  text[length] = '\0';
  return text;
}

// A NULL text is right for an empty line and a failure for any other, so success is reported
// through ok after looking at the length.
IniLine* NewLine(const char* bytes, std::uint32_t length, bool* ok) {
  auto* line = new (std::nothrow) IniLine{nullptr, nullptr, nullptr, length};
  char* text = CopyText(bytes, length);
  *ok = line != nullptr && (length == 0 || text != nullptr);
  if (!*ok) {
    // Either allocation can fail alone, so whichever one succeeded is released here.
    if (text != nullptr) LocalFree(text);
    delete line;
    return nullptr;
  }
  line->text = text;
  return line;
}

// The bracket has to be the very first byte; a line with a blank before it does not open a
// section.
bool IsSectionLine(const IniLine* line) { return line->text != nullptr && line->text[0] == '['; }

// A name or key token: blanks dropped, quoted runs copied without their quotes. The buffer is as
// long as the source, so a token is never cut into a shorter one that could match another name.
std::string Token(const char* source, const char* delimiter) {
  std::string token(std::strlen(source) + 1, '\0');
  StrCopyToken(source, token.data(), token.size(), delimiter, 1);
  token.resize(std::strlen(token.c_str()));
  return token;
}

// The caller must have passed the line through IsSectionLine, since the text is read here without
// a NULL check.
bool SectionNameIs(const IniLine* line, const char* name) {
  return StrEqualNoCase(Token(line->text + 1, "]").c_str(), name) != 0;
}

// The text after the first '=' of a key line whose key equals `key`, else NULL.
const char* ValueIfKey(const IniLine* line, const char* key) {
  if (line->text == nullptr) return nullptr;
  // The first '=' splits the line, so "a=b=c" has the value "b=c". A line without one is never a
  // key line.
  const char* equals = std::strchr(line->text, '=');
  if (equals == nullptr) return nullptr;
  if (StrEqualNoCase(Token(line->text, "=").c_str(), key) == 0) return nullptr;
  // Points into the line's own text, so it is good only until SetText or IniFreeLines releases
  // that text.
  return equals + 1;
}

// The first key line of the section under `sectionLine` whose key equals `key`, or NULL. The
// section ends at the next line starting with '['.
IniLine* FindKeyLine(IniLine* sectionLine, const char* key) {
  for (IniLine* line = sectionLine->next; line != nullptr; line = line->next) {
    if (IsSectionLine(line)) return nullptr;
    if (ValueIfKey(line, key) != nullptr) return line;
  }
  return nullptr;
}

// The value text of the first matching key in file order, or NULL.
const char* FindValue(const IniLine* head, const char* section, const char* key) {
  bool inSection = section[0] == '\0';  // lines before the first section line
  for (const IniLine* line = head; line != nullptr; line = line->next) {
    if (IsSectionLine(line)) {
      // Set again at each section line, so a section that appears twice is searched in both
      // places, whereas FindKeyLine stops at the end of the one it was given.
      inSection = SectionNameIs(line, section);
      continue;
    }
    if (!inSection) continue;
    const char* value = ValueIfKey(line, key);
    if (value != nullptr) return value;
  }
  return nullptr;
}

std::string KeyLine(const char* key, const char* value) {
  std::string text(key);
  text.append(1, '=').append(value);
  return text;
}

bool SetText(IniLine* line, const std::string& text) {
  // Leaves room for the NUL, so that length + 1 cannot wrap in 32 bits.
  if (text.size() > std::numeric_limits<std::uint32_t>::max() - 1) return false;
  const auto length = static_cast<std::uint32_t>(text.size());
  // The copy is made before the old text is released, so the line keeps its old value when memory
  // runs out.
  char* copy = CopyText(text.data(), length);
  if (copy == nullptr && length != 0) return false;
  if (line->text != nullptr) LocalFree(line->text);
  line->text = copy;
  line->length = length;
  return true;
}

}  // namespace

void IniFreeLines(IniLine** head) {
  IniLine* line = *head;
  while (line != nullptr) {
    // Read before the delete, after which the node can no longer be asked for its successor.
    IniLine* next = line->next;
    if (line->text != nullptr) LocalFree(line->text);
    delete line;
    line = next;
  }
  *head = nullptr;
}

// Works by size and needs no NUL after the data. "a\r\n\nb" gives the lines "a", "" and "b"; a
// line end at the very end adds no empty line. NULL means either no input or no memory, which the
// caller tells apart by the size.
IniLine* IniParseLines(const char* data, std::uint32_t size) {
  IniLine* head = nullptr;
  IniLine* tail = nullptr;
  std::uint32_t position = 0;
  while (position < size) {
    std::uint32_t end = position;
    while (end < size && data[end] != '\r' && data[end] != '\n') ++end;
    bool ok = false;
    IniLine* line = NewLine(data + position, end - position, &ok);
    if (!ok) {
      // The whole list is dropped, because a partial one written back later would lose the rest of
      // the file.
      IniFreeLines(&head);
      return nullptr;
    }
    line->previous = tail;
    (tail != nullptr ? tail->next : head) = line;
    tail = line;
    position = end;
    if (position < size) {
      // CR LF is one line end; a lone CR or a lone LF is one too.
      const bool crLf = data[position] == '\r' && position + 1 < size && data[position + 1] == '\n';
      position += crLf ? 2 : 1;
    }
  }
  return head;
}

// Ends every line with CR LF, including the last one, whatever ended it in the source. The lines
// "a" and "" need 1 + 2 + 0 + 2 = 5 bytes. The block has no NUL, and the caller releases it with
// LocalFree.
char* IniJoinLines(const IniLine* head, std::uint32_t* outSize) {
  *outSize = 0;
  // Summed in 64 bits so that the limit check sees the true total before it is narrowed to 32.
  std::uint64_t total = 0;
  for (const IniLine* line = head; line != nullptr; line = line->next) {
    total += static_cast<std::uint64_t>(line->length) + kLineEndBytes;
    if (total > std::numeric_limits<std::uint32_t>::max()) return nullptr;
  }
  if (total == 0) return nullptr;
  auto* block = static_cast<char*>(LocalAlloc(LMEM_FIXED, static_cast<SIZE_T>(total)));
  if (block == nullptr) return nullptr;
  char* out = block;
  for (const IniLine* line = head; line != nullptr; line = line->next) {
    if (line->length != 0) std::memcpy(out, line->text, line->length);
    out += line->length;
    std::memcpy(out, kLineEnd, kLineEndBytes);
    out += kLineEndBytes;
  }
  *outSize = static_cast<std::uint32_t>(total);
  return block;
}

IniLine* IniFindSection(IniLine* head, const char* name) {
  for (IniLine* line = head; line != nullptr; line = line->next) {
    if (IsSectionLine(line) && SectionNameIs(line, name)) return line;
  }
  return nullptr;
}

// NULL stands both for a missing key and for no memory. IniSetString needs to tell these apart and
// therefore calls FindKeyLine and SetText itself.
IniLine* IniReplaceKey(IniLine* sectionLine, const char* key, const char* value) {
  IniLine* line = FindKeyLine(sectionLine, key);
  if (line == nullptr || !SetText(line, KeyLine(key, value))) return nullptr;
  return line;
}

IniLine* IniInsertLine(IniLine** head, IniLine* after, const char* text) {
  const std::size_t length = std::strlen(text);
  if (length > std::numeric_limits<std::uint32_t>::max() - 1) return nullptr;
  bool ok = false;
  IniLine* line = NewLine(text, static_cast<std::uint32_t>(length), &ok);
  if (!ok) return nullptr;
  // With no line given, the new one goes after the last line, or becomes the head of an empty
  // list.
  if (after == nullptr) {
    after = *head;
    while (after != nullptr && after->next != nullptr) after = after->next;
  }
  if (after == nullptr) {
    *head = line;
    return line;
  }
  line->previous = after;
  // The old successor has to be taken over before after->next is changed, or the rest of the list
  // would be lost.
  line->next = after->next;
  if (after->next != nullptr) after->next->previous = line;
  after->next = line;
  return line;
}

std::int32_t IniGetInt(const IniLine* head, const char* section, const char* key,
                       std::int32_t defaultValue) {
  // The raw text after '=' is converted, without the quote removal that the string reads do. An
  // empty first match gives the default, even if a later line has the same key.
  const char* value = FindValue(head, section, key);
  if (value == nullptr || value[0] == '\0') return defaultValue;
  std::int32_t number = 0;
  StrToInt(value, &number);
  return number;
}

std::uint32_t IniGetString(const IniLine* head, const char* section, const char* key,
                           const char* defaultValue, char* out, std::uint32_t maxLength) {
  const char* fallback = defaultValue != nullptr ? defaultValue : "";
  if (std::strlen(fallback) > maxLength) fallback = "";
  std::uint32_t length = static_cast<std::uint32_t>(std::strlen(fallback));
  // The default goes in first, so out holds a complete text on every return. With maxLength 4,
  // "abcd" replaces it and takes five bytes, while "abcde" leaves it standing instead of being
  // cut.
  std::memcpy(out, fallback, static_cast<std::size_t>(length) + 1);
  const std::string value = IniGetWholeString(head, section, key);
  if (value.empty() || value.size() > maxLength) return length;
  std::memcpy(out, value.c_str(), value.size() + 1);
  return static_cast<std::uint32_t>(value.size());
}

std::string IniGetWholeString(const IniLine* head, const char* section, const char* key) {
  const char* raw = FindValue(head, section, key);
  if (raw == nullptr) return {};
  // The value keeps its blanks and loses its quotes.
  std::string value(std::strlen(raw) + 1, '\0');
  StrCopyToken(raw, value.data(), value.size(), "", 0);
  value.resize(std::strlen(value.c_str()));
  return value;
}

// A new section goes to the end of the list, a new key directly under its section line. Setting
// z=3 in "[A]", "x=1" gives "[A]", "z=3", "x=1". As reads take the first match, the new key also
// wins over one in a later section of the same name.
std::uint32_t IniSetString(IniLine** head, const char* section, const char* key,
                           const char* value) {
  IniLine* sectionLine = IniFindSection(*head, section);
  if (sectionLine == nullptr) {
    std::string text(1, '[');
    text.append(section).push_back(']');
    sectionLine = IniInsertLine(head, nullptr, text.c_str());
    if (sectionLine == nullptr) return 0;
  }
  const std::string text = KeyLine(key, value);
  IniLine* line = FindKeyLine(sectionLine, key);
  if (line != nullptr) return SetText(line, text) ? 1 : 0;
  // If this fails after the section was added, the bare section line stays in the list.
  return IniInsertLine(head, sectionLine, text.c_str()) != nullptr ? 1 : 0;
}
