// Why a game folder was refused at Start, in words for the person at the host: the one text the
// dialog's warning adds to its own and a run without a window prints.
#pragma once

#include <string>

// The game's program, whose presence makes a folder the game's folder.
inline constexpr char kGameExecutableName[] = "STARDISC.EXE";

// Why `hostFolder` (a host path) holds no kGameExecutableName: it does not exist, is a link that
// cannot be followed, cannot be reached, is a file, or is a folder without it ("looked for
// STARDISC.EXE in /games/x").
std::string GameFolderProblem(const std::string& hostFolder);
