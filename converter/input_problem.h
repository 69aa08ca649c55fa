// Words for why an input of the install cannot be used, for a failed item's reason: the host
// knows more than the file calls tell the job (a folder, a FIFO, a link to nothing, a name the
// job's Shift-JIS paths cannot hold).
#pragma once

#include <map>
#include <string>

// What keeps the file at `sjisPath` (a Shift-JIS path in the kernel's Windows form) from being
// read whole ("a folder, not a file", "cannot be read: a link that leads nowhere", ...), or ""
// when it is a regular file that can be read.
std::string InputProblem(const char* sjisPath);

// InputProblem for a file that could not be read, never "".
std::string DescribeUnreadableInput(const char* sjisPath);

// The entries of the host folder `sjisFolder` whose names the Shift-JIS listing cannot hold (not
// valid UTF-8, or characters Shift-JIS lacks), keyed by the name the listing shows for them,
// with why. The listing shows such a name with '?' in place of what it cannot hold, a name that
// leads to no file.
std::map<std::string, std::string> UnwritableNamesIn(const char* sjisFolder);

// Why an output folder the job needs is not there and cannot be made: "" when nothing stands in
// its place, else words for what does.
std::string DescribeBlockedFolder(const char* sjisPath);
