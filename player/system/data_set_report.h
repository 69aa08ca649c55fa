// The line the player writes to the device's debug output when it finds no data set, so that a
// person who started it without one is not left looking at a black screen. The game itself
// goes on as it would (its first picture load then ends it).
#pragma once

#include <string>
#include <vector>

// `defaultFolder` (with its trailing backslash) was not probed by the search and is tested
// here; nothing is written when it holds `probeName`. `configured` are the resolved folders of
// kestrel.cfg that were probed in vain. All texts Shift-JIS.
void ReportMissingDataSet(const char* defaultFolder, const char* probeName,
                          const std::vector<std::string>& configured);
