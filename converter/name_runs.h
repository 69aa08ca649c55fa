// Lists of names as the end of a run prints them: names that differ only in a number one higher
// than the one before are folded into a run ("data/se/000.mp3 to 041.mp3",
// "AdvData\voice.dat #45 to #69"), so that a cause that hit many numbered items stays one line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// A name taken apart around its number.
struct NumberedName {
  std::string head;    // before the number, shown once for a run ("data/se/", "AdvData\voice.dat ")
  std::string mark;    // right before the number, shown again at a run's end ("#" or "")
  std::string number;  // decimal digits; empty when the name has no number to join a run with
  std::string tail;    // after the number, shown again at a run's end (".mp3")
  std::string aside;   // shown only when the name stands alone (" (sxi\v0003.pcm)")
  bool flagged = false;  // set by the caller: names join a run only with names flagged alike
};

// Takes apart a numbered file ("data\se\041.mp3", '\' or '/' separated: the digits are the whole
// name before its extension) or a numbered entry of a file ("AdvData\voice.dat #45", with its
// own name after it in brackets as the aside). Any other name comes back whole in `head`.
NumberedName SplitNumberedName(const std::string& name);

// A run of names: names[first] to names[last], and how it reads.
struct NameRun {
  std::size_t first = 0;
  std::size_t last = 0;
  std::string text;  // the name itself when first == last
};

// Folds neighbours of `names` (in the order given) into runs.
std::vector<NameRun> FoldNameRuns(const std::vector<NumberedName>& names);
