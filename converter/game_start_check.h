// Whether the scan of a game folder found what the player cannot start without, and the folders
// the game reads its pictures and scripts from (game_content.h).
#pragma once

#include <string>
#include <vector>

struct ConvFileEntry;

// The folders of kItemFolders that the game folder `sjisGameFolder` lacks, a folder below a missing
// one left out. One that is, or lies behind, a link that cannot be followed is not among them: the
// scan names the link with its cause.
std::vector<std::string> MissingItemFolders(const std::string& sjisGameFolder);

// What of kStartItems the scan did not find: a missing folder (or a link there that cannot be
// followed) once as "the folder AdvData\\GRP\\SYSTEM", a missing file by its name.
std::vector<std::string> MissingStartItems(const std::string& sjisGameFolder,
                                           const ConvFileEntry* scanned);
