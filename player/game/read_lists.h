// What the reader has seen, kept across games: the unlocked event pictures, the scripts already
// read and, per script, which of its messages were read. Everything lives in one pool sized at
// construction; entries link to each other by index (never by pointer), so the pool can be
// cleared or refilled from system.dat without leaving anything dangling. Nothing is ever removed.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kReadListNameSize = 64;
inline constexpr std::uint32_t kNameEntryCount = 4096;   // shared by both name lists
inline constexpr std::uint32_t kReadFlagsCount = 1024;   // scripts with read messages
inline constexpr std::uint32_t kReadMessageLimit = 512;  // message numbers 0-511
inline constexpr std::uint32_t kReadFlagsBytes = kReadMessageLimit / 8;
// The name lists.
inline constexpr std::uint32_t kListUnlockedPictures = 0;
inline constexpr std::uint32_t kListReadScripts = 1;
inline constexpr std::uint32_t kNameListCount = 2;
// The end of a chain of `next` links.
inline constexpr std::uint32_t kNoEntry = 0xFFFFFFFFu;

struct CNameListEntry {
  std::uint32_t next;  // index of the next entry of the same list, or kNoEntry
  char name[kReadListNameSize];
};
static_assert(sizeof(CNameListEntry) == 68);

struct CReadFlags {
  std::uint32_t next;  // index of the next record, or kNoEntry
  char scriptName[kReadListNameSize];
  std::uint8_t bits[kReadFlagsBytes];  // bit n % 8 of byte n / 8: message n was read
};
static_assert(sizeof(CReadFlags) == 132);

// The pool: the counts and both tables in one block, as the game allocates it once.
struct ReadListPool {
  std::uint32_t nameCount;
  CNameListEntry names[kNameEntryCount];
  std::uint32_t flagsCount;
  CReadFlags flags[kReadFlagsCount];
};
static_assert(sizeof(ReadListPool) == 413704);

class CReadLists {
 public:
  CReadLists();
  ~CReadLists();
  CReadLists(const CReadLists&) = delete;
  CReadLists& operator=(const CReadLists&) = delete;

  // Empties every list (the pool counts back to 0).
  void Clear();

  // Appends `name` (cut to 63 bytes) to list 0 or 1. 1 when added; 0 when it is listed already
  // (ASCII case ignored), the list number is unknown, the name is empty or the pool is full.
  std::uint32_t AddName(std::uint32_t list, const char* name);
  std::uint32_t IsNameListed(std::uint32_t list, const char* name) const;

  // Sets bit `number` of the script's record, creating the record when needed. The record, or
  // nullptr when `number` is 512 or more or a new record would be needed and all 1024 exist.
  CReadFlags* MarkMessageRead(const char* script, std::uint32_t number);
  // 1 when number < 512 and the script's bit `number` is set.
  std::uint32_t IsMessageRead(const char* script, std::uint32_t number) const;

  // Walking the lists in the order they were recorded (for system.dat).
  std::uint32_t FirstName(std::uint32_t list) const {
    return list < kNameListCount ? head_[list] : kNoEntry;
  }
  const CNameListEntry& Name(std::uint32_t index) const { return pool_->names[index]; }
  std::uint32_t FirstFlags() const { return flagsHead_; }
  const CReadFlags& Flags(std::uint32_t index) const { return pool_->flags[index]; }
  std::uint32_t NameCount() const { return pool_->nameCount; }
  std::uint32_t FlagsCount() const { return pool_->flagsCount; }
  std::uint32_t ListLength(std::uint32_t list) const {
    return list < kNameListCount ? length_[list] : 0;
  }

 private:
  // Open-addressed indexes over the pool (slot value: entry index + 1, 0 = empty), so that
  // refilling a full pool from system.dat at start-up does not compare every pair of names.
  static constexpr std::uint32_t kNameIndexSize = 2 * kNameEntryCount;
  static constexpr std::uint32_t kFlagsIndexSize = 2 * kReadFlagsCount;
  std::uint32_t FindName(std::uint32_t list, const char* name, std::uint32_t* slot) const;
  std::uint32_t FindFlags(const char* script, std::uint32_t* slot) const;

  ReadListPool* pool_;
  std::uint32_t head_[kNameListCount];
  std::uint32_t tail_[kNameListCount];
  std::uint32_t length_[kNameListCount];
  std::uint32_t flagsHead_;
  std::uint32_t flagsTail_;
  std::uint16_t* nameIndex_;
  std::uint16_t* flagsIndex_;
  std::uint8_t entryList_[kNameEntryCount];  // which list each name entry belongs to
};
