// The scenario interpreter on the frame-stepping harness: arithmetic and comparisons over every
// mode, blocks, labels and jumps, the frame rules of waiting instructions, script changes, and
// damaged scripts that must leave the player running.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "game_test_support.h"
#include "player/game/game_content.h"
#include "player/game/script_opcodes.h"

namespace {

using game_test::GameRun;

// The instruction lengths as the bytecode defines them, opcode by opcode.
std::size_t ExpectedLength(int op, std::uint8_t firstOperand, std::size_t stringLength) {
  switch (op) {
    case 0:
      return 1;
    case 59:
    case 60:
    case 105:
      return 2;
    case 2:
    case 3:
    case 4:
    case 5:
    case 7:
    case 8:
    case 9:
    case 13:
    case 17:
    case 18:
    case 22:
    case 30:
    case 38:
      return 3;
    case 82:
    case 83:
    case 91:
    case 92:
    case 95:
    case 98:
    case 100:
    case 101:
      return 9;
    case 48:
    case 49:
    case 53:
    case 54:
    case 56:
    case 58:
    case 68:
    case 76:
    case 77:
      return 1 + stringLength + 1;
    case 75:
      // For opcode 75 a first operand of 4 is a marker that fixes the length at 4 bytes and no
      // string is searched; with another first byte the operand is a string, 1 + 4 + 1 = 6 for
      // "abcd".
      return firstOperand == 4 ? 4 : 1 + stringLength + 1;
    case 43:
    case 44:
    case 46:
      // One byte operand stands between the opcode and the name, so "bcd" gives 2 + 3 + 1 = 6.
      return 2 + stringLength + 1;
    default:
      return 0;
  }
}

// Runs all 256 byte values through ScriptOpLength, so an opcode that gains or loses operands must
// be changed in ExpectedLength too. Values without a case there must report 0, which stands for
// "no length".
TEST(ScriptOpLength, EveryOpcodeValueHasTheLengthOfItsOperands) {
  for (int op = 0; op < 256; ++op) {
    // Only opcode 75 treats the two first bytes differently. For the other string opcodes 4 is an
    // ordinary character, so a marker check that leaked into them would show here.
    for (std::uint8_t first : {std::uint8_t{4}, std::uint8_t{'a'}}) {
      // The opcode, a first operand byte, then a string "bcd" and its terminator, then padding.
      std::uint8_t bytes[16] = {
          static_cast<std::uint8_t>(op), first, 'b', 'c', 'd', 0, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
      // Strings start right after the opcode (or after the byte operand of 43, 44, 46).
      const bool byteThenName = op == 43 || op == 44 || op == 46;
      // The first byte counts as part of the string unless it is the byte operand. Either way the
      // string ends at the zero in bytes[5].
      const std::size_t stringLength = byteThenName ? 3 : 4;
      SCOPED_TRACE(op);
      EXPECT_EQ(ScriptOpLength(bytes, sizeof bytes), ExpectedLength(op, first, stringLength));
    }
  }
}

TEST(ScriptOpLength, CutInstructionsAndUnterminatedStringsHaveNoLength) {
  const std::uint8_t name[] = {OP_GOTO, 'a', 'b'};
  EXPECT_EQ(ScriptOpLength(name, sizeof name), 0u);
  // A calc takes 9 bytes, the opcode and four 16-bit operands; these 8 are one short.
  const std::uint8_t words[] = {OP_CALC, 1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(ScriptOpLength(words, sizeof words), 0u);
  // The marker form needs 4 bytes and has 3. Read as a string, the 4 and the zero would wrongly
  // pass as a complete instruction of length 3, so the marker has to be looked at first.
  const std::uint8_t speaker[] = {OP_SPEAKER, 4, 0};
  EXPECT_EQ(ScriptOpLength(speaker, sizeof speaker), 0u);
  // With a size of 0 even the opcode byte is outside the data.
  EXPECT_EQ(ScriptOpLength(words, 0), 0u);
}

// Fixture for tests that need one player running one script. A frame count of 0 given to Run
// leaves the script loaded but not yet stepped, for tests that watch single frames. A failing
// ASSERT inside Run ends Run alone, not the test that called it.
class Interpreter : public testing::Test {
 protected:
  // Runs `source` as script "t" until it stops at its final `end` (or `frames` frames).
  void Run(const std::string& source, int frames = 3) {
    run_.reset();  // one player at a time: the old one's folder goes first
    run_ = std::make_unique<GameRun>("interp", std::map<std::string, std::string>{{"t", source}});
    ASSERT_TRUE(run_->Started());
    ASSERT_TRUE(run_->StartScript("t"));
    run_->Frames(frames);
  }
  // The index is bank * 256 + number, so "calc 1 44" writes what Var(300) reads.
  std::int16_t Var(int index) const { return run_->app->GetVariable(index); }
  std::unique_ptr<GameRun> run_;
};

// One calc to run and the value it must leave in its target variable.
struct CalcCase {
  const char* name;
  std::int16_t start;  // variable 0
  std::int16_t other;  // variable 300 (bank 1, number 44)
  // An immediate in modes below 16; from 16 on, the index of the variable that holds the operand.
  std::uint16_t value;
  // 0 to 4 assign, add, subtract, multiply and divide; adding 16 takes the operand from a variable
  // instead.
  std::uint16_t mode;
  std::int16_t expected;
};

TEST_F(Interpreter, CalcOverEveryModeWithSignsAndWrapAround) {
  // Immediates are read unsigned and variables signed, which shows most in division: -10 / 65535
  // is 0, while a signed reading would give -10 / -1 = 10. Results are cut to 16 bits: 300 * 300 =
  // 90000 becomes 90000 - 65536 = 24464.
  const CalcCase cases[] = {
      {"assign", 5, 0, 7, 0, 7},
      {"assign immediate is unsigned, wraps to 16 bits", 0, 0, 65535, 0, -1},
      {"add", 5, 0, 3, 1, 8},
      {"add wraps", 32767, 0, 1, 1, -32768},
      {"subtract", 5, 0, 7, 2, -2},
      {"subtract wraps", -32768, 0, 1, 2, 32767},
      {"multiply", -3, 0, 4, 3, -12},
      {"multiply wraps", 300, 0, 300, 3, static_cast<std::int16_t>(90000 & 0xFFFF)},
      {"divide truncates toward zero", -7, 0, 2, 4, -3},
      {"divide by an immediate read unsigned", -10, 0, 65535, 4, 0},
      {"divide by zero leaves the variable", 9, 0, 0, 4, 9},
      {"unknown operation does nothing", 9, 0, 5, 5, 9},
      {"assign variable", 1, -4, 300, 16, -4},
      {"add variable (mode 17)", 10, 20, 300, 17, 30},
      {"subtract variable", 10, -20, 300, 18, 30},
      {"multiply variable", 10, -20, 300, 19, -200},
      {"divide by a signed variable", 10, -3, 300, 20, -3},
      {"divide by a zero variable", 10, 0, 300, 20, 10},
  };
  std::string source;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Each case in its own variable of bank 2: set it, set variable 300, compute.
    const CalcCase& c = cases[i];
    // Operands are written as unsigned numbers, so -7 goes out as 65529 and the assignment of mode
    // 0 stores it back as -7.
    source += "calc 2 " + std::to_string(i) + " " +
              std::to_string(static_cast<std::uint16_t>(c.start)) + " 0\n";
    // Variable 300 is shared by all cases, so it has to be set again right before the calc that
    // reads it.
    source += "calc 1 44 " + std::to_string(static_cast<std::uint16_t>(c.other)) + " 0\n";
    std::string valueText = std::to_string(c.value);
    if (c.mode >= 16) valueText = "300";
    source += "calc 2 " + std::to_string(i) + " " + valueText + " " + std::to_string(c.mode) + "\n";
  }
  source += "end\n";
  // All cases run as one script, so a case that stopped the interpreter would also fail those
  // after it.
  Run(source);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Bank 2 starts at index 2 * 256 = 512, and the case number is the variable's number in that
    // bank.
    EXPECT_EQ(Var(512 + static_cast<int>(i)), cases[i].expected) << cases[i].name;
  }
}

TEST_F(Interpreter, CalcRefusesAVariableIndexBeyondTheStore) {
  // Bank 300 would be index 76800: refused; nothing else changes and the script goes on.
  Run("calc 300 0 5 0\ncalc 0 2 1 0\nend\n");
  EXPECT_EQ(Var(2), 1);
  // 76800 cut to 16 bits is 11264. That variable must still be 0, which shows the index was
  // refused and not wrapped into the store.
  EXPECT_EQ(Var(76800 & 0xFFFF), 0);
}

// One compare and the condition it must leave, 1 for true and 0 for false.
struct CompareCase {
  const char* name;
  std::int16_t left;
  std::int16_t other;  // variable 300
  std::uint16_t value;
  // 0 to 5 are ==, !=, >, <, >= and <=; adding 16 compares against a variable.
  std::uint16_t mode;
  int expected;
};

TEST_F(Interpreter, CompareOverEveryModeSignedAgainstUnsigned) {
  // The left side is signed and an immediate is not, so -1 and 65535 differ although their 16 bits
  // are the same. Against a variable both sides are signed, and -1 equals -1.
  const CompareCase cases[] = {
      {"== equal", 5, 0, 5, 0, 1},
      {"== -1 against immediate 65535 is unequal", -1, 0, 65535, 0, 0},
      {"!=", 5, 0, 6, 1, 1},
      {">", 6, 0, 5, 2, 1},
      {"> negative against immediate", -1, 0, 1, 2, 0},
      {"<", -1, 0, 0, 3, 1},
      {">= equal", 5, 0, 5, 4, 1},
      {"<= larger", 6, 0, 5, 5, 0},
      {"== variable -1 against -1", -1, -1, 300, 16, 1},
      {"> variable signed", 1, -1, 300, 18, 1},
      {"< variable signed", -2, -1, 300, 19, 1},
  };
  // Each compare overwrites the one condition, so every case needs a script of its own, unlike the
  // calc cases.
  for (const CompareCase& c : cases) {
    const std::string source =
        "calc 0 0 " + std::to_string(static_cast<std::uint16_t>(c.left)) + " 0\n" + "calc 1 44 " +
        std::to_string(static_cast<std::uint16_t>(c.other)) + " 0\n" + "compare 0 0 " +
        std::to_string(c.value) + " " + std::to_string(c.mode) + "\nend\n";
    Run(source);
    EXPECT_EQ(run_->app->condition, static_cast<std::uint32_t>(c.expected)) << c.name;
  }
}

TEST_F(Interpreter, UnknownCompareOperationKeepsTheCondition) {
  // The first compare, 1 == 1, sets the condition. The second has the unknown mode 6 and must not
  // touch it; treating an unknown mode as false would leave 0.
  Run("calc 0 0 1 0\ncompare 0 0 1 0\ncompare 0 0 9 6\nend\n");
  EXPECT_EQ(run_->app->condition, 1u);
}

TEST_F(Interpreter, IfBlocksPairByIdAndNest) {
  // The number after "if" is the block's id, not a value to test: whether the block runs depends
  // on the condition left by the latest compare. A skipped block is left at the endif with its own
  // id, so "if 2" passes over block 3 and the stray "endif 1".
  Run(R"(calc 0 0 1 0
compare 0 0 1 0        # true
if 1
  calc 0 1 1 0         # runs
  compare 0 0 2 0      # false
  if 2
    calc 0 2 1 0       # skipped
    if 3
      calc 0 3 1 0     # skipped
    endif 3
    endif 1            # another id in between does not close block 2
    calc 0 4 1 0       # skipped
  endif 2
  calc 0 5 1 0         # runs
endif 1
compare 0 0 5 0        # false
if 7                   # no matching end: the rest of the script is skipped
calc 0 6 1 0
end
)");
  EXPECT_EQ(Var(1), 1);
  EXPECT_EQ(Var(2), 0);
  EXPECT_EQ(Var(3), 0);
  EXPECT_EQ(Var(4), 0);
  EXPECT_EQ(Var(5), 1);
  EXPECT_EQ(Var(6), 0);
  // Skipping to the end of the bytecode without reaching an "end" must not take the player out of
  // script mode.
  EXPECT_EQ(run_->app->mode, MODE_SCRIPT);
}

TEST_F(Interpreter, GotoFindsLabelsIgnoringCaseAndStopsAtAMissingOne) {
  Run(R"(goto Forward
calc 0 1 1 0
label FORWARD
calc 0 2 1 0
goto nowhere
calc 0 3 1 0
end
)");
  EXPECT_EQ(Var(1), 0);
  EXPECT_EQ(Var(2), 1);
  EXPECT_EQ(Var(3), 0);
  // The missing label keeps the script on its goto; frames go on.
  const std::uint32_t pc = run_->app->pc;
  run_->Frames(2);
  EXPECT_EQ(run_->app->pc, pc);
  // The pc rests on the goto itself and not behind it, so the same instruction is tried again in
  // each frame.
  EXPECT_EQ(run_->app->bytecode[pc], OP_GOTO);
}

TEST_F(Interpreter, ALoopWithoutAWaitEndsTheFrameAndGoesOn) {
  // The calc adds 1 on each pass, so variable 1 counts the passes. If RunScript had no limit on
  // the steps of a frame, the first Frame() would not return.
  Run("label top\ncalc 0 1 1 1\ngoto top\n", 0);
  run_->Frame();
  const std::int16_t first = Var(1);
  EXPECT_NE(first, 0);
  run_->Frame();
  // Comparing for inequality also holds when the 16-bit counter wraps between the frames.
  EXPECT_NE(Var(1), first);  // still counting in the next frame
}

TEST_F(Interpreter, AGotoLoopAfterALongScriptCountsItsLabelScansAgainstTheFrame) {
  // Every goto scans the whole script from its start for the label: the frame's bound has to
  // count those steps, or each frame would scan kMaxOpsPerFrame times the script.
  constexpr int kFiller = 3000;
  std::string source;
  for (int i = 0; i < kFiller; ++i) source += "nop_59 0\n";
  source += "label top\ncalc 0 1 1 1\ngoto top\n";
  Run(source, 0);
  run_->Frame();
  const int loops = Var(1);
  // This needs kMaxOpsPerFrame to be larger than kFiller, as the first frame has to get through
  // the filler before it reaches the loop.
  EXPECT_GT(loops, 0);
  // One pass costs at least kFiller scan steps, so at most kMaxOpsPerFrame / kFiller passes fit in
  // a frame, and one more for the pass that crosses the limit.
  EXPECT_LE(loops, static_cast<int>(CGame::kMaxOpsPerFrame / kFiller) + 1);
  run_->Frame();
  EXPECT_GT(Var(1), loops);  // and it goes on in the next frame
}

TEST_F(Interpreter, WaitEndsTheFrameForItsTimeAndOnceMore) {
  Run("calc 0 1 1 0\nwait 1\ncalc 0 2 1 0\nend\n", 0);
  run_->Frame();  // first frame of the wait
  EXPECT_EQ(Var(1), 1);
  const std::uint32_t start = HostClockNow();
  const int frames = run_->FramesUntil([&] { return Var(2) == 1; }, 100);
  const std::uint32_t elapsed = HostClockNow() - start;
  // "wait 1" lasts at least 100 ms of the host clock. The 32 ms above that leave room for the
  // frame that overshoots and the extra one.
  EXPECT_GE(elapsed, 100u);
  EXPECT_LE(elapsed, 100u + 32);
  // Several frames must pass during the wait: it returns to the caller each time and does not
  // block inside one frame.
  EXPECT_GT(frames, 5);
}

TEST_F(Interpreter, FramesOnOpCountsTheFramesOfTheCurrentInstruction) {
  // The wait holds the pc on one instruction, so the counter goes up by one per frame.
  Run("wait 5\nend\n", 0);
  run_->Frame();
  EXPECT_EQ(run_->app->framesOnOp, 1u);
  run_->Frame();
  EXPECT_EQ(run_->app->framesOnOp, 2u);
}

TEST_F(Interpreter, SpeakerShowsTheWindowInOneFrameAndNamesInTheNext) {
  Run("speaker \"ミナ\"\nmessage \"あ\"\nwait_text\nend\n", 0);
  run_->Frame();
  EXPECT_EQ(run_->app->windowShown, 1u);
  EXPECT_EQ(run_->app->nameLine[0], '\0');
  run_->Frame();
  // The script source is UTF-8, but the player holds text as Shift-JIS, two bytes for each of
  // these characters.
  EXPECT_STREQ(run_->app->nameLine, "\x83\x7E\x83\x69");  // ミナ
}

TEST_F(Interpreter, ProtagonistSpeakerUsesTheFixedName) {
  // Two frames are needed because the name is written only in the second one.
  Run("speaker protagonist\nmessage \"あ\"\nwait_text\nend\n", 2);
  EXPECT_STREQ(run_->app->nameLine, ProtagonistName());
}

TEST_F(Interpreter, LoadScriptWritesTheReadFlagsAndKeepsTheMessageNumber) {
  run_.reset();
  run_ = std::make_unique<GameRun>(
      "load",
      std::map<std::string, std::string>{{"a", "message_no 4\njump_script b\n"}, {"b", "end\n"}});
  ASSERT_TRUE(run_->Started());
  // Set before StartScript, because loading a script copies the setting into its variable.
  run_->app->settings.TEXT_CUT_MODE = 1;
  ASSERT_TRUE(run_->StartScript("a"));
  EXPECT_EQ(Var(kVariableAlreadyRead), 0);
  EXPECT_EQ(Var(kVariableTextCutMode), 1);
  run_->Frame();
  // The jump happens within the frame, but "b" has not begun: its pc and frame count are still 0,
  // while the message number of "a" is carried over.
  EXPECT_STREQ(run_->app->scriptName, "b");
  EXPECT_EQ(run_->app->messageNo, 4u);
  EXPECT_EQ(run_->app->pc, 0u);
  EXPECT_EQ(run_->app->framesOnOp, 0u);
  EXPECT_EQ(run_->app->IsMessageRead("a", 4), 1u);
  // Loading "a" again finds it in the read-script list.
  ASSERT_EQ(run_->app->LoadScript("a"), 1u);
  EXPECT_EQ(Var(kVariableAlreadyRead), 1);
}

TEST_F(Interpreter, JumpToTitleMainInAnyCaseResetsToTheTitle) {
  // Bank 60 is one of the global banks, bank 0 one of the game's, so one variable in each shows
  // which of them the reset clears.
  Run("calc 0 1 5 0\ncalc 60 0 9 0\njump_script Title_Main\n", 1);
  EXPECT_EQ(run_->app->mode, MODE_TITLE);
  EXPECT_EQ(run_->app->subState, 5u);
  EXPECT_EQ(run_->app->bytecode, nullptr);
  EXPECT_EQ(Var(1), 0);         // game banks cleared
  EXPECT_EQ(Var(60 * 256), 9);  // global banks kept
}

TEST_F(Interpreter, JumpToAMissingScriptLeavesNoBytecodeAndARunningPlayer) {
  // Three frames, so that the player also runs on after the failed load, with no bytecode to read.
  Run("jump_script nosuch\n", 3);
  EXPECT_EQ(run_->app->bytecode, nullptr);
  EXPECT_EQ(run_->app->scriptBuffer, nullptr);
  EXPECT_EQ(run_->app->mode, MODE_SCRIPT);
  EXPECT_EQ(run_->app->errorBits, 0u);
}

TEST(DamagedScripts, PlayerStaysUpAndResponsive) {
  using game_test::Bytes;
  // Puts a count of zero header values in front, so the bytecode begins at byte 4 of the file.
  auto header = [](Bytes code) {
    Bytes b = {0, 0, 0, 0};
    b.insert(b.end(), code.begin(), code.end());
    return b;
  };
  // The first four entries damage the header, the others the bytecode behind a valid one. In
  // "count_wraps" the header size 4 + 4 * 0xFFFFFFFF is 0 in 32 bits, which would seem to fit the
  // file.
  const std::map<std::string, Bytes> damaged = {
      {"empty", {}},
      {"short", {1, 0}},
      {"count_beyond_file", {0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3}},
      {"count_wraps", {0xFF, 0xFF, 0xFF, 0xFF}},
      {"no_end", header({OP_CALC, 0, 0, 1, 0, 5, 0, 0, 0})},
      {"cut_operands", header({OP_CALC, 0, 0, 1})},
      {"unterminated_name", header({OP_GOTO, 'a', 'b', 'c'})},
      {"unterminated_text", header({OP_MESSAGE, 0x41, 0x42})},
      {"unknown_opcode", header({OP_NOP_22, 0, 0, 200, 1, 2})},
      {"goto_missing", header({OP_GOTO, 'x', 0})},
      {"if_without_end", header({OP_IF, 3, 0, OP_CALC, 0, 0, 1, 0, 5, 0, 0, 0})},
      {"huge_bank", header({OP_CALC, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 1, 0, OP_COMPARE, 0xFF, 0xFF,
                            0xFF, 0xFF, 0, 0, 0, 0})},
      {"character_position_9", header({OP_CHARACTER_POS,
                                       1,
                                       0,
                                       1,
                                       0,
                                       9,
                                       0,
                                       0,
                                       0,
                                       OP_CHARACTER,
                                       9,
                                       'h',
                                       'x',
                                       'e',
                                       '_',
                                       'm',
                                       'i',
                                       'n',
                                       'a',
                                       0})},
      {"choice_of_six",
       header({OP_CHOICE_BEGIN, 0,    0, OP_CHOICE_TEXT, 0x41, 0, OP_CHOICE_TEXT, 0x41, 0,
               OP_CHOICE_TEXT,  0x41, 0, OP_CHOICE_TEXT, 0x41, 0, OP_CHOICE_TEXT, 0x41, 0,
               OP_CHOICE_TEXT,  0x41, 0, OP_END})},
      {"speaker_marker_cut", header({OP_SPEAKER, 4, 0})},
  };
  GameRun run("damaged", {}, damaged);
  ASSERT_TRUE(run.Started());
  for (const auto& [name, bytes] : damaged) {
    SCOPED_TRACE(name);
    // One player runs all the scripts, so the state left by one is cleared before the next is
    // loaded.
    run.app->ResetForReplay();
    const std::uint32_t loaded = run.app->LoadScript(name.c_str());
    if (loaded == 0) {
      EXPECT_EQ(run.app->bytecode, nullptr);
    }
    const std::uint32_t before = run.app->dispatchCount;
    run.Frames(4);
    // One dispatch for each of the four frames: no script may hold up a frame or end the loop.
    EXPECT_EQ(run.app->dispatchCount, before + 4);
    EXPECT_EQ(run.app->errorBits, 0u);
    // "choice_of_six" offers six texts, of which no more than four may be counted.
    EXPECT_LE(run.app->choice.count, 4u);
    if (run.app->bytecode != nullptr) {
      // Equal is allowed: the pc then stands just behind the last byte.
      EXPECT_LE(run.app->pc, run.app->bytecodeSize);
    }
  }
}

TEST(RandomBytecode, InterpreterStaysInsideTheBytecodeAndReturnsEveryFrame) {
  GameRun run("random", {});
  ASSERT_TRUE(run.Started());
  CGame& game = *run.app;
  // A fixed seed makes the scripts the same on every run. The generator is not seeded again per
  // script, so one draw more or less changes everything after it.
  std::mt19937 random(8);
  for (int seed = 0; seed < 60; ++seed) {
    // Real opcodes with short operands and strings, mixed with plain bytes.
    game_test::Bytes code;
    const int length = 8 + static_cast<int>(random() % 300);
    while (static_cast<int>(code.size()) < length) {
      const std::uint32_t r = random();
      if (r % 3 == 0) {
        code.push_back(static_cast<std::uint8_t>(r >> 8));
      } else {
        // Gives 0 to 105, the range that holds every opcode with a length in ExpectedLength.
        code.push_back(static_cast<std::uint8_t>((r >> 8) % 106));
        for (int k = 0; k < static_cast<int>((r >> 16) % 10); ++k) {
          // At least a quarter of the operand bytes are zero, so that strings often find a
          // terminator and the script gets past them.
          code.push_back(static_cast<std::uint8_t>(random() % 4 == 0 ? 0 : random()));
        }
      }
    }
    game.ResetForReplay();
    // Built in memory without LoadScript: four zero bytes as a header without values, then the
    // code. The test does not free the buffer once the game holds it.
    auto* buffer = static_cast<std::uint8_t*>(LocalAlloc(LMEM_FIXED, code.size() + 4));
    std::memset(buffer, 0, 4);
    std::memcpy(buffer + 4, code.data(), code.size());
    game.scriptBuffer = buffer;
    game.bytecode = buffer + 4;
    game.bytecodeSize = static_cast<std::uint32_t>(code.size());
    // A random script may leave script mode by itself, which ends its run early.
    for (int frame = 0; frame < 30 && game.mode == MODE_SCRIPT; ++frame) {
      // A tap in every third frame lets instructions that wait for one move on.
      game.input.tapPending = frame % 3 == 0 ? 1 : 0;
      game.LatchInput();
      game.input.counters[kButtonC] = frame % 2;
      EXPECT_EQ(game.RunScript(), 1u);
      game.errorBits = 0;  // pictures the random script names do not exist
      // A random jump can drop the bytecode, and then there is no size to hold the pc against.
      if (game.bytecode != nullptr) {
        ASSERT_LE(game.pc, game.bytecodeSize) << seed;
      }
      ASSERT_LE(game.choice.count, 4u);
      // RunScript is called directly here, so the test has to move the clock itself or timed waits
      // would not end.
      HostClockAdvance(16);
    }
    game.ResetToTitle();
  }
}

}  // namespace
