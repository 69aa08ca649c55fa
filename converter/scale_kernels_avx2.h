// The scaler's vector kernels for the passes in which every pixel counts, for processors with
// AVX2 (the caller asks ScaleKernelsHaveAvx2 first). They give exactly the bytes of the plain
// passes in picture_pipeline.cpp, for spans up to kMaxReciprocalStep.
#pragma once

#include <cstddef>
#include <cstdint>

#include "converter/scale_plane.h"

namespace picture_scale {

// Whether this processor runs the kernels below.
bool ScaleKernelsHaveAvx2();

// The pass along x over every row of `in` into `out` (already sized: taps.target x in.height).
void ScaleAcrossAvx2(const Plane& in, const AxisTaps& taps, Plane* out);

// One target row of the pass along y: the `count` (at most kMaxReciprocalStep / 1024) source
// rows it takes with their weights and the target's total, over `values` bytes.
void ScaleDownRowAvx2(const BYTE* const* rows, const uint32_t* weights, uint32_t count,
                      uint32_t total, size_t values, BYTE* q);

}  // namespace picture_scale
