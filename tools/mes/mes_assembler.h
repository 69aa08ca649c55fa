// The .mes scenario assembler and disassembler. A source is UTF-8 text, one instruction a line:
//
//   # comment (also ';')
//   .header 7 8            the u32 values after the count (none by default)
//   label start            a label; names are bare words or "quoted strings"
//   event_picture "bg\\ev01"
//   character 0 bst_01
//   speaker protagonist    the protagonist's fixed name (operand byte 4)
//   speaker "ミナ"
//   message "こんにちは。\n次の行"   texts are stored with 0x20 subtracted from every byte
//   calc 0 1 5 1           four-word instructions take their operands in order
//   goto start
//   end
//
// Mnemonics are the opcode names in lower case without "OP_" (if, message_no, date, bgm,
// wait_text, choice_begin, choice_run, transition, stop_bgm, wait, nop_22, endif, weather,
// character, face, jump_script, event_picture, background, label, voice, movie, goto, nop_59,
// nop_60, choice_label, speaker, message, choice_text, stage_offset, stage_rect, se, calc, compare,
// move_event, character_pos, move_character, nop_105, end). Operands left out are 0. `endif ID`
// puts the block id in its second byte as the interpreter expects. Strings take the escapes \\,
// \", \n and \xNN (a raw byte); other text is converted to Shift-JIS. `.bytes N...` writes raw
// bytes, `.noheader` leaves the count out (for damaged files).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel_mes {

// Assembles `source`; false with `error` ("line N: why") when the source is wrong.
bool AssembleMes(const std::string& source, std::vector<std::uint8_t>* out, std::string* error);

// A source that assembles back to exactly `file`, whatever its bytes.
std::string DisassembleMes(const std::vector<std::uint8_t>& file);

}  // namespace kestrel_mes
