/*
 * Turns UTF-8 scenario source into bytecode and bytecode back into source. AssembleMes takes one
 * line at a time: Tokenize splits it and converts its text to code page 932, kMnemonics gives the
 * opcode, and AssembleOp encodes the operands by the shape ScriptOpShape names. DisassembleMes
 * runs the other way, stepping by ScriptOpLength and printing by the same shapes. The two
 * directions mirror each other, so a change to how a shape is written needs the matching change in
 * how it is printed.
 */
#include "tools/mes/mes_assembler.h"

#include <iconv.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "player/game/script_opcodes.h"

namespace kestrel_mes {

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Mnemonic {
  const char* name;
  std::uint8_t op;
};

// Searched in both directions, so a name or an opcode may stand here once: the assembler keeps the
// last entry whose name matches, while NameOf returns the first whose opcode does.
const Mnemonic kMnemonics[] = {
    {"end", OP_END},
    {"if", OP_IF},
    {"message_no", OP_MESSAGE_NO},
    {"date", OP_DATE},
    {"bgm", OP_BGM},
    {"wait_text", OP_WAIT_TEXT},
    {"choice_begin", OP_CHOICE_BEGIN},
    {"choice_run", OP_CHOICE_RUN},
    {"transition", OP_TRANSITION},
    {"stop_bgm", OP_STOP_BGM},
    {"wait", OP_WAIT},
    {"nop_22", OP_NOP_22},
    {"endif", OP_ENDIF},
    {"weather", OP_WEATHER},
    {"character", OP_CHARACTER},
    {"face", OP_FACE},
    {"jump_script", OP_JUMP_SCRIPT},
    {"event_picture", OP_EVENT_PICTURE},
    {"background", OP_BACKGROUND},
    {"label", OP_LABEL},
    {"voice", OP_VOICE},
    {"movie", OP_MOVIE},
    {"goto", OP_GOTO},
    {"nop_59", OP_NOP_59},
    {"nop_60", OP_NOP_60},
    {"choice_label", OP_CHOICE_LABEL},
    {"speaker", OP_SPEAKER},
    {"message", OP_MESSAGE},
    {"choice_text", OP_CHOICE_TEXT},
    {"stage_offset", OP_STAGE_OFFSET},
    {"stage_rect", OP_STAGE_RECT},
    {"se", OP_SE},
    {"calc", OP_CALC},
    {"compare", OP_COMPARE},
    {"move_event", OP_MOVE_EVENT},
    {"character_pos", OP_CHARACTER_POS},
    {"move_character", OP_MOVE_CHARACTER},
    {"nop_105", OP_NOP_105},
};

// Returns nullptr for an opcode outside the table. DisassembleMes prints the result without
// testing it, so an opcode that ScriptOpLength can measure needs an entry in kMnemonics.
const char* NameOf(std::uint8_t op) {
  for (const Mnemonic& m : kMnemonics) {
    if (m.op == op) return m.name;
  }
  return nullptr;
}

// Converts between UTF-8 and code page 932; false when a character has no counterpart.
bool Convert(const char* to, const char* from, const std::string& in, std::string* out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // Four bytes of output per input byte are more than either direction needs: a one-byte
  // half-width katakana grows to three in UTF-8. One iconv call therefore suffices, without a loop
  // for a full buffer.
  std::string result(in.size() * 4 + 8, '\0');
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char* dst = result.data();
  std::size_t dstLeft = result.size();
  const std::size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  // A positive result counts irreversible conversions and passes here, so a caller that needs the
  // exact bytes back must compare a round trip, as Quote does. On failure *out keeps its old
  // value.
  if (rc == static_cast<std::size_t>(-1) || srcLeft != 0) return false;
  result.resize(result.size() - dstLeft);
  *out = result;
  return true;
}

struct Token {
  enum Kind { kWord, kString, kNumber } kind;
  std::string text;  // words and strings: the bytes (strings already in Shift-JIS)
  long long number;  // numbers
};

// Splits one line into tokens; false with `error` on a bad string or character.
bool Tokenize(const std::string& line, std::vector<Token>* tokens, std::string* error) {
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    // getline leaves the '\r' of a CRLF line in place, so it counts as a blank.
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '#' || c == ';') break;
    if (c == '"') {
      ++i;
      std::string bytes;    // finished Shift-JIS bytes
      std::string pending;  // UTF-8 text not converted yet
      // Raw \xNN bytes must skip the conversion yet keep their place. Text waits in `pending` and
      // is converted just before a raw byte is added and again at the closing quote: in "ミ\x83"
      // the bytes of ミ go out first, then 0x83.
      auto flush = [&]() -> bool {
        if (pending.empty()) return true;
        std::string converted;
        if (!Convert("CP932", "UTF-8", pending, &converted)) {
          *error = "text that has no Shift-JIS form: " + pending;
          return false;
        }
        bytes += converted;
        pending.clear();
        return true;
      };
      bool closed = false;
      while (i < line.size()) {
        // Looking at single bytes works for UTF-8, since the bytes of a multi-byte character are
        // all 0x80 or above and cannot pass for a quote or a backslash.
        const char d = line[i];
        if (d == '"') {
          closed = true;
          ++i;
          break;
        }
        if (d == '\\' && i + 1 < line.size()) {
          const char e = line[i + 1];
          if (e == '\\' || e == '"') {
            pending += e;
            i += 2;
            continue;
          }
          if (e == 'n') {
            pending += '\n';
            i += 2;
            continue;
          }
          if (e == 'x' && i + 3 < line.size() + 0 &&
              std::isxdigit(static_cast<unsigned char>(line[i + 2])) &&
              std::isxdigit(static_cast<unsigned char>(line[i + 3]))) {
            if (!flush()) return false;
            bytes += static_cast<char>(std::strtol(line.substr(i + 2, 2).c_str(), nullptr, 16));
            i += 4;
            continue;
          }
          *error = "unknown escape in a string";
          return false;
        }
        pending += d;
        ++i;
      }
      if (!closed) {
        *error = "string without its closing quote";
        return false;
      }
      if (!flush()) return false;
      tokens->push_back({Token::kString, bytes, 0});
      continue;
    }
    std::size_t end = i;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r' &&
           line[end] != '#' && line[end] != ';' && line[end] != '"') {
      ++end;
    }
    const std::string word = line.substr(i, end - i);
    i = end;
    char* stop = nullptr;
    // Base 0 reads 0x10 as 16 and 010 as 8. The test below wants the whole word used up and a
    // digit or '-' in front, so 08, +5 and a lone '-' become words. Values too big for long long
    // are clamped and then fail the range checks on numeric operands.
    const long long value = std::strtoll(word.c_str(), &stop, 0);
    if (!word.empty() && stop != nullptr && *stop == '\0' &&
        (std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '-')) {
      tokens->push_back({Token::kNumber, word, value});
    } else {
      std::string converted;
      if (!Convert("CP932", "UTF-8", word, &converted)) {
        *error = "name that has no Shift-JIS form: " + word;
        return false;
      }
      tokens->push_back({Token::kWord, converted, 0});
    }
  }
  return true;
}

// Low byte first; a negative value goes out in two's complement, so -2 becomes FE FF.
void PutU16(Bytes* out, long long value) {
  out->push_back(static_cast<std::uint8_t>(value & 0xFF));
  out->push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// Assembles one instruction line (tokens after the mnemonic).
bool AssembleOp(std::uint8_t op, const std::vector<Token>& args, Bytes* out, std::string* error) {
  std::size_t next = 0;
  auto number = [&](long long low, long long high, long long* value) -> bool {
    if (next >= args.size()) {
      *value = 0;
      return true;
    }
    const Token& t = args[next++];
    if (t.kind != Token::kNumber) {
      *error = "a number was expected, not " + t.text;
      return false;
    }
    if (t.number < low || t.number > high) {
      *error = "number out of range: " + t.text;
      return false;
    }
    *value = t.number;
    return true;
  };
  // Names end at their NUL; a text may hold a decoded NUL (stored as 0xE0).
  auto name = [&](std::string* value, bool text = false) -> bool {
    if (next >= args.size()) {
      *error = "a name was expected";
      return false;
    }
    const Token& t = args[next++];
    *value = t.text;
    if (!text && value->find('\0') != std::string::npos) {
      *error = "a name cannot hold a NUL byte";
      return false;
    }
    return true;
  };
  // The opcode goes in before the operands are checked, so a failure leaves part of an instruction
  // in *out. AssembleMes then returns at once and drops its buffer.
  out->push_back(op);
  long long a = 0;
  long long b = 0;
  std::string s;
  switch (ScriptOpShape(op)) {
    case OperandShape::kNone:
      break;
    case OperandShape::kU8:
      if (!number(0, 255, &a)) return false;
      out->push_back(static_cast<std::uint8_t>(a));
      break;
    case OperandShape::kU16:
      // The range joins the signed and the unsigned reading of a 16-bit word: -1 and 65535 both
      // store FF FF.
      if (!number(-32768, 65535, &a)) return false;
      PutU16(out, a);
      break;
    case OperandShape::kU8U8:
      if (!number(0, 255, &a) || !number(0, 255, &b)) return false;
      if (op == OP_ENDIF) std::swap(a, b);  // written "endif ID": the id is the second byte
      out->push_back(static_cast<std::uint8_t>(a));
      out->push_back(static_cast<std::uint8_t>(b));
      break;
    case OperandShape::kFourWords:
      for (int k = 0; k < 4; ++k) {
        if (!number(-32768, 65535, &a)) return false;
        PutU16(out, a);
      }
      break;
    case OperandShape::kName:
      if (!name(&s)) return false;
      out->insert(out->end(), s.begin(), s.end());
      out->push_back(0);
      break;
    case OperandShape::kText:
    case OperandShape::kSpeaker:
      // The bare word selects the fixed name; a quoted "protagonist" is ordinary text. This form
      // is the opcode, the marker and two numbers, four bytes without a terminator.
      if (op == OP_SPEAKER && next < args.size() && args[next].kind == Token::kWord &&
          args[next].text == "protagonist") {
        ++next;
        out->push_back(kSpeakerProtagonist);
        if (!number(0, 255, &a) || !number(0, 255, &b)) return false;
        out->push_back(static_cast<std::uint8_t>(a));
        out->push_back(static_cast<std::uint8_t>(b));
        break;
      }
      if (!name(&s, true)) return false;
      // The subtraction wraps within a byte: 'A' (0x41) is stored as 0x21, a newline (0x0A) as
      // 0xEA and NUL as 0xE0. A half-width space would become the 0 that ends the text, while a
      // full-width space (81 40) passes as 61 20.
      for (char c : s) {
        const std::uint8_t stored = static_cast<std::uint8_t>(static_cast<std::uint8_t>(c) - 0x20);
        if (stored == 0) {
          *error = "a text cannot hold a half-width space (it would end the text)";
          return false;
        }
        out->push_back(stored);
      }
      out->push_back(0);
      if (op == OP_SPEAKER && !s.empty() &&
          static_cast<std::uint8_t>(s[0] - 0x20) == kSpeakerProtagonist) {
        *error = "a speaker text cannot start with the protagonist's marker byte";
        return false;
      }
      break;
    case OperandShape::kU8Name:
      // The byte may be left out before a name that is not a number ("jump_script day01").
      if (next < args.size() && args[next].kind != Token::kNumber) {
        a = 0;
      } else if (!number(0, 255, &a)) {
        return false;
      }
      out->push_back(static_cast<std::uint8_t>(a));
      if (!name(&s)) return false;
      out->insert(out->end(), s.begin(), s.end());
      out->push_back(0);
      break;
    case OperandShape::kUnknown:
      *error = "not an instruction";
      return false;
  }
  if (next < args.size()) {
    *error = "too many operands";
    return false;
  }
  return true;
}

// Quotes Shift-JIS bytes as a source string that reads back to exactly them.
std::string Quote(const std::string& sjis) {
  std::string utf8;
  std::string back;
  // CP932 has more than one code for some characters, and these do not all survive the trip
  // through UTF-8. Readable text is used only if the way back yields the same bytes; otherwise the
  // second branch escapes them.
  const bool clean = Convert("UTF-8", "CP932", sjis, &utf8) &&
                     Convert("CP932", "UTF-8", utf8, &back) && back == sjis;
  std::string out = "\"";
  if (clean) {
    for (char c : utf8) {
      const auto u = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
      } else if (c == '\n') {
        out += "\\n";
      } else if (u < 0x20 || u == 0x7F) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", u);
        out += hex;
      } else {
        out += c;
      }
    }
  } else {
    // A trail byte in the ASCII range may stay a plain letter, as ASCII converts to itself; a
    // trail byte 0x5C goes out as \x5C.
    for (char c : sjis) {
      const auto u = static_cast<unsigned char>(c);
      if (u >= 0x21 && u < 0x7F && c != '"' && c != '\\') {
        out += c;
      } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", u);
        out += hex;
      }
    }
  }
  return out + "\"";
}

void EmitBytes(std::ostringstream& os, const std::uint8_t* data, std::size_t count) {
  for (std::size_t i = 0; i < count; i += 16) {
    os << ".bytes";
    for (std::size_t k = i; k < count && k < i + 16; ++k) {
      char hex[8];
      std::snprintf(hex, sizeof hex, " 0x%02X", data[k]);
      os << hex;
    }
    os << "\n";
  }
}

std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

// Header values and code are gathered apart, so .header and .noheader may stand anywhere in the
// source. *out changes only after the last line has passed; `error` may be null.
bool AssembleMes(const std::string& source, std::vector<std::uint8_t>* out, std::string* error) {
  Bytes header;
  Bytes code;
  bool writeHeader = true;
  std::istringstream lines(source);
  std::string line;
  int lineNo = 0;
  while (std::getline(lines, line)) {
    ++lineNo;
    std::vector<Token> tokens;
    std::string why;
    auto fail = [&](const std::string& reason) {
      if (error != nullptr) *error = "line " + std::to_string(lineNo) + ": " + reason;
      return false;
    };
    if (!Tokenize(line, &tokens, &why)) return fail(why);
    if (tokens.empty()) continue;
    if (tokens[0].kind != Token::kWord) return fail("a line starts with a mnemonic");
    const std::string& word = tokens[0].text;
    const std::vector<Token> args(tokens.begin() + 1, tokens.end());
    // .bytes adds to the code at its place between the instructions; .header stores 32-bit values,
    // low byte first, and repeated lines add up.
    if (word == ".header" || word == ".bytes") {
      for (const Token& t : args) {
        const long long high = word == ".header" ? 0xFFFFFFFFLL : 255;
        if (t.kind != Token::kNumber || t.number < 0 || t.number > high) {
          return fail("bad value " + t.text);
        }
        if (word == ".bytes") {
          code.push_back(static_cast<std::uint8_t>(t.number));
        } else {
          for (int k = 0; k < 4; ++k)
            header.push_back(static_cast<std::uint8_t>(t.number >> (8 * k)));
        }
      }
      continue;
    }
    if (word == ".noheader") {
      writeHeader = false;
      continue;
    }
    const Mnemonic* found = nullptr;
    for (const Mnemonic& m : kMnemonics) {
      if (word == m.name) found = &m;
    }
    if (found == nullptr) return fail("unknown mnemonic " + word);
    if (!AssembleOp(found->op, args, &code, &why)) return fail(why);
  }
  out->clear();
  if (writeHeader) {
    // The count leaves itself out: `.header 7 8` writes 2, 7 and 8 as 12 bytes, and a source
    // without .header gets four zero bytes. Under .noheader the gathered values are dropped.
    const std::uint32_t count = static_cast<std::uint32_t>(header.size() / 4);
    for (int k = 0; k < 4; ++k) out->push_back(static_cast<std::uint8_t>(count >> (8 * k)));
    out->insert(out->end(), header.begin(), header.end());
  }
  out->insert(out->end(), code.begin(), code.end());
  return true;
}

std::string DisassembleMes(const std::vector<std::uint8_t>& file) {
  std::ostringstream os;
  std::size_t start = 0;
  if (file.size() >= 4) {
    // 64 bits keep 4 * (count + 1) from wrapping for a count near 0xFFFFFFFF, which would let a
    // damaged header pass.
    const std::uint64_t count = static_cast<std::uint64_t>(file[0]) | (file[1] << 8) |
                                (file[2] << 16) | (static_cast<std::uint64_t>(file[3]) << 24);
    if (4 * (count + 1) <= file.size()) {
      start = static_cast<std::size_t>(4 * (count + 1));
      if (count > 0) {
        os << ".header";
        for (std::size_t i = 4; i < start; i += 4) {
          os << " "
             << (file[i] | (file[i + 1] << 8) | (file[i + 2] << 16) |
                 (static_cast<std::uint32_t>(file[i + 3]) << 24));
        }
        os << "\n";
      }
    }
  }
  // A header that fits sets start to 4 or more, so 0 means the file is shorter than four bytes or
  // its count runs past the end. The whole file then becomes raw bytes.
  if (start == 0) {
    os << ".noheader\n";
    EmitBytes(os, file.data(), file.size());
    return os.str();
  }
  std::size_t at = start;
  while (at < file.size()) {
    const std::uint8_t* p = file.data() + at;
    const std::size_t available = file.size() - at;
    const std::size_t length = ScriptOpLength(p, available);
    if (length == 0) {
      // Not an instruction: one raw byte, then go on.
      const OperandShape shape = ScriptOpShape(p[0]);
      // An unknown opcode costs one byte, after which decoding tries again. A known one without a
      // length takes the rest of the file with it, so its leftover bytes are not read as
      // instructions.
      const std::size_t raw = shape == OperandShape::kUnknown ? 1 : available;
      EmitBytes(os, p, raw);
      at += raw;
      continue;
    }
    const std::uint8_t op = p[0];
    os << NameOf(op);
    switch (ScriptOpShape(op)) {
      case OperandShape::kNone:
        break;
      case OperandShape::kU8:
        os << " " << int{p[1]};
        break;
      case OperandShape::kU16:
        os << " " << U16(p + 1);
        break;
      case OperandShape::kU8U8:
        // Undoes the swap made in AssembleOp: the stored bytes 0 7 print as `endif 7 0`, which
        // assembles to 0 7 again.
        if (op == OP_ENDIF) {
          os << " " << int{p[2]} << " " << int{p[1]};
        } else {
          os << " " << int{p[1]} << " " << int{p[2]};
        }
        break;
      case OperandShape::kFourWords:
        // Words from 0x8000 up print as negative numbers, FE FF as -2; AssembleOp accepts that
        // spelling and stores the same bytes.
        for (int k = 0; k < 4; ++k) os << " " << static_cast<std::int16_t>(U16(p + 1 + 2 * k));
        break;
      case OperandShape::kName:
        // Reads up to the name's NUL, so it relies on ScriptOpLength giving a length just when
        // that NUL lies inside the file.
        os << " " << Quote(std::string(reinterpret_cast<const char*>(p + 1)));
        break;
      case OperandShape::kU8Name:
        os << " " << int{p[1]} << " " << Quote(std::string(reinterpret_cast<const char*>(p + 2)));
        break;
      case OperandShape::kText:
      case OperandShape::kSpeaker: {
        if (op == OP_SPEAKER && length == 4 && p[1] == kSpeakerProtagonist) {
          os << " protagonist " << int{p[2]} << " " << int{p[3]};
          break;
        }
        std::string decoded;
        // Adding 0x20 wraps as the subtraction did: a stored 0xE0 becomes NUL, which Quote writes
        // as \x00.
        for (std::size_t k = 1; p[k] != 0; ++k) {
          decoded += static_cast<char>(static_cast<std::uint8_t>(p[k] + 0x20));
        }
        os << " " << Quote(decoded);
        break;
      }
      case OperandShape::kUnknown:
        break;
    }
    os << "\n";
    at += length;
  }
  return os.str();
}

}  // namespace kestrel_mes
