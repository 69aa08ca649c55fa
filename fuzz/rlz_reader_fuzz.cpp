// Fuzz target of the RLZ archive reader: the input is an archive file; members are asked for by
// the names its own index holds and by a name it does not hold.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/kernel/heap.h"
#include "player/system/archive_reader.h"

namespace {

// A folder of its own: resolving a path looks at every name in its folder.
const std::string& ArchivePath() {
  static const std::string path = [] {
    const std::string folder = "/tmp/kestrel_rlz_fuzz_" + std::to_string(::getpid());
    ::mkdir(folder.c_str(), 0700);
    return folder + "/archive.mlz";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = ArchivePath();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  // A fresh reader each time: a cached index must never outlive the file it came from.
  CArchiveReader reader;
  char name[kRlzNameSize + 1] = {};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t at = kRlzHeaderSize + kRlzEntrySize * i;
    if (at + kRlzNameSize > size) break;
    for (std::size_t k = 0; k < kRlzNameSize; ++k) name[k] = static_cast<char>(data[at + k]);
    std::uint32_t outSize = 0;
    std::uint8_t* block = reader.Load(path.c_str(), name, &outSize);
    if (block != nullptr) {
      volatile std::uint8_t sink = block[outSize ? outSize - 1 : 0];
      (void)sink;
      LocalFree(block);
    }
    std::uint8_t buffer[256];
    int used = 0;
    block = reader.LoadInto(path.c_str(), name, &outSize, buffer, sizeof buffer, &used);
    if (block != nullptr && !used) LocalFree(block);
  }
  std::uint8_t* none = reader.Load(path.c_str(), "AdvData\\none.rbp", nullptr);
  LocalFree(none);
  return 0;
}
