// How a .mes script is read, shared by the interpreter, the picture look-ahead and the save
// check so that they agree on every file: the member a script is stored as, the header in front
// of its bytecode, the label and block scans over the bytecode, and the script names that leave
// the story instead of naming another script.
#pragma once

#include <cstddef>
#include <cstdint>

// A scan that finds nothing.
inline constexpr std::uint32_t kScriptNoOffset = 0xFFFFFFFFu;

// The archive member of script `name` ("AdvData\mes\<name>.mes"), cut to `size` bytes.
void ScriptMemberName(char* member, std::size_t size, const char* name);

// The bytes in front of the bytecode of a script file of `size` bytes: a u32 count and that many
// u32 values. 0 when the file is too short for the count or the values run past its end (such a
// file is not a script).
std::uint32_t ScriptHeaderSize(const std::uint8_t* file, std::uint32_t size);

// Offset of the first label `name` (any letter case) in the bytecode; kScriptNoOffset when there
// is none before the end or an instruction that is not one. `steps`, when given, counts the
// instructions looked at.
std::uint32_t FindScriptLabel(const std::uint8_t* code, std::uint32_t size, const char* name,
                              std::uint32_t* steps = nullptr);

// Offset after the first block end of block `id` from `from` on (where a block whose condition
// fails goes on); kScriptNoOffset when there is none. `steps` as above.
std::uint32_t SkipScriptBlock(const std::uint8_t* code, std::uint32_t size, std::uint32_t id,
                              std::uint32_t from, std::uint32_t* steps = nullptr);

// What a jump to another script by this name does.
enum class ScriptJump {
  kScript,          // runs that script
  kTitle,           // "title_main": back to the title
  kSceneReplayEnd,  // "QZ_END": the end of a replayed scene, back to the replay list
};
ScriptJump ScriptJumpOf(const char* name);
