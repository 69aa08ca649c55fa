// mes: assembles a .mes scenario source into bytecode, or disassembles bytecode into a source.
//
//   mes asm SOURCE.txt OUT.mes
//   mes dis IN.mes [OUT.txt]     (standard output without OUT.txt)
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/mes/mes_assembler.h"

namespace {

bool ReadAll(const char* path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool WriteAll(const char* path, const void* data, std::size_t size) {
  const std::string temporary = std::string(path) + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) return false;
  }
  return std::rename(temporary.c_str(), path) == 0;
}

int Usage() {
  std::cerr << "usage: mes asm SOURCE OUT.mes | mes dis IN.mes [OUT]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  std::string input;
  if (!ReadAll(argv[2], &input)) {
    std::cerr << "mes: cannot read " << argv[2] << "\n";
    return 1;
  }
  if (command == "asm" && argc == 4) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!kestrel_mes::AssembleMes(input, &bytes, &error)) {
      std::cerr << argv[2] << ": " << error << "\n";
      return 1;
    }
    if (!WriteAll(argv[3], bytes.data(), bytes.size())) {
      std::cerr << "mes: cannot write " << argv[3] << "\n";
      return 1;
    }
    return 0;
  }
  if (command == "dis" && (argc == 3 || argc == 4)) {
    const std::string text =
        kestrel_mes::DisassembleMes(std::vector<std::uint8_t>(input.begin(), input.end()));
    if (argc == 3) {
      std::cout << text;
      return 0;
    }
    if (!WriteAll(argv[3], text.data(), text.size())) {
      std::cerr << "mes: cannot write " << argv[3] << "\n";
      return 1;
    }
    return 0;
  }
  return Usage();
}
