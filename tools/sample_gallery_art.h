// The sample game's pictures of the picture gallery and the music mode: the gallery's background,
// buttons and digits, the seven thumbnail sheets and the event pictures the scenes show; the
// music mode's backgrounds, buttons and the plates of its 51 tracks. Drawn by code.
#pragma once

#include <vector>

#include "tools/sample_game.h"

namespace kestrel_tools {

// Event pictures the sample's scenes show (under "AdvData/GRP/bg/"); ev_hxa_02 is 800x1200.
inline constexpr const char* kSampleEventPictures[] = {
    "ev_hxa_01", "ev_hxa_02", "ev_hxa_03", "ev_hxb_01", "ev_hxc_01",
    "ev_hxd_01", "ev_hxe_01", "ev_hxf_01", "ev_sxk_01", "ev_sxl_01",
};

// Adds the gallery's and the music mode's pictures and the event pictures.
void AddSampleGalleryFiles(std::vector<SampleFile>* files);

}  // namespace kestrel_tools
