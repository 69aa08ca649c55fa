/*
 * Converts between an angle with a length and integer x, y offsets, computing in double and
 * truncating at the end. Both polar functions differ only in their angle unit and share one
 * radians helper. Results pass through a clamping conversion, because casting an out-of-range
 * double to an integer is undefined.
 */
#include "common/angles.h"

#include <cmath>
#include <limits>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr int32_t kCentiDegreesPerTurn = 36000;

// Truncates toward zero, holding values beyond 32 bits (and NaN) at a defined result.
int32_t TruncateToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(value);
}

void PolarFromRadians(double radians, int32_t length, int32_t* x, int32_t* y) {
  *x = TruncateToInt32(length * std::cos(radians));
  *y = TruncateToInt32(length * std::sin(radians));
}

}  // namespace

void PolarToXY(int32_t angle_degrees, int32_t length, int32_t* x, int32_t* y) {
  const double radians = angle_degrees == 0 ? 0.0 : angle_degrees / 180.0 * kPi;
  PolarFromRadians(radians, length, x, y);
}

void PolarToXYCenti(int32_t angle_centi_degrees, int32_t length, int32_t* x, int32_t* y) {
  const double radians = angle_centi_degrees == 0 ? 0.0 : angle_centi_degrees / 18000.0 * kPi;
  PolarFromRadians(radians, length, x, y);
}

// Equal points give angle 0 and distance 0. A vertical line takes |dy| directly, since dividing a
// zero dx by the cosine would lose the length.
void AngleAndDistance(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t* angle,
                      int32_t* distance) {
  // Widened before subtracting, as two 32-bit coordinates can differ by more than 32 bits hold.
  const double dx = static_cast<double>(static_cast<int64_t>(x2) - x1);
  const double dy = static_cast<double>(static_cast<int64_t>(y2) - y1);
  const double radians = std::atan2(dy, dx);
  int32_t centi = TruncateToInt32(radians * kDegreesPerRadian * 100);
  // atan2 is negative for upward directions: straight up gives -9000, which becomes 27000.
  if (centi < 0) centi += kCentiDegreesPerTurn;
  if (centi >= kCentiDegreesPerTurn) centi = 0;
  *angle = centi;
  *distance = dx == 0 ? TruncateToInt32(std::fabs(dy)) : TruncateToInt32(dx / std::cos(radians));
}
