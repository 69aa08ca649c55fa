// LzssDecode against libdeflate on the same output: the LZSS streams of the sample data set's
// archive (the packed scripts and the characters' alpha planes inside the stored pictures), the
// unpacked bytes of each deflated by libdeflate at level 6 and inflated again.
//
// Instruction counts (stable on a loaded machine) come from callgrind over one pass of a group:
//   KESTREL_BENCH_DECODER=lzss KESTREL_BENCH_DATA=script \
//     valgrind --tool=callgrind --toggle-collect='*DecodePass*' build/bench/lzss_libdeflate_bench
// with KESTREL_BENCH_DECODER=deflate for libdeflate and KESTREL_BENCH_DATA=alpha for the planes.
// Building the archive is slow under valgrind: KESTREL_BENCH_ARCHIVE=<file> reads that archive
// instead, and the bench writes it there first when it does not exist.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "converter/picture_conversion.h"
#include "converter/rlz_writer.h"
#include "player/graphics/rbp_loader.h"
#include "player/system/archive_reader.h"
#include "player/system/lzss.h"
#include "tools/sample_scenario.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct Stream {
  Bytes lzss;     // as stored in the data set
  Bytes deflate;  // the same output deflated
  std::uint32_t size = 0;
};

struct Group {
  std::vector<Stream> streams;
  std::uint64_t bytes = 0;
};

struct DataSet {
  Group script;  // the scripts, packed members of the archive
  Group alpha;   // alpha planes of the stored pictures
  bool ok = false;
};

// The sample game's scenario files as the converter lays them in grpack_v.mlz: pictures
// converted to RBP and stored, everything else packed.
bool WriteArchive(const fs::path& path) {
  std::vector<kestrel_tools::SampleFile> files;
  std::string error;
  if (!kestrel_tools::SampleScenarioFiles(&files, &error)) return false;
  CRlzWriter archive;
  const std::string name = path.string();
  const std::u16string wide(name.begin(), name.end());
  if (!archive.Create(wide.c_str(), static_cast<DWORD>(files.size()))) return false;
  for (const auto& file : files) {
    const Bytes bytes = file.make();
    std::string member = file.path;
    for (char& c : member) {
      if (c == '/') c = '\\';
    }
    const std::string extension = member.size() < 4 ? "" : member.substr(member.size() - 4);
    if (extension == ".crx" || extension == ".CRX") {
      const std::string leaf = member.substr(member.rfind('\\') + 1);
      const auto rbp = ConvertCrxPicture(bytes.data(), static_cast<DWORD>(bytes.size()),
                                         leaf.c_str(), 80, 1);
      member = member.substr(0, member.size() - 4) + ".rbp";
      if (!archive.AddStored(member.c_str(), rbp.data(), rbp.size())) return false;
    } else if (!archive.AddPacked(member.c_str(), bytes.data(), bytes.size())) {
      return false;
    }
  }
  return archive.Finish();
}

bool AddStream(Group* group, const std::uint8_t* packed, std::uint32_t packedSize,
               std::uint32_t size, libdeflate_compressor* compressor) {
  Stream s;
  s.lzss.assign(packed, packed + packedSize);
  s.size = size;
  Bytes raw(size);
  if (LzssDecode(raw.data(), packed, size, packedSize) != size) return false;
  s.deflate.resize(libdeflate_deflate_compress_bound(compressor, size));
  s.deflate.resize(
      libdeflate_deflate_compress(compressor, raw.data(), size, s.deflate.data(), s.deflate.size()));
  if (s.deflate.empty() && size != 0) return false;
  group->bytes += size;
  group->streams.push_back(std::move(s));
  return true;
}

// Reads the archive back through its index.
bool ReadArchive(const fs::path& path, DataSet* set) {
  std::ifstream in(path, std::ios::binary);
  const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  RlzHeader header;
  if (file.size() < kRlzHeaderSize || !RlzParseHeader(file.data(), &header)) return false;
  const std::uint64_t indexEnd = kRlzHeaderSize + std::uint64_t{header.entryCount} * kRlzEntrySize;
  if (indexEnd > file.size()) return false;
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
  bool ok = compressor != nullptr;
  for (std::uint32_t i = 0; ok && i < header.entryCount; ++i) {
    RlzEntry entry;
    RlzParseEntry(file.data() + kRlzHeaderSize + std::size_t{i} * kRlzEntrySize, &entry);
    const std::uint64_t offset = indexEnd + entry.dataOffset;
    if (offset + entry.storedSize > file.size()) return false;
    const std::uint8_t* member = file.data() + offset;
    if (entry.method == kRlzLzss) {
      // The scripts; the sample's raw music and voice blocks are the converter's to encode.
      const std::string name(entry.name, strnlen(entry.name, kRlzNameSize));
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".mes") == 0) {
        ok = AddStream(&set->script, member, entry.storedSize, entry.unpackedSize, compressor);
      }
      continue;
    }
    RbpHeader rbp;
    if (!RbpParseHeader(member, entry.storedSize, &rbp) || rbp.type != kRbpJbpAlpha) continue;
    const std::uint64_t alphaAt = std::uint64_t{rbp.dataOffset} + rbp.colourSize;
    if (alphaAt + rbp.alphaSize > entry.storedSize) return false;
    ok = AddStream(&set->alpha, member + alphaAt, rbp.alphaSize, rbp.width * rbp.height,
                   compressor);
  }
  libdeflate_free_compressor(compressor);
  return ok && !set->script.streams.empty() && !set->alpha.streams.empty();
}

const DataSet& Data() {
  static const DataSet set = [] {
    DataSet s;
    if (const char* kept = std::getenv("KESTREL_BENCH_ARCHIVE")) {
      const fs::path path = kept;
      s.ok = (fs::exists(path) || WriteArchive(path)) && ReadArchive(path, &s);
      return s;
    }
    const fs::path path =
        fs::temp_directory_path() / ("kestrel-lzss-bench-" + std::to_string(getpid()) + ".mlz");
    s.ok = WriteArchive(path) && ReadArchive(path, &s);
    fs::remove(path);
    return s;
  }();
  return set;
}

// One pass over a group; false when a stream does not come out whole.
__attribute__((noinline)) bool DecodePass(const Group& group, bool deflate,
                                          libdeflate_decompressor* inflater, Bytes* out) {
  for (const Stream& s : group.streams) {
    if (deflate) {
      std::size_t actual = 0;
      if (libdeflate_deflate_decompress(inflater, s.deflate.data(), s.deflate.size(), out->data(),
                                        s.size, &actual) != LIBDEFLATE_SUCCESS ||
          actual != s.size) {
        return false;
      }
    } else if (LzssDecode(out->data(), s.lzss.data(), s.size,
                          static_cast<std::uint32_t>(s.lzss.size())) != s.size) {
      return false;
    }
  }
  return true;
}

std::size_t Largest(const Group& group) {
  std::size_t largest = 0;
  for (const Stream& s : group.streams) largest = std::max<std::size_t>(largest, s.size);
  return largest;
}

void Run(benchmark::State& state, bool deflate) {
  const DataSet& set = Data();
  if (!set.ok) {
    state.SkipWithError("the sample data set could not be built");
    return;
  }
  const Group& group = state.range(0) == 0 ? set.script : set.alpha;
  Bytes out(Largest(group));
  libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
  for (auto _ : state) {
    if (!DecodePass(group, deflate, inflater, &out)) state.SkipWithError("stream did not decode");
    benchmark::DoNotOptimize(out.data());
  }
  libdeflate_free_decompressor(inflater);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(group.bytes));
  state.counters["streams"] = static_cast<double>(group.streams.size());
}

void BM_LzssDecode(benchmark::State& state) { Run(state, false); }
void BM_LibdeflateDecompress(benchmark::State& state) { Run(state, true); }
BENCHMARK(BM_LzssDecode)->Arg(0)->Arg(1)->ArgName("alpha");
BENCHMARK(BM_LibdeflateDecompress)->Arg(0)->Arg(1)->ArgName("alpha");

}  // namespace

int main(int argc, char** argv) {
  if (const char* decoder = std::getenv("KESTREL_BENCH_DECODER")) {
    const DataSet& set = Data();
    if (!set.ok) return 1;
    const char* data = std::getenv("KESTREL_BENCH_DATA");
    const Group& group = data != nullptr && std::string(data) == "alpha" ? set.alpha : set.script;
    Bytes out(Largest(group));
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    const bool ok = DecodePass(group, std::string(decoder) == "deflate", inflater, &out);
    libdeflate_free_decompressor(inflater);
    std::printf("%zu streams, %llu bytes\n", group.streams.size(),
                static_cast<unsigned long long>(group.bytes));
    return ok ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
