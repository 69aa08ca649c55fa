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
