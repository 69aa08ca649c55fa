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
  static std::vector<std::uint8_t> file;
  if (size >= 4 && std::memcmp(data, kSystemDataMagic, 4) == 0) {
    file.assign(data, data + size);
  } else {
    file.assign(kSystemDataListsOffset, 0);
    std::memcpy(file.data(), kSystemDataMagic, 4);
    file.insert(file.end(), data, data + size);
  }
  ParseSystemData(file.data(), static_cast<std::uint32_t>(file.size()), globals.data(), &lists);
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
