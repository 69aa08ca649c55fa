// The folders of the data set under the output folder, and what lies in them.
#pragma once

#include <string>
#include <vector>

#include "converter/game_sounds.h"

// The data set's folders, relative to the output folder ('\' separated), parents first.
inline constexpr const char* kDataSetFolders[] = {"data", kGameMusic.dataFolder,
                                                  kGameEffects.dataFolder};

// The files (not folders) in the data set folder `relFolder` ("data\\bgm") of the output folder
// `sjisOutputFolder`, named as the data set names them ("data\\bgm\\003.mp3"), in the listing's
// order. Empty when the folder is missing or cannot be listed.
std::vector<std::string> FilesInDataSetFolder(const std::string& sjisOutputFolder,
                                              const char* relFolder);
