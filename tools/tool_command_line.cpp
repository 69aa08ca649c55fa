/*
 * Sorts a program's arguments into names and given options in one pass, then answers the caller's
 * questions about them. Nothing is printed on the way: Read and the checking getters leave their
 * complaint in one shared refusal text, and Finish turns it into output and an exit code. Number,
 * NameChoice and Choice can still refuse after Read, and they return the fallback when they do, so
 * call Finish after the last of them and before using the results.
 */
#include "tools/tool_command_line.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace kestrel_tools {

namespace {

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

std::string Joined(const std::vector<std::string>& list) {
  std::string text;
  for (std::size_t i = 0; i < list.size(); ++i) {
    // The separator before the last item differs: a, b, c become "a, b or c", and two items become
    // "a or b".
    if (i > 0) text += i + 1 == list.size() ? " or " : ", ";
    text += list[i];
  }
  return text;
}

// Name and Value return references, so the empty answer has to be an object that outlives the
// call.
const std::string kNothing;

}  // namespace

bool ReadWholeNumber(const std::string& text, std::int64_t low, std::int64_t high,
                     std::int64_t* value) {
  const bool negative = !text.empty() && text[0] == '-';
  const std::size_t first = negative ? 1 : 0;
  // Catches both the empty text and a lone "-", which have no digits to read.
  if (text.size() == first) return false;
  // Past this many digits no value is in any range the tools take; stopping early keeps the
  // arithmetic from overflowing on a long row of digits.
  constexpr std::size_t kMostDigits = 15;
  // Leading zeros count as digits here, so a 1 written with fifteen zeros before it is refused
  // too.
  if (text.size() - first > kMostDigits) return false;
  std::int64_t magnitude = 0;
  for (std::size_t i = first; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    magnitude = magnitude * 10 + (text[i] - '0');
  }
  const std::int64_t number = negative ? -magnitude : magnitude;
  if (number < low || number > high) return false;
  *value = number;
  return true;
}

ToolCommandLine::ToolCommandLine(std::string program, std::string usage,
                                 std::vector<std::string> names, std::size_t required,
                                 std::vector<std::string> flags, std::vector<std::string> valued)
    : program_(std::move(program)),
      usage_(std::move(usage)),
      nameLabels_(std::move(names)),
      required_(required),
      flags_(std::move(flags)),
      valued_(std::move(valued)) {}

void ToolCommandLine::Read(int argc, const char* const* argv) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An empty argument counts as a name. Any argument starting with '-', a negative number
    // included, can be a name only after "--".
    if (optionsEnded || arg.empty() || arg[0] != '-') {
      // Refusing does not stop the loop. The surplus name is stored as well, so this test holds
      // just for the first one too many, which is enough because the first reason stays.
      if (names_.size() == nameLabels_.size()) Refuse("one name too many: " + arg);
      names_.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help" || arg == "-h") {
      help_ = true;
    } else if (Contains(flags_, arg)) {
      given_.push_back({arg, ""});
    } else if (!Contains(valued_, arg)) {
      Refuse("unknown option " + arg);
    } else if (i + 1 >= argc) {
      Refuse("missing value after " + arg);
    } else {
      // Takes the next argument whatever it looks like, so a value may be "-5" or even "--", which
      // then does not end the options.
      given_.push_back({arg, argv[++i]});
    }
  }
  // The count of names given is also the index of the first missing one: with two required and one
  // given, label 1 is told. This needs `required_` to be no larger than the number of labels.
  if (names_.size() < required_) Refuse("missing " + nameLabels_[names_.size()]);
}

const std::string& ToolCommandLine::Name(std::size_t index) const {
  return index < names_.size() ? names_[index] : kNothing;
}

const ToolCommandLine::Given* ToolCommandLine::Find(const std::string& option) const {
  // Searching from the back makes the last of repeated options win. The pointer returned goes into
  // `given_`, so it must not be kept across another Read.
  for (auto it = given_.rbegin(); it != given_.rend(); ++it) {
    if (it->option == option) return &*it;
  }
  return nullptr;
}

bool ToolCommandLine::Has(const std::string& option) const { return Find(option) != nullptr; }

const std::string& ToolCommandLine::Value(const std::string& option) const {
  const Given* given = Find(option);
  return given != nullptr ? given->value : kNothing;
}

std::int64_t ToolCommandLine::Number(const std::string& option, std::int64_t low, std::int64_t high,
                                     std::int64_t fallback, const std::string& alsoTaken) {
  const Given* given = Find(option);
  if (given == nullptr) return fallback;
  std::int64_t value = fallback;
  // A failed read leaves `value` at the fallback. `alsoTaken` only words the message; a caller
  // that takes such a word must test for it before calling Number.
  if (!ReadWholeNumber(given->value, low, high, &value)) {
    Refuse("bad value for " + option + ": " + given->value + " (a whole number from " +
           std::to_string(low) + " to " + std::to_string(high) +
           (alsoTaken.empty() ? "" : " " + alsoTaken) + ")");
  }
  return value;
}

std::string ToolCommandLine::NameChoice(std::size_t index, const std::vector<std::string>& choices,
                                        const std::string& fallback) {
  // The fallback is not checked against `choices`, so it may be a value outside them that marks an
  // absent name.
  if (index >= names_.size()) return fallback;
  if (Contains(choices, names_[index])) return names_[index];
  Refuse("bad " + nameLabels_[index] + ": " + names_[index] + " (" + Joined(choices) + ")");
  return fallback;
}

std::string ToolCommandLine::Choice(const std::string& option,
                                    const std::vector<std::string>& choices,
                                    const std::string& fallback) {
  const Given* given = Find(option);
  if (given == nullptr) return fallback;
  if (Contains(choices, given->value)) return given->value;
  Refuse("bad value for " + option + ": " + given->value + " (" + Joined(choices) + ")");
  return fallback;
}

void ToolCommandLine::Refuse(const std::string& reason) {
  // An empty reason would leave the line accepted, since an empty text means no refusal.
  if (refusal_.empty()) refusal_ = reason;
}

int ToolCommandLine::Finish() const {
  // Help goes before any refusal, so "--help" with the required names missing still returns 0.
  if (help_) {
    std::fputs(usage_.c_str(), stdout);
    return 0;
  }
  if (refusal_.empty()) return -1;
  std::fprintf(stderr, "%s: %s\n%s", program_.c_str(), refusal_.c_str(), usage_.c_str());
  return kToolExitUsage;
}

}  // namespace kestrel_tools
