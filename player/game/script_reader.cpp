/*
 * Builds script member names, sizes the header and finds offsets in the bytecode. Label search and
 * block skip both hand a match test to ScanScript, which steps by ScriptOpLength, so they stop at
 * the same bad byte. Offsets count from the start of the bytecode, so a caller first adds
 * ScriptHeaderSize to the file pointer.
 */
#include "player/game/script_reader.h"

#include "common/sjis_string.h"
#include "player/game/game_text.h"
#include "player/game/script_opcodes.h"

void ScriptMemberName(char* member, std::size_t size, const char* name) {
  CopyBounded(member, size, "AdvData\\mes\\");
  AppendBounded(member, size, name);
  AppendBounded(member, size, ".mes");
}

std::uint32_t ScriptHeaderSize(const std::uint8_t* file, std::uint32_t size) {
  if (file == nullptr || size < 4) return 0;
  // The top byte is widened before its shift, as a set bit 31 would not fit a plain int.
  const std::uint64_t count = static_cast<std::uint64_t>(file[0]) | (file[1] << 8) |
                              (file[2] << 16) | (static_cast<std::uint64_t>(file[3]) << 24);
  // A count of 3 gives 16 bytes. In 32 bits a count of 0xFFFFFFFF would wrap to 0 and slip past
  // the size check.
  const std::uint64_t headerSize = 4 * (count + 1);
  return headerSize > size ? 0 : static_cast<std::uint32_t>(headerSize);
}

namespace {

// The offset of the first instruction from `from` on that `match` accepts, or kScriptNoOffset.
template <typename Match>
std::uint32_t ScanScript(const std::uint8_t* code, std::uint32_t size, std::uint32_t from,
                         std::uint32_t* steps, Match match) {
  for (std::uint32_t offset = from; offset < size;) {
    if (steps != nullptr) ++*steps;
    const std::size_t length = ScriptOpLength(code + offset, size - offset);
    if (length == 0) break;
    // Tested after the length, so a match may read operands: they are known to fit.
    if (match(code + offset)) return offset;
    offset += static_cast<std::uint32_t>(length);
  }
  return kScriptNoOffset;
}

}  // namespace

std::uint32_t FindScriptLabel(const std::uint8_t* code, std::uint32_t size, const char* name,
                              std::uint32_t* steps) {
  if (name == nullptr) return kScriptNoOffset;
  return ScanScript(code, size, 0, steps, [name](const std::uint8_t* op) {
    return op[0] == OP_LABEL && StrEqualNoCase(reinterpret_cast<const char*>(op + 1), name) != 0;
  });
}

std::uint32_t SkipScriptBlock(const std::uint8_t* code, std::uint32_t size, std::uint32_t id,
                              std::uint32_t from, std::uint32_t* steps) {
  const std::uint32_t end = ScanScript(code, size, from, steps, [id](const std::uint8_t* op) {
    // Ends of blocks with other ids are passed over, which lets blocks nest.
    return op[0] == OP_ENDIF && op[2] == id;
  });
  if (end == kScriptNoOffset) return end;
  return end + static_cast<std::uint32_t>(ScriptOpLength(code + end, size - end));
}

ScriptJump ScriptJumpOf(const char* name) {
  if (StrEqualNoCase(name, "title_main") != 0) return ScriptJump::kTitle;
  if (StrEqualNoCase(name, "QZ_END") != 0) return ScriptJump::kSceneReplayEnd;
  return ScriptJump::kScript;
}
