// The authoring programs' command line, read by one rule for all of them: --help or -h prints the
// usage on standard output and ends the program with 0 before anything is made; an unknown
// option, an option without its value, a value outside its range, a name too many or a name
// missing is refused with the reason and the usage on standard error and exit code 2, also before
// anything is made. Options may stand before, between or after the names; after "--" every
// argument is a name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel_tools {

// Exit code of a refused command line.
inline constexpr int kToolExitUsage = 2;

class ToolCommandLine {
 public:
  // `program`: the name the messages start with. `usage`: the whole usage text, ending in a
  // newline. `names`: what the names stand for, in order ("IN.bmp", "OUT.crx"); the first
  // `required` of them must be given. `flags`: the options without a value; `valued`: the options
  // followed by one.
  ToolCommandLine(std::string program, std::string usage, std::vector<std::string> names,
                  std::size_t required, std::vector<std::string> flags,
                  std::vector<std::string> valued);

  // Reads the arguments after the program's own name.
  void Read(int argc, const char* const* argv);

  // The name given at `index`; empty when it was not given.
  const std::string& Name(std::size_t index) const;
  // True when the option was given (a valued option with its value).
  bool Has(const std::string& option) const;
  // The option's value (the last one when it was given more than once); empty when not given.
  const std::string& Value(const std::string& option) const;

  // The option's value as a whole decimal number from `low` to `high`, or `fallback` when the
  // option was not given. Any other value refuses the line (`alsoTaken` names what else the caller
  // takes, as "or cycle") and gives `fallback`.
  std::int64_t Number(const std::string& option, std::int64_t low, std::int64_t high,
                      std::int64_t fallback, const std::string& alsoTaken = "");
  // The name at `index` when it is one of `choices`, or `fallback` when it was not given; any
  // other name refuses the line.
  std::string NameChoice(std::size_t index, const std::vector<std::string>& choices,
                         const std::string& fallback);
  // The same for an option's value.
  std::string Choice(const std::string& option, const std::vector<std::string>& choices,
                     const std::string& fallback);

  // Refuses the line for a reason of the caller's own. The first reason found is the one told.
  void Refuse(const std::string& reason);

  // -1 when the program goes on. Otherwise the exit code, the usage already printed: 0 when it
  // was asked for, kToolExitUsage (after "<program>: <reason>") when the line is refused.
  int Finish() const;

 private:
  struct Given {
    std::string option;
    std::string value;
  };
  const Given* Find(const std::string& option) const;

  std::string program_;
  std::string usage_;
  std::vector<std::string> nameLabels_;
  std::size_t required_;
  std::vector<std::string> flags_;
  std::vector<std::string> valued_;
  std::vector<std::string> names_;
  std::vector<Given> given_;
  bool help_ = false;
  std::string refusal_;
};

// `text` as a whole decimal number from `low` to `high`: digits only, with a leading '-' for a
// negative number; no blank, no '+', no tail. False (and `value` untouched) for anything else.
bool ReadWholeNumber(const std::string& text, std::int64_t low, std::int64_t high,
                     std::int64_t* value);

}  // namespace kestrel_tools
