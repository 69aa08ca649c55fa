/*
 * Turns the text of an input script into a list of events in frame order; it only parses and
 * delivers nothing itself. Each line loses its comment, is split at blanks and is then handled by
 * its second word in lower case, with numbers and button names going through the small strict
 * parsers above the main function. press and tap each yield a second event one frame later, which
 * can put the list out of order even when the script is sorted, so it is sorted at the end. The
 * first bad line stops the parse, empties the list and leaves a message with the line's number.
 */
#include "platform/ce/device/input_script.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

#include "platform/ce/device/device_keys.h"

namespace {

// Base 0 takes decimal, 0x for hexadecimal and a leading 0 for octal, so "010" is 8. Trailing
// characters, as in "12ms", are refused. strtoull accepts a minus sign and wraps the value, hence
// the test of the first character; on overflow it returns its maximum, which the range test
// catches.
bool ParseUnsigned(const std::string& text, std::uint32_t* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
  if (*end != '\0' || parsed > 0xFFFFFFFFull || text[0] == '-') return false;
  *value = static_cast<std::uint32_t>(parsed);
  return true;
}

// Always decimal, so "010" is 10 here. Negative values are allowed within the signed 16-bit range.
bool ParseInt(const std::string& text, int* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || parsed < -32768 || parsed > 32767) return false;
  *value = static_cast<int>(parsed);
  return true;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

unsigned HostButtonVirtualKey(const std::string& name) {
  const std::string lower = Lower(name);
  if (lower == "up") return kDeviceKeyUp;
  if (lower == "down") return kDeviceKeyDown;
  if (lower == "left") return kDeviceKeyLeft;
  if (lower == "right") return kDeviceKeyRight;
  if (lower == "a") return kDeviceKeyA;
  if (lower == "b") return kDeviceKeyB;
  if (lower == "c") return kDeviceKeyC;
  if (lower == "start") return kDeviceKeyStart;
  // A code needs its 0x prefix and must lie in 1 to 255: "0x26" gives 38, while "26" gives 0. Zero
  // is kept for unknown names.
  if (lower.size() > 2 && lower[0] == '0' && lower[1] == 'x') {
    std::uint32_t code;
    if (ParseUnsigned(lower, &code) && code > 0 && code < 0x100) return code;
  }
  return 0;
}

bool HostParseInputScript(const std::string& text, std::vector<HostScriptEvent>* events,
                          std::string* error) {
  events->clear();
  std::istringstream lines(text);
  std::string line;
  int lineNumber = 0;
  // Holds lineNumber by reference, so the message names the line being read, and drops the events
  // of earlier lines so that no half script is left.
  auto fail = [&](const std::string& why) {
    *error = "line " + std::to_string(lineNumber) + ": " + why;
    events->clear();
    return false;
  };
  while (std::getline(lines, line)) {
    ++lineNumber;
    const auto hash = line.find('#');
    // The '#' counts wherever it stands, even within the file name of a cut.
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::vector<std::string> word;
    for (std::string w; words >> w;) word.push_back(w);
    if (word.empty()) continue;
    std::uint32_t frame;
    if (!ParseUnsigned(word[0], &frame) || frame == 0) return fail("frame must be 1 or more");
    if (word.size() < 2) return fail("missing event");
    const std::string verb = Lower(word[1]);
    // kShot only fills the field; every branch that adds an event sets its own kind first.
    HostScriptEvent event{frame, HostScriptEvent::kShot, 0, 0, 0, 0};
    if (verb == "press" || verb == "down" || verb == "up") {
      if (word.size() != 3) return fail(verb + " takes one button");
      event.virtualKey = HostButtonVirtualKey(word[2]);
      if (event.virtualKey == 0) return fail("unknown button '" + word[2] + "'");
      event.kind = verb == "up" ? HostScriptEvent::kKeyUp : HostScriptEvent::kKeyDown;
      events->push_back(event);
      // The list holds a copy of the key down, so the same event is changed and added again: "12
      // press a" gives a key down at 12 and a key up at 13.
      if (verb == "press") {
        // frame + 1 would wrap to 0 here. The key down already added goes when fail empties the
        // list.
        if (frame == 0xFFFFFFFFu) return fail("frame too large");
        event.kind = HostScriptEvent::kKeyUp;
        event.frame = frame + 1;
        events->push_back(event);
      }
    } else if (verb == "tap" || verb == "touch" || verb == "drag") {
      if (word.size() != 4 || !ParseInt(word[2], &event.x) || !ParseInt(word[3], &event.y)) {
        return fail(verb + " takes two coordinates");
      }
      event.kind = verb == "drag" ? HostScriptEvent::kPenMove : HostScriptEvent::kPenDown;
      events->push_back(event);
      if (verb == "tap") {
        if (frame == 0xFFFFFFFFu) return fail("frame too large");
        event.kind = HostScriptEvent::kPenUp;
        event.frame = frame + 1;
        events->push_back(event);
      }
    } else if (verb == "lift") {
      if (word.size() != 2) return fail("lift takes nothing");
      event.kind = HostScriptEvent::kPenUp;
      events->push_back(event);
    } else if (verb == "wait") {
      if (word.size() != 3 || !ParseUnsigned(word[2], &event.ms)) return fail("wait takes ms");
      event.kind = HostScriptEvent::kWait;
      events->push_back(event);
    } else if (verb == "away" || verb == "back") {
      if (word.size() != 2) return fail(verb + " takes nothing");
      event.kind = verb == "away" ? HostScriptEvent::kAway : HostScriptEvent::kBack;
      events->push_back(event);
    } else if (verb == "cut") {
      // The file is the rest of the line, so that a path with blanks stays whole.
      std::uint32_t bytes = 0;
      std::size_t at = line.find_first_not_of(" \t");
      // Steps over the frame, the verb and the size. In "5 cut 100 my file.dat" `at` moves from 0
      // to 2, 6 and 10, and the path is "my file.dat". On a line that is too short it becomes npos
      // and stays so.
      for (int skip = 0; skip < 3 && at != std::string::npos; ++skip) {
        at = line.find_first_not_of(" \t", line.find_first_of(" \t", at));
      }
      // Trailing blanks and the carriage return of a CRLF file are not part of the name.
      const std::size_t end = line.find_last_not_of(" \t\r");
      if (word.size() < 4 || !ParseUnsigned(word[2], &bytes) || at == std::string::npos) {
        return fail("cut takes a size and a file");
      }
      event.kind = HostScriptEvent::kCut;
      event.bytes = bytes;
      event.path = line.substr(at, end + 1 - at);
      events->push_back(event);
    } else if (verb == "shot") {
      if (word.size() != 2) return fail("shot takes nothing");
      event.kind = HostScriptEvent::kShot;
      events->push_back(event);
    } else {
      return fail("unknown event '" + word[1] + "'");
    }
  }
  // Delivery walks the list in frame order; events of one frame keep the file's order.
  std::stable_sort(
      events->begin(), events->end(),
      [](const HostScriptEvent& a, const HostScriptEvent& b) { return a.frame < b.frame; });
  // `error` is written only by fail, so after a success it still holds what the caller had in it.
  return true;
}
