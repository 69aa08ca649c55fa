// Whether the player can run in its program folder (the executable's folder, or the one
// KESTREL_PROGRAM_DIR names), looked at before anything else so that a folder the game cannot
// use ends the start with its reason instead of playing, or writing, somewhere else.
#pragma once

#include <string>

// The line that says why the program folder cannot be used, empty when it can: a name with a
// character Shift-JIS (the game's file names) cannot hold would lead every file of the game to
// another name; a path longer than kProgramFolderMaxBytes does not fit the game's path fields;
// something that is no folder (a file, a loop of links) holds neither kestrel.cfg nor data. A
// program folder that is simply missing is no refusal: the game starts and says it found no data
// set, as it does in an empty folder.
std::u16string ProgramFolderRefusal();
