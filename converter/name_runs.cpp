/*
 * Takes names apart around a number and joins neighbours whose numbers rise by one into a single
 * piece of text. SplitNumberedName tries the entry form first, then a file name made only of
 * digits. FoldNameRuns compares a name just with the one before it, so the caller's order decides
 * what folds.
 */
#include "converter/name_runs.h"

#include <algorithm>
#include <cctype>

namespace {

// Longer numbers are never folded: their value would not fit the arithmetic below.
constexpr std::size_t kLongestNumber = 9;
constexpr char kEntryMark[] = " #";

bool AllDigits(const std::string& text, std::size_t from, std::size_t to) {
  return from < to && std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from),
                                  text.begin() + static_cast<std::ptrdiff_t>(to), [](char c) {
                                    return std::isdigit(static_cast<unsigned char>(c)) != 0;
                                  });
}

// "<file> #<digits>", or that followed by " (<own name>)".
bool SplitEntry(const std::string& name, NumberedName* split) {
  // A mark without digits behind it does not end the search: "a #x #12" fails at the first mark
  // and splits at the second.
  for (std::size_t at = name.find(kEntryMark); at != std::string::npos;
       at = name.find(kEntryMark, at + 1)) {
    const std::size_t digits = at + 2;
    std::size_t end = digits;
    while (end < name.size() && std::isdigit(static_cast<unsigned char>(name[end])) != 0) ++end;
    if (end == digits) continue;
    const bool alone = end == name.size();
    const bool withOwnName = name.compare(end, 2, " (") == 0 && name.back() == ')';
    if (!alone && !withOwnName) continue;
    // The head keeps the space and leaves out the mark: "voice.dat #45" gives "voice.dat ", "#"
    // and "45".
    split->head = name.substr(0, at + 1);
    split->mark = "#";
    split->number = name.substr(digits, end - digits);
    split->aside = name.substr(end);
    return true;
  }
  return false;
}

// `b` continues the run that ends with `a`. Numbers of one width follow each other ("009", "010");
// numbers written without leading zeros may grow a digit ("#9", "#10").
bool Continues(const NumberedName& a, const NumberedName& b) {
  // The empty and length tests must come first: the code below reads the first digit and calls
  // std::stoul, which throws on an empty string.
  if (a.number.empty() || b.number.empty() || a.head != b.head || a.mark != b.mark ||
      a.tail != b.tail || a.flagged != b.flagged || a.number.size() > kLongestNumber ||
      b.number.size() > kLongestNumber) {
    return false;
  }
  const bool sameWidth = a.number.size() == b.number.size();
  // "9" and "10" join, as neither is padded; "09" and "010" do not, because their widths differ
  // and both start with a zero.
  const bool unpadded =
      (a.number == "0" || a.number[0] != '0') && (b.number == "0" || b.number[0] != '0');
  return (sameWidth || unpadded) && std::stoul(b.number) == std::stoul(a.number) + 1;
}

}  // namespace

NumberedName SplitNumberedName(const std::string& name) {
  NumberedName split;
  if (SplitEntry(name, &split)) return split;
  const std::size_t slash = name.find_last_of("/\\");
  const std::size_t fileAt = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = name.rfind('.');
  // A dot inside a folder name is no extension: in "a.b/041" the number is still "041".
  if (dot == std::string::npos || dot < fileAt) dot = name.size();
  if (!AllDigits(name, fileAt, dot)) {
    split.head = name;
    return split;
  }
  split.head = name.substr(0, fileAt);
  split.number = name.substr(fileAt, dot - fileAt);
  split.tail = name.substr(dot);
  return split;
}

std::vector<NameRun> FoldNameRuns(const std::vector<NumberedName>& names) {
  std::vector<NameRun> runs;
  for (std::size_t i = 0; i < names.size();) {
    std::size_t end = i + 1;
    while (end < names.size() && Continues(names[end - 1], names[end])) ++end;
    const NumberedName& first = names[i];
    NameRun run;
    run.first = i;
    run.last = end - 1;
    run.text = first.head + first.mark + first.number + first.tail;
    if (end - i > 1) {
      const NumberedName& last = names[end - 1];
      // The asides of a run's names are dropped here.
      run.text += " to " + last.mark + last.number + last.tail;
    } else {
      run.text += first.aside;
    }
    runs.push_back(std::move(run));
    // A gap or a repeated number ends the run, and the next one starts at that name.
    i = end;
  }
  return runs;
}
