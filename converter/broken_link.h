// Links that cannot be followed, in the words every line of the converter uses for them.
#pragma once

#include <string>

// When the host path `hostPath` is a symbolic link that cannot be followed: what it is, with where
// it leads ("a link to a missing place (/mnt/disk/SYSTEM)", "a link in a chain of symbolic links
// that never ends (SYSTEM)"). "" for anything else, a missing name or a link that can be followed.
std::string DescribeBrokenLink(const std::string& hostPath);
