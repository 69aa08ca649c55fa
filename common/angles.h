// Angles and distances for the movement code. Screen y points down, so positive angles turn
// from +x toward +y.
#pragma once

#include <cstdint>

// x = length * cos(angle), y = length * sin(angle) for an angle in degrees, both truncated
// toward zero.
void PolarToXY(int32_t angle_degrees, int32_t length, int32_t* x, int32_t* y);

// The same for an angle in 1/100 degree.
void PolarToXYCenti(int32_t angle_centi_degrees, int32_t length, int32_t* x, int32_t* y);

// The angle (1/100 degree, 0 to 35999) and distance from (x1, y1) to (x2, y2).
void AngleAndDistance(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t* angle,
                      int32_t* distance);
