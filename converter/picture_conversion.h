// One CRX picture of the game -> one RBP image of the data set: reader by version, depth
// normalisation, the scaler the picture's kind asks for, the trim of character pictures and the
// RBP writer.
#pragma once

#include <vector>

#include "platform/kernel/wintypes.h"

// `fileName` decides the alpha-chip and trim rules (game_content.h). Returns the RBP file image,
// or an empty vector when the file is not a picture the converter can read.
std::vector<BYTE> ConvertCrxPicture(const BYTE* file, DWORD fileSize, const char* fileName,
                                    int scalePercent, int jpegQualityType);
