// The installed font list kept between runs. Building it means loading the host's whole font
// configuration (tens of millions of instructions, more than the rest of start-up together), so
// the list is saved with the state of every file and folder it came from: the configuration's
// files and folders, the font folders and the user's configuration places. A later run takes
// the saved list only while every one of them is exactly as it was, the rule the font library
// itself uses to decide that its own caches are stale, and under the same settings of the
// environment variables the library reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the enumeration reports of one face, as read from the font library.
struct HostFaceTraits {
  std::string family;       // the chosen (Japanese when it has one) family name, UTF-8
  std::int32_t weight = 0;  // the library's weight scale
  std::int32_t slant = 0;
  std::int32_t spacing = 0;
  bool japanese = false;
  bool trueType = false;

  bool operator==(const HostFaceTraits&) const = default;
};

// The state of one watched path, from stat(); a missing path is watched too (it may appear).
struct HostWatchedPath {
  std::string path;
  bool exists = false;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::uint32_t modifiedNanoseconds = 0;
  std::int64_t changedSeconds = 0;
  std::uint32_t changedNanoseconds = 0;

  bool operator==(const HostWatchedPath&) const = default;
};

// A logical font as the library resolved it to a face file: asking the library means loading
// its whole configuration (tens of millions of instructions the first time text is drawn), so
// the answers are kept between runs too, in a file of their own under the same rule as the list.
struct HostFontResolution {
  std::string key;   // what was asked: family, weight, character set, pitch, italic
  std::string file;  // the face file, its face index and whether it is emboldened
  std::int32_t index = 0;
  bool embolden = false;

  bool operator==(const HostFontResolution&) const = default;
};

struct HostFontListRecord {
  std::string key;  // the library's version and the environment it read its configuration under
  std::vector<HostWatchedPath> watched;
  std::vector<HostFaceTraits> faces;            // the list's file
  std::vector<HostFontResolution> resolutions;  // the resolutions' file
};

// The file's bytes and back. Parsing checks every count and length against the bytes there are
// and fails on anything left over; `out` is untouched on failure.
std::vector<std::uint8_t> HostEncodeFontList(const HostFontListRecord& record);
bool HostDecodeFontList(const std::uint8_t* data, std::size_t size, HostFontListRecord* out);
// The resolutions' file (its own magic: neither file is taken for the other) and back, checked
// the same way.
std::vector<std::uint8_t> HostEncodeFontResolutions(const HostFontListRecord& record);
bool HostDecodeFontResolutions(const std::uint8_t* data, std::size_t size, HostFontListRecord* out);

// The current state of a path.
HostWatchedPath HostWatchPath(const std::string& path);

// The key of the running process: the library version and every environment variable that
// can change which configuration is loaded.
std::string HostFontListKey();

// Where the list is kept: $XDG_CACHE_HOME/kestrel/font-list, else $HOME/.cache/kestrel/font-list;
// empty when neither is set (nothing is kept then).
std::string HostFontListCachePath();

// The faces saved by an earlier run when the key matches and every watched path is unchanged.
bool HostReadFontList(std::vector<HostFaceTraits>* faces);

// Saves the faces with the states of the paths they depend on, through a temporary file in the
// same folder, flushed and renamed over the old list. Failures leave the old file or none.
bool HostWriteFontList(const std::vector<HostFaceTraits>& faces,
                       const std::vector<HostWatchedPath>& watched);

// Every path the loaded configuration's answers depend on, with its state now: the
// configuration's files, the folders holding them and its included folders, the font folders
// and the user's configuration places. Loads the configuration when it is not loaded yet.
std::vector<HostWatchedPath> HostWatchFontConfiguration();

// The saved resolutions (font-resolutions beside the list), under the same rule as the list.
// `madeUnder` (when given) receives the state of the configuration they were made under.
bool HostReadFontResolutions(std::vector<HostFontResolution>* resolutions,
                             std::vector<HostWatchedPath>* madeUnder = nullptr);
// Saves them with the states of the paths they depend on, the way the list is saved.
bool HostWriteFontResolutions(const std::vector<HostFontResolution>& resolutions,
                              const std::vector<HostWatchedPath>& watched);
