/*
 * Keeps name lists and per-script message bits in a fixed pool, with a hash table over the names
 * and another over the scripts. A name is first cut to entry size, then looked up; the lookup
 * yields either the entry's index or the free slot where a new entry is to be registered. Entries
 * are also chained by index in the order they were added. Nothing here removes a single entry:
 * Clear empties everything at once, which is why a lookup may stop at the first free slot.
 */
#include "player/game/read_lists.h"

#include <cstring>

#include "common/sjis_string.h"
#include "player/game/game.h"

namespace {

// Hashes a name the way StrEqualNoCase compares it: ASCII letters in either case, double-byte
// characters as they are, so two names it calls equal always hash alike.
std::uint32_t FoldedHash(std::uint32_t seed, const char* text) {
  std::uint32_t hash = 2166136261u ^ seed;
  auto mix = [&hash](unsigned char byte) { hash = (hash ^ byte) * 16777619u; };
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    // The second byte can fall in the ASCII letter range, so it is mixed unfolded: 83 41 and 83 61
    // are different characters and must not be folded together.
    if (IsSjisLeadByte(*p) != 0) {
      mix(p[0]);
      // A lead byte with nothing after it ends the name here; stepping by two would jump over the
      // terminator.
      if (p[1] == 0) break;
      mix(p[1]);
      p += 2;
    } else {
      mix(*p >= 'A' && *p <= 'Z' ? static_cast<unsigned char>(*p - 'A' + 'a') : *p);
      ++p;
    }
  }
  return hash;
}

// A name cut to fit an entry, always terminated.
void CopyName(char* destination, const char* source) {
  std::size_t length = 0;
  while (length < kReadListNameSize - 1 && source[length] != '\0') ++length;
  // Never keep half of a double-byte character at the cut.
  if (source[length] != '\0') {
    // Walks from the start, since a second byte can look like a lead byte. With three double-byte
    // characters cut at 5, i goes 0, 2, 4; 4 + 2 passes 5, so 4 bytes stay.
    std::size_t i = 0;
    while (i < length) {
      const std::size_t step = IsSjisLeadByte(static_cast<unsigned char>(source[i])) != 0 ? 2 : 1;
      if (i + step > length) break;
      i += step;
    }
    length = i;
  }
  std::memcpy(destination, source, length);
  // Callers copy the whole key array into an entry, so the tail must be zeroed too.
  std::memset(destination + length, 0, kReadListNameSize - length);
}

}  // namespace

CReadLists::CReadLists()
    : pool_(new ReadListPool),
      nameIndex_(new std::uint16_t[kNameIndexSize]),
      flagsIndex_(new std::uint16_t[kFlagsIndexSize]) {
  Clear();
}

CReadLists::~CReadLists() {
  delete pool_;
  delete[] nameIndex_;
  delete[] flagsIndex_;
}

// Old entries stay in the pool but become unreachable; a new one overwrites its place before a
// slot refers to it.
void CReadLists::Clear() {
  pool_->nameCount = 0;
  pool_->flagsCount = 0;
  for (std::uint32_t list = 0; list < kNameListCount; ++list) {
    head_[list] = tail_[list] = kNoEntry;
    length_[list] = 0;
  }
  flagsHead_ = flagsTail_ = kNoEntry;
  std::memset(nameIndex_, 0, sizeof(std::uint16_t) * kNameIndexSize);
  std::memset(flagsIndex_, 0, sizeof(std::uint16_t) * kFlagsIndexSize);
}

// Expects a name already cut by CopyName. The table size must be a power of two for the mask to
// wrap, and one slot must stay zero or the search for an absent name would not end.
std::uint32_t CReadLists::FindName(std::uint32_t list, const char* name,
                                   std::uint32_t* slot) const {
  std::uint32_t at = FoldedHash(list, name) & (kNameIndexSize - 1);
  while (nameIndex_[at] != 0) {
    const std::uint32_t index = nameIndex_[at] - 1u;
    // The lists share one table, so the same name may be present once for each list.
    if (entryList_[index] == list && StrEqualNoCase(pool_->names[index].name, name) != 0) {
      *slot = at;
      return index;
    }
    at = (at + 1) & (kNameIndexSize - 1);
  }
  *slot = at;
  return kNoEntry;
}

std::uint32_t CReadLists::FindFlags(const char* script, std::uint32_t* slot) const {
  std::uint32_t at = FoldedHash(kNameListCount, script) & (kFlagsIndexSize - 1);
  while (flagsIndex_[at] != 0) {
    const std::uint32_t index = flagsIndex_[at] - 1u;
    if (StrEqualNoCase(pool_->flags[index].scriptName, script) != 0) {
      *slot = at;
      return index;
    }
    at = (at + 1) & (kFlagsIndexSize - 1);
  }
  *slot = at;
  return kNoEntry;
}

// Returns 1 only for a newly added name. Names that differ only beyond the cut count as
// duplicates.
std::uint32_t CReadLists::AddName(std::uint32_t list, const char* name) {
  if (list >= kNameListCount || name == nullptr || name[0] == '\0') return 0;
  char key[kReadListNameSize];
  CopyName(key, name);
  std::uint32_t slot = 0;
  if (FindName(list, key, &slot) != kNoEntry) return 0;
  if (pool_->nameCount >= kNameEntryCount) return 0;
  const std::uint32_t index = pool_->nameCount++;
  CNameListEntry& entry = pool_->names[index];
  entry.next = kNoEntry;
  std::memcpy(entry.name, key, sizeof entry.name);
  entryList_[index] = static_cast<std::uint8_t>(list);
  // Stored one higher because zero marks a free slot: entry 0 is kept as 1.
  nameIndex_[slot] = static_cast<std::uint16_t>(index + 1);
  if (tail_[list] == kNoEntry) {
    head_[list] = index;
  } else {
    pool_->names[tail_[list]].next = index;
  }
  tail_[list] = index;
  ++length_[list];
  return 1;
}

std::uint32_t CReadLists::IsNameListed(std::uint32_t list, const char* name) const {
  if (list >= kNameListCount || name == nullptr) return 0;
  char key[kReadListNameSize];
  CopyName(key, name);
  std::uint32_t slot = 0;
  return FindName(list, key, &slot) != kNoEntry ? 1 : 0;
}

// The returned record lies in the pool, so Clear makes it available for reuse. A null script
// shares the record of the empty name.
CReadFlags* CReadLists::MarkMessageRead(const char* script, std::uint32_t number) {
  if (number >= kReadMessageLimit) return nullptr;
  char key[kReadListNameSize];
  CopyName(key, script != nullptr ? script : "");
  std::uint32_t slot = 0;
  std::uint32_t index = FindFlags(key, &slot);
  if (index == kNoEntry) {
    // Checked only for a new script, so a full pool still takes marks for scripts it already
    // holds.
    if (pool_->flagsCount >= kReadFlagsCount) return nullptr;
    index = pool_->flagsCount++;
    CReadFlags& created = pool_->flags[index];
    created.next = kNoEntry;
    std::memcpy(created.scriptName, key, sizeof created.scriptName);
    std::memset(created.bits, 0, sizeof created.bits);
    flagsIndex_[slot] = static_cast<std::uint16_t>(index + 1);
    if (flagsTail_ == kNoEntry) {
      flagsHead_ = index;
    } else {
      pool_->flags[flagsTail_].next = index;
    }
    flagsTail_ = index;
  }
  CReadFlags& record = pool_->flags[index];
  // Message 13 sets bit 5 of byte 1; marking it again changes nothing.
  record.bits[number / 8] |= static_cast<std::uint8_t>(1u << (number % 8));
  return &record;
}

std::uint32_t CReadLists::IsMessageRead(const char* script, std::uint32_t number) const {
  if (number >= kReadMessageLimit) return 0;
  char key[kReadListNameSize];
  CopyName(key, script != nullptr ? script : "");
  std::uint32_t slot = 0;
  const std::uint32_t index = FindFlags(key, &slot);
  // Asking creates no record: an unknown script simply has nothing read.
  if (index == kNoEntry) return 0;
  return (pool_->flags[index].bits[number / 8] >> (number % 8)) & 1u;
}

// The game's entries into the lists.

std::uint32_t CGame::AddNameToList(std::uint32_t list, const char* name) {
  return readLists->AddName(list, name);
}

std::uint32_t CGame::IsNameInList(std::uint32_t list, const char* name) const {
  return readLists->IsNameListed(list, name);
}

CReadFlags* CGame::MarkMessageRead(const char* script, std::uint32_t number) {
  return readLists->MarkMessageRead(script, number);
}

std::uint32_t CGame::IsMessageRead(const char* script, std::uint32_t number) const {
  return readLists->IsMessageRead(script, number);
}
