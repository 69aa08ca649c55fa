// The scenario bytecode's opcodes and instruction lengths, shared by the interpreter and the
// .mes assembler. A .mes file is a u32 count N, N u32 values the player skips, then the bytecode:
// one opcode byte per instruction followed by its operands (u16 little-endian and unaligned,
// names NUL-terminated Shift-JIS, texts NUL-terminated with 0x20 subtracted from every byte).
#pragma once

#include <cstddef>
#include <cstdint>

enum ScriptOp : std::uint8_t {
  OP_END = 0,
  OP_IF = 2,
  OP_MESSAGE_NO = 3,
  OP_DATE = 4,
  OP_BGM = 5,
  OP_WAIT_TEXT = 7,
  OP_CHOICE_BEGIN = 8,
  OP_CHOICE_RUN = 9,
  OP_TRANSITION = 13,
  OP_STOP_BGM = 17,
  OP_WAIT = 18,
  OP_NOP_22 = 22,
  OP_ENDIF = 30,
  OP_WEATHER = 38,
  OP_CHARACTER = 43,
  OP_FACE = 44,
  OP_JUMP_SCRIPT = 46,
  OP_EVENT_PICTURE = 48,
  OP_BACKGROUND = 49,
  OP_LABEL = 53,
  OP_VOICE = 54,
  OP_MOVIE = 56,
  OP_GOTO = 58,
  OP_NOP_59 = 59,
  OP_NOP_60 = 60,
  OP_CHOICE_LABEL = 68,
  OP_SPEAKER = 75,
  OP_MESSAGE = 76,
  OP_CHOICE_TEXT = 77,
  OP_STAGE_OFFSET = 82,
  OP_STAGE_RECT = 83,
  OP_SE = 91,
  OP_CALC = 92,
  OP_COMPARE = 95,
  OP_MOVE_EVENT = 98,
  OP_CHARACTER_POS = 100,
  OP_MOVE_CHARACTER = 101,
  OP_NOP_105 = 105,
};

// How an opcode's operands are laid out.
enum class OperandShape : std::uint8_t {
  kUnknown,    // not an instruction: length 0, the interpreter stops there
  kNone,       // opcode only (OP_END)
  kU8,         // one byte
  kU16,        // one u16
  kU8U8,       // two bytes
  kName,       // a NUL-terminated name
  kText,       // a NUL-terminated text stored with 0x20 subtracted
  kU8Name,     // one byte, then a name
  kFourWords,  // four u16 (signed or unsigned by opcode)
  kSpeaker,    // byte 4 and two reserved bytes (the protagonist), or a text
};

constexpr OperandShape ScriptOpShape(std::uint8_t op) {
  switch (op) {
    case OP_END:
      return OperandShape::kNone;
    case OP_NOP_59:
    case OP_NOP_60:
    case OP_NOP_105:
      return OperandShape::kU8;
    case OP_IF:
    case OP_ENDIF:
    case OP_WEATHER:
      return OperandShape::kU8U8;
    case OP_MESSAGE_NO:
    case OP_DATE:
    case OP_BGM:
    case OP_WAIT_TEXT:
    case OP_CHOICE_BEGIN:
    case OP_CHOICE_RUN:
    case OP_TRANSITION:
    case OP_STOP_BGM:
    case OP_WAIT:
    case OP_NOP_22:
      return OperandShape::kU16;
    case OP_STAGE_OFFSET:
    case OP_STAGE_RECT:
    case OP_SE:
    case OP_CALC:
    case OP_COMPARE:
    case OP_MOVE_EVENT:
    case OP_CHARACTER_POS:
    case OP_MOVE_CHARACTER:
      return OperandShape::kFourWords;
    case OP_EVENT_PICTURE:
    case OP_BACKGROUND:
    case OP_LABEL:
    case OP_VOICE:
    case OP_MOVIE:
    case OP_GOTO:
    case OP_CHOICE_LABEL:
      return OperandShape::kName;
    case OP_MESSAGE:
    case OP_CHOICE_TEXT:
      return OperandShape::kText;
    case OP_CHARACTER:
    case OP_FACE:
    case OP_JUMP_SCRIPT:
      return OperandShape::kU8Name;
    case OP_SPEAKER:
      return OperandShape::kSpeaker;
    default:
      return OperandShape::kUnknown;
  }
}

// The speaker operand byte that stands for the protagonist's fixed name.
inline constexpr std::uint8_t kSpeakerProtagonist = 4;

// Length in bytes of the instruction at `at`, of which `available` bytes exist. 0 when the byte
// is not an instruction or the instruction does not fit (a string without its terminator, cut
// operands): the interpreter stops there and the scans end.
inline std::size_t ScriptOpLength(const std::uint8_t* at, std::size_t available) {
  if (available == 0) return 0;
  auto stringEnd = [&](std::size_t from) -> std::size_t {
    for (std::size_t i = from; i < available; ++i) {
      if (at[i] == 0) return i + 1;
    }
    return 0;
  };
  std::size_t length = 0;
  switch (ScriptOpShape(at[0])) {
    case OperandShape::kUnknown:
      return 0;
    case OperandShape::kNone:
      length = 1;
      break;
    case OperandShape::kU8:
      length = 2;
      break;
    case OperandShape::kU16:
    case OperandShape::kU8U8:
      length = 3;
      break;
    case OperandShape::kFourWords:
      length = 9;
      break;
    case OperandShape::kName:
    case OperandShape::kText:
      return stringEnd(1);
    case OperandShape::kU8Name:
      return available < 2 ? 0 : stringEnd(2);
    case OperandShape::kSpeaker:
      if (available >= 2 && at[1] == kSpeakerProtagonist) {
        length = 4;
        break;
      }
      return stringEnd(1);
  }
  return length <= available ? length : 0;
}
