// mes: assembles a .mes scenario source into bytecode, or disassembles bytecode into a source.
//
//   mes asm SOURCE.txt OUT.mes
//   mes dis IN.mes [OUT.txt]     (standard output without OUT.txt)
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "tools/file_bytes.h"
#include "tools/mes/mes_assembler.h"

namespace {

bool ReadAll(const char* path, std::string* out) {
  std::vector<std::uint8_t> bytes;
  std::string cause;
  if (!kestrel_tools::ReadFileBytes(path, &bytes, &cause)) {
    std::cerr << "mes: cannot read " << path << ": " << cause << "\n";
    return false;
  }
  out->assign(bytes.begin(), bytes.end());
  return true;
}

// Writes the file as every authoring tool does; false after naming the cause.
bool WriteAll(const char* path, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::string cause;
  if (kestrel_tools::WriteFileBytes(path, std::vector<std::uint8_t>(bytes, bytes + size), &cause)) {
    return true;
  }
  std::cerr << "mes: cannot write " << path << ": " << cause << "\n";
  return false;
}

int Usage() {
  std::cerr << "usage: mes asm SOURCE OUT.mes | mes dis IN.mes [OUT]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  kestrel_tools::LetWritesFailPastTheFileSizeLimit();
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  std::string input;
  if (!ReadAll(argv[2], &input)) return 1;
  if (command == "asm" && argc == 4) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!kestrel_mes::AssembleMes(input, &bytes, &error)) {
      std::cerr << argv[2] << ": " << error << "\n";
      return 1;
    }
    if (!WriteAll(argv[3], bytes.data(), bytes.size())) return 1;
    return 0;
  }
  if (command == "dis" && (argc == 3 || argc == 4)) {
    const std::string text =
        kestrel_mes::DisassembleMes(std::vector<std::uint8_t>(input.begin(), input.end()));
    if (argc == 3) {
      std::cout << text;
      return 0;
    }
    if (!WriteAll(argv[3], text.data(), text.size())) return 1;
    return 0;
  }
  return Usage();
}
