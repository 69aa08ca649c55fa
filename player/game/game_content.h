// Game content that the engine reads but does not define: the scene table, the event pictures
// that the manner mode darkens, and the protagonist's fixed name. Filled for the bundled sample
// game; a data set of another story replaces this module.
#pragma once

#include <cstdint>

// One row of the scene table: in-story date (month 0: no date; then day 1 the prologue, day 2
// the epilogue, day 0 an undated scene), the scene's script name and its title (Shift-JIS).
struct SceneRow {
  std::int16_t month;
  std::int16_t day;
  char scriptName[32];
  char title[32];
};
static_assert(sizeof(SceneRow) == 68);

// The rows, ended by a row whose month is negative.
const SceneRow* SceneTable();
// Rows before that end (every row the scene replay's pages reach).
std::uint32_t SceneCount();
// The script name of a row ("" for a row without a scene or past the end).
const char* SceneScript(std::uint32_t row);

// The script a story of a route menu starts with: menu 0 the after stories, 1 the drama
// prologues, 2 the third group; stories in the order of the menu's tiles. nullptr for a story
// the menu does not have.
const char* RouteScript(std::uint32_t menu, std::uint32_t story);

// 1 and the title (at most 31 bytes and a NUL), month and day when `scriptName` is a scene
// (ASCII case ignored); else 0 with an empty title and month and day 0.
std::uint32_t FindSceneTitle(const char* scriptName, char* title, std::int32_t* month,
                             std::int32_t* day);

// 1 when the event picture name ("bg\..." form) is one the manner mode darkens.
std::uint32_t IsDarkenedEventPicture(const char* name);

// The speaker name shown for the protagonist: two full-width characters (4 bytes) and a NUL.
const char* ProtagonistName();

// The script that a new game starts with (the first scene of the table).
const char* FirstSceneScript();

// The names of the game's 15 characters in the order of the voice table (Shift-JIS); "" for a
// number outside 0-14.
const char* CharacterName(int n);

// --- The gallery's picture table and the music mode's track table (game_content_extras.cpp) ---

// One row of the picture table: the picture number (rows sorted by it; rows of one number are the
// variants of one thumbnail; -1 ends the table), the character group 0-6 and the picture's name
// as the unlocked-picture list holds it (no folder, no extension). Placeholder numbers have one
// row with an empty name: they never unlock and no page shows them.
struct CgTableRow {
  std::int32_t number;
  std::uint32_t group;
  const char* name;
};

inline constexpr std::uint32_t kCgTableRows = 576;
inline constexpr std::uint32_t kCgGroups = 7;
inline constexpr std::uint32_t kCgMaxPages = 3;
inline constexpr std::uint32_t kCgThumbsPerPage = 9;

// The rows followed by the end row.
const CgTableRow* CgTable();

// How a gallery group lays out its pages and its thumbnail sheet: thumbnail i of page p shows
// picture number base + 9p + i; its sheet cell is idx = 9p + i (less `skip` from `threshold` on),
// at column idx mod columns and row idx / columns of 96x72 cells; the highlighted look lies
// `highlightOffset` units lower.
struct CgGroupLayout {
  const char* sheet;
  std::uint32_t pages;
  std::uint32_t base;
  std::uint32_t thumbs[kCgMaxPages];
  std::uint32_t threshold;
  std::uint32_t skip;
  std::uint32_t columns;
  std::uint32_t highlightOffset;
  std::uint32_t lastNumber;  // the group's numbers run from base to here
};

// The layout of group g, or nullptr for a group outside 0-6.
const CgGroupLayout* CgGroup(std::uint32_t group);
// Pages of group g (1 for a group outside 0-6, so that page 0 is always valid).
std::uint32_t CgGroupPages(std::uint32_t group);

// The music mode's tracks 1-51 and the BGM number each plays.
inline constexpr std::uint32_t kMusicTracks = 51;
// BGM number of track t; 0 for track 0 and for any number past the last track.
std::uint32_t TrackBgm(std::uint32_t track);
