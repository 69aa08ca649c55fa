// Content of the particular game that the conversion rules refer to by name. Replace the lists in
// game_content.cpp to convert another release of the game.
#pragma once

#include <cstddef>

// The pictures drawn as interface chips, thumbnails and effects: magenta-keyed 24-bit pictures
// that the converter turns into pictures with an alpha plane. Whole file names, compared without
// regard to ASCII case.
inline constexpr std::size_t kAlphaChipNameCount = 34;
extern const char* const kAlphaChipNames[kAlphaChipNameCount];

// Prefix (three letters, the '_' follows) of further alpha-chip pictures.
extern const char* const kAlphaChipPrefix;

// Prefixes (three letters, the '_' follows) of character pictures whose transparent side margins
// are cut off.
inline constexpr std::size_t kTrimPrefixCount = 6;
extern const char* const kTrimPrefixes[kTrimPrefixCount];

// The one picture that is never converted.
extern const char* const kSkippedPictureName;

// What the player loads before anything else, as the game folder holds it: the logo and the
// title's pictures, and the script a new game begins with. A data set without one of them cannot
// start.
inline constexpr std::size_t kStartItemCount = 8;
extern const char* const kStartItems[kStartItemCount];

// The folders the game reads its pictures and scripts from, parents first, with what the
// player takes from them.
struct GameItemFolder {
  const char* folder;  // under the game folder
  const char* holds;
};
inline constexpr std::size_t kItemFolderCount = 3;
extern const GameItemFolder kItemFolders[kItemFolderCount];

// True when the name is on the alpha-chip list or starts with the alpha-chip prefix.
bool IsAlphaChipPicture(const char* fileName);
// True when the name starts with one of the trim prefixes.
bool IsTrimmedPicture(const char* fileName);
