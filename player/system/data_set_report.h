// The line the player writes to the device's debug output when it finds no data set, so that a
// person who started it without one is not left looking at a black screen. The game itself
// goes on as it would (its first picture load then ends it).
#pragma once

#include <string>
#include <vector>

// A data folder of kestrel.cfg that was not taken, and why.
struct PassedOverFolder {
  std::string key;     // "DATA01"
  std::string folder;  // Shift-JIS: as resolved, or the value as written when it never was
  std::string why;
};

// Why the configured data folder `folder` (Shift-JIS, resolved, its path with `probeName` short
// enough to be looked up) holds no `probeName`: no separator at its end (the name is put right
// after the folder's text), what stands in the folder's place, the other screen's data set, or
// no archive in it at all. The words of the file errors are the platform's.
std::string WhyFolderHoldsNoDataSet(const std::string& folder, const char* probeName);

// `defaultFolder` (with its trailing backslash) was not probed by the search and is tested
// here; nothing is written when it holds `probeName`. `configured` are the folders of
// kestrel.cfg that were passed over, each quoted in the line with its key and why. All texts
// Shift-JIS.
void ReportMissingDataSet(const char* defaultFolder, const char* probeName,
                          const std::vector<PassedOverFolder>& configured);
