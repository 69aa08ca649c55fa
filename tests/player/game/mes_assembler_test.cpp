// The .mes assembler and disassembler: operand encodings, errors with their line, and the round
// trip of every script (the sample game's and random bytes) through the disassembler.
#include "tools/mes/mes_assembler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "player/game/script_opcodes.h"
#include "tools/sample_scenario.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using kestrel_mes::AssembleMes;
using kestrel_mes::DisassembleMes;

// A failed assembly is recorded without ending the test, so the caller still goes on with whatever
// bytes were written.
Bytes Assemble(const std::string& source) {
  Bytes out;
  std::string error;
  EXPECT_TRUE(AssembleMes(source, &out, &error)) << error;
  return out;
}

// Most numbers are stored low byte first, so -3 becomes 0xFD 0xFF, but endif carries its 3 in the
// second operand byte where if has it in the first. The speaker's ミ is 0x83 0x7E in Shift-JIS and
// is stored as 0x63 0x5E.
TEST(MesAssembler, EncodesEveryOperandShape) {
  struct Case {
    const char* source;
    Bytes code;  // after the header
  } cases[] = {
      {"end", {0}},
      {"nop_59 7", {59, 7}},
      {"bgm 0x0205", {5, 0x05, 0x02}},
      {"wait -1", {18, 0xFF, 0xFF}},
      {"if 3", {2, 3, 0}},
      {"endif 3", {30, 0, 3}},
      {"weather 1 4", {38, 1, 4}},
      {"calc 1 2 -3 17", {92, 1, 0, 2, 0, 0xFD, 0xFF, 17, 0}},
      {"goto start", {58, 's', 't', 'a', 'r', 't', 0}},
      {"event_picture \"bg\\\\room\"", {48, 'b', 'g', '\\', 'r', 'o', 'o', 'm', 0}},
      {"character 2 hxe_a", {43, 2, 'h', 'x', 'e', '_', 'a', 0}},
      {"jump_script day01", {46, 0, 'd', 'a', 'y', '0', '1', 0}},
      {"speaker protagonist", {75, 4, 0, 0}},
      // Texts are stored 0x20 lower; a line break (10) is stored as 0xEA.
      {"message \"AB\\n\"", {76, 0x21, 0x22, 0xEA, 0}},
      {"speaker \"ミ\"", {75, 0x83 - 0x20, 0x7E - 0x20, 0}},
      {"choice_text \"\\x41\"", {77, 0x21, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    // Without a header directive the code follows a 32-bit count of zero.
    Bytes expected = {0, 0, 0, 0};
    expected.insert(expected.end(), c.code.begin(), c.code.end());
    EXPECT_EQ(Assemble(c.source), expected);
  }
  // The header is the count 2, then 7 and 8 as 32-bit values; the last 0 is the end opcode.
  EXPECT_EQ(Assemble(".header 7 8\nend"), (Bytes{2, 0, 0, 0, 7, 0, 0, 0, 8, 0, 0, 0, 0}));
  EXPECT_EQ(Assemble(".noheader\n.bytes 1 0xFF"), (Bytes{1, 0xFF}));
}

// Two refusals follow from texts being stored 0x20 lower: a half-width space would become 0, which
// ends the string, and $ (0x24) would become 4, the byte that stands for the protagonist.
TEST(MesAssembler, RefusesBadSourcesWithTheirLine) {
  struct Case {
    const char* source;
    const char* error;
  } cases[] = {
      {"end\nfrobnicate", "line 2: unknown mnemonic"},
      {"message \"a b\"", "half-width space"},
      {"nop_59 256", "out of range"},
      {"goto \"open", "closing quote"},
      {"end 1", "too many operands"},
      {"message", "a name was expected"},
      {"speaker \"$x\"", "marker byte"},
      {"calc x", "a number was expected"},
  };
  for (const auto& c : cases) {
    Bytes out;
    std::string error;
    EXPECT_FALSE(AssembleMes(c.source, &out, &error)) << c.source;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.source << ": " << error;
  }
}

TEST(MesAssembler, SampleScriptsRoundTripThroughTheDisassembler) {
  int scripts = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(kestrel_tools::SampleScenarioSourceFolder())) {
    if (entry.path().extension() != ".mes") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string source((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    const Bytes bytes = Assemble(source);
    // Bytes are compared rather than text, as the disassembly need not be spelled like the source.
    EXPECT_EQ(Assemble(DisassembleMes(bytes)), bytes) << entry.path();
    ++scripts;
  }
  // Keeps the test from passing on a folder where no script was found.
  EXPECT_GE(scripts, 2);
}

TEST(MesAssembler, AnyBytesRoundTripThroughTheDisassembler) {
  // The fixed seed makes a failing round repeat on the next run.
  std::mt19937 random(20261217);
  for (int round = 0; round < 300; ++round) {
    Bytes bytes;
    // Every third round has no prepared header, so its first random bytes are read as the count,
    // and may be fewer than four.
    if (round % 3 != 0) bytes = {static_cast<std::uint8_t>(round % 5), 0, 0, 0};
    if (round % 5 == 0) bytes = {0xFF, 0xFF, 0xFF, 0x7F};  // a count beyond the file
    const int length = static_cast<int>(random() % 200);
    for (int i = 0; i < length; ++i) {
      // Mostly real opcodes and plain bytes, so that instructions and strings occur.
      const std::uint32_t r = random();
      // The low two bits pick the kind and the bits from 8 up give the value, so one draw serves
      // both.
      bytes.push_back(static_cast<std::uint8_t>(r % 4 == 0 ? (r >> 8) % 106 : (r >> 8) & 0xFF));
    }
    const std::string source = DisassembleMes(bytes);
    Bytes again;
    std::string error;
    ASSERT_TRUE(AssembleMes(source, &again, &error)) << error << "\n" << source;
    ASSERT_EQ(again, bytes) << source;
  }
}

}  // namespace
