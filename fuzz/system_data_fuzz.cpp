// Fuzz target of the system.dat reader. An input that starts with "QSS0" is a whole system.dat
// file; any other input is the lists part, put behind the magic and a block of zero variables, so
// that the mutations go to the counts, totals and names rather than to 105 KB of variables.
// Whatever part is restored must build back into a file the reader takes whole.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/kernel/heap.h"
#include "player/game/read_lists.h"
#include "player/game/system_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x7FFFFFFF) return 0;
  static CReadLists lists;
  static std::vector<std::int16_t> globals(kGlobalVariableCount);
  // The magic and the zero variables are made once: the reader never writes to its input.
  static std::vector<std::uint8_t> listsOnly = [] {
    std::vector<std::uint8_t> head(kSystemDataListsOffset, 0);
    std::memcpy(head.data(), kSystemDataMagic, 4);
    return head;
  }();
  const std::uint8_t* file = data;
  std::uint32_t fileSize = static_cast<std::uint32_t>(size);
  if (size < 4 || std::memcmp(data, kSystemDataMagic, 4) != 0) {
    listsOnly.resize(kSystemDataListsOffset);
    listsOnly.insert(listsOnly.end(), data, data + size);
    file = listsOnly.data();
    fileSize = static_cast<std::uint32_t>(listsOnly.size());
  }
  ParseSystemData(file, fileSize, globals.data(), &lists);
  std::uint32_t built = 0;
  std::uint8_t* rebuilt = BuildSystemData(globals.data(), lists, &built);
  if (rebuilt == nullptr) return 0;
  if (built > SystemDataMaxSize()) __builtin_trap();
  static CReadLists again;
  static std::vector<std::int16_t> againGlobals(kGlobalVariableCount);
  if (ParseSystemData(rebuilt, built, againGlobals.data(), &again) != SystemDataFailure::kNone) {
    __builtin_trap();
  }
  LocalFree(rebuilt);
  return 0;
}
