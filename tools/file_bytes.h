// Whole files and little-endian numbers for the authoring tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel_tools {

// The file's bytes; false when it cannot be opened or read to its end, with `cause` (when given)
// saying why in the file errors' words.
bool ReadFileBytes(const std::string& path, std::vector<std::uint8_t>* bytes,
                   std::string* cause = nullptr);

// Makes a write past the process's file-size limit fail, so that it is named with its cause like
// a full disk, instead of ending the program without a word and leaving its temporary file. The
// programs call it first.
void LetWritesFailPastTheFileSizeLimit();

// Writes the bytes as the file `path` (a host path) the way the players write theirs, through
// FileReplace: only a plain file or nothing is replaced, a link is written through and stays, and
// the temporary file has a name of the system's own, so a user's "<path>.tmp" is never touched.
// A path that the system would take for another file (one that differs from an existing name only
// in case, or holds a '\' or a character Shift-JIS cannot hold) is refused before anything is
// written. False when anything failed; nothing is then left behind and `cause` (when given) says
// why in FileReplaceCause's words.
bool WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes,
                    std::string* cause = nullptr);

// True when nothing at all stands at `path` (not even a link that leads nowhere).
bool NothingAt(const std::string& path);

// Removes the plain file at `path` that this run made (the caller saw NothingAt before writing
// it), after a later step of the run failed. A link, or anything but a plain file, is left alone.
void RemoveFileThisRunMade(const std::string& path);

// The little-endian number of `count` bytes (1 to 4) at `at`; the caller checks the bounds.
std::uint32_t ReadLe(const std::vector<std::uint8_t>& bytes, std::size_t at, int count);

// Appends the low `count` bytes (1 to 4) of `value`, least significant first.
void AppendLe(std::vector<std::uint8_t>& out, std::uint32_t value, int count);

}  // namespace kestrel_tools
