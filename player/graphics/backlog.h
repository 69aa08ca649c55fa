// The message history: the pages the reader has advanced past, newest last, at most 64. Each page
// keeps a copy of its glyph cells, the name of the voice that played with it and its cell count.
#pragma once

#include <cstdint>

struct CBacklogEntry {
  CBacklogEntry* prev;  // toward older pages
  CBacklogEntry* next;  // toward newer pages
  std::uint8_t* data;   // owned copy of the page
  char* name;           // owned copy of the voice name, or null
  std::uint32_t dataSize;
  std::uint32_t nameSize;  // bytes including the NUL; 0 without a name
  std::uint32_t extra;     // the page's cell count
};

class CBacklog {
 public:
  static constexpr std::uint32_t kDefaultLimit = 64;

  CBacklog();
  ~CBacklog();
  CBacklog(const CBacklog&) = delete;
  CBacklog& operator=(const CBacklog&) = delete;

  void Clear();

  // Adds a page at the newest end, dropping the oldest one when the limit is reached. A null or
  // empty name stores no name. Returns 0 (and keeps the history as it was, apart from the page
  // dropped for room) when memory runs out.
  int Append(const char* name, const void* data, std::uint32_t size, std::uint32_t extra);

  // The page n steps back from the newest (0 and below: the newest); null when there are not
  // that many pages. extra, when not null, receives the page's extra word.
  std::uint8_t* GetData(int n, std::uint32_t* extra) const;
  char* GetName(int n, std::uint32_t* extra) const;

  // The size of the n-th page's data (0 when there is no such page).
  std::uint32_t GetDataSize(int n) const;
  std::uint32_t GetCount() const;

 private:
  const CBacklogEntry* Find(int n) const;

  CBacklogEntry* head;  // the oldest page
  std::uint32_t limit;
};
