// The message history as a doubly linked list of local-heap blocks, oldest first.
#include "player/graphics/backlog.h"

#include <cstring>

#include "platform/ce/coredll.h"

namespace {

void FreeEntry(CBacklogEntry* entry) {
  if (entry->data) LocalFree(entry->data);
  if (entry->name) LocalFree(entry->name);
  LocalFree(entry);
}

}  // namespace

CBacklog::CBacklog() : head(nullptr), limit(kDefaultLimit) {}

CBacklog::~CBacklog() { Clear(); }

void CBacklog::Clear() {
  CBacklogEntry* entry = head;
  while (entry) {
    CBacklogEntry* next = entry->next;
    FreeEntry(entry);
    entry = next;
  }
  head = nullptr;
}

std::uint32_t CBacklog::GetCount() const {
  std::uint32_t count = 0;
  for (const CBacklogEntry* entry = head; entry; entry = entry->next) ++count;
  return count;
}

int CBacklog::Append(const char* name, const void* data, std::uint32_t size, std::uint32_t extra) {
  if (size > 0 && !data) return 0;
  // Make room first: the oldest page goes once the limit is reached.
  if (head && GetCount() >= limit) {
    CBacklogEntry* oldest = head;
    head = oldest->next;
    if (head) head->prev = nullptr;
    FreeEntry(oldest);
  }
  auto* entry = static_cast<CBacklogEntry*>(LocalAlloc(LPTR, sizeof(CBacklogEntry)));
  if (!entry) return 0;
  // A page whose copy cannot be made is not kept at all: a page without its cells would draw
  // as an empty page.
  entry->data = static_cast<std::uint8_t*>(LocalAlloc(LMEM_FIXED, size));
  if (!entry->data) {
    FreeEntry(entry);
    return 0;
  }
  if (size > 0) std::memcpy(entry->data, data, size);
  entry->dataSize = size;
  if (name && name[0] != '\0') {
    std::size_t nameBytes = std::strlen(name) + 1;
    entry->name = static_cast<char*>(LocalAlloc(LMEM_FIXED, nameBytes));
    if (!entry->name) {
      FreeEntry(entry);
      return 0;
    }
    std::memcpy(entry->name, name, nameBytes);
    entry->nameSize = static_cast<std::uint32_t>(nameBytes);
  }
  entry->extra = extra;
  if (!head) {
    head = entry;
  } else {
    CBacklogEntry* newest = head;
    while (newest->next) newest = newest->next;
    newest->next = entry;
    entry->prev = newest;
  }
  return 1;
}

const CBacklogEntry* CBacklog::Find(int n) const {
  if (!head) return nullptr;
  const CBacklogEntry* entry = head;
  while (entry->next) entry = entry->next;
  // n steps back from the newest; 0 and below mean the newest itself.
  for (int step = 0; step < n; ++step) {
    entry = entry->prev;
    if (!entry) return nullptr;
  }
  return entry;
}

std::uint8_t* CBacklog::GetData(int n, std::uint32_t* extra) const {
  const CBacklogEntry* entry = Find(n);
  if (!entry) return nullptr;
  if (extra) *extra = entry->extra;
  return entry->data;
}

char* CBacklog::GetName(int n, std::uint32_t* extra) const {
  const CBacklogEntry* entry = Find(n);
  if (!entry) return nullptr;
  if (extra) *extra = entry->extra;
  return entry->name;
}

std::uint32_t CBacklog::GetDataSize(int n) const {
  const CBacklogEntry* entry = Find(n);
  return entry ? entry->dataSize : 0;
}
