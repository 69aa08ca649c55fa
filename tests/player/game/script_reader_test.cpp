// The one reading of a script's header, labels, blocks and leaving names that the interpreter,
// the picture look-ahead and the save check share.
#include "player/game/script_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "player/game/script_opcodes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The header is a 32-bit count followed by that many 32-bit values, so its size is 4 + 4 * count;
// two values give 12. A size beyond the file's end is reported as 0.
TEST(ScriptReaderTest, TheHeaderMustLeaveItsValuesInsideTheFile) {
  struct Case {
    const char* what;
    Bytes file;
    std::uint32_t headerSize;  // 0: no script
  };
  // A count of 0x3FFFFFFF needs 4 + 0xFFFFFFFC bytes, which is 0 in 32 bits, so the check has to
  // hold without that wrap. A header that fills the file exactly is accepted.
  const Case cases[] = {
      {"empty", {}, 0},
      {"shorter than the count", {0, 0, 0}, 0},
      {"no values and no bytecode", {0, 0, 0, 0}, 4},
      {"two values, then bytecode", {2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, OP_END}, 12},
      {"two values, the last one cut", {2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0}, 0},
      {"a count whose size wraps 32 bits", {0xFF, 0xFF, 0xFF, 0x3F, 0, 0, 0, 0}, 0},
      {"the largest count", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ScriptHeaderSize(c.file.data(), static_cast<std::uint32_t>(c.file.size())),
              c.headerSize);
  }
}

TEST(ScriptReaderTest, ScansStopAtTheirTargetOrAtDamage) {
  // label "a"; if 7; calc; endif 7; label "B"; goto "x" cut short
  const Bytes code = {OP_LABEL, 'a', 0, OP_IF,    7, 0, OP_CALC,  0,   0, 1,       0,  5,
                      0,        0,   0, OP_ENDIF, 0, 7, OP_LABEL, 'B', 0, OP_GOTO, 'x'};
  const auto size = static_cast<std::uint32_t>(code.size());
  const std::uint32_t endif = 15;
  ASSERT_EQ(code[endif], OP_ENDIF);
  std::uint32_t steps = 0;
  EXPECT_EQ(FindScriptLabel(code.data(), size, "A", &steps), 0u);
  // The instruction that matches is counted as a step too.
  EXPECT_EQ(steps, 1u);
  steps = 0;
  EXPECT_EQ(FindScriptLabel(code.data(), size, "b", &steps), 18u);
  // The scan goes by whole instructions, at offsets 0, 3, 6, 15 and 18, which makes five steps.
  EXPECT_EQ(steps, 5u);
  // Past the cut instruction nothing is found, and that instruction is counted too.
  steps = 0;
  EXPECT_EQ(FindScriptLabel(code.data(), size, "missing", &steps), kScriptNoOffset);
  // The cut goto at offset 21 is the sixth step and ends the scan, as without a length there is no
  // next instruction to go to.
  EXPECT_EQ(steps, 6u);
  EXPECT_EQ(FindScriptLabel(code.data(), size, nullptr), kScriptNoOffset);
  EXPECT_EQ(SkipScriptBlock(code.data(), size, 7, 3), 18u);
  EXPECT_EQ(SkipScriptBlock(code.data(), size, 8, 3), kScriptNoOffset);
  EXPECT_EQ(SkipScriptBlock(code.data(), size, 7, 18), kScriptNoOffset);
}

TEST(ScriptReaderTest, TheTitleAndTheReplayEndAreNoScripts) {
  EXPECT_EQ(ScriptJumpOf("title_main"), ScriptJump::kTitle);
  EXPECT_EQ(ScriptJumpOf("TITLE_MAIN"), ScriptJump::kTitle);
  EXPECT_EQ(ScriptJumpOf("QZ_END"), ScriptJump::kSceneReplayEnd);
  EXPECT_EQ(ScriptJumpOf("qz_end"), ScriptJump::kSceneReplayEnd);
  // The whole name has to match; a name that merely begins like the title is an ordinary script.
  EXPECT_EQ(ScriptJumpOf("title_main2"), ScriptJump::kScript);
  EXPECT_EQ(ScriptJumpOf(""), ScriptJump::kScript);
  // The path takes 20 characters and its terminator, which fits in 24.
  char member[24];
  ScriptMemberName(member, sizeof member, "a_01");
  EXPECT_STREQ(member, "AdvData\\mes\\a_01.mes");
}

}  // namespace
