/*
 * Checks the conversions from two points to an angle and distance, and from an angle and length
 * back to x and y offsets, against tables of whole numbers. Angles run from positive x towards
 * positive y, in hundredths of a degree except for PolarToXY, which takes whole degrees.
 */
#include "common/angles.h"

#include <gtest/gtest.h>

TEST(AnglesTest, AngleAndDistanceOfTheAxesAndDiagonals) {
  const struct {
    int32_t x2, y2;
    int32_t angle, distance;
  } cases[] = {
      {10, 0, 0, 10},     {0, 10, 9000, 10},     {-10, 0, 18000, 10}, {0, -10, 27000, 10},
      {10, 10, 4500, 14}, {-10, -10, 22500, 14}, {0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    int32_t angle = -1;
    int32_t distance = -1;
    AngleAndDistance(0, 0, c.x2, c.y2, &angle, &distance);
    EXPECT_EQ(angle, c.angle) << c.x2 << "," << c.y2;
    EXPECT_EQ(distance, c.distance) << c.x2 << "," << c.y2;
  }
  int32_t angle = 0;
  int32_t distance = 0;
  AngleAndDistance(100, 200, 100, 150, &angle, &distance);  // from a point other than 0
  EXPECT_EQ(angle, 27000);
  EXPECT_EQ(distance, 50);
  // The x difference is 4294967295, so the distance is expected to stop at the largest int32_t
  // while the angle stays 0.
  AngleAndDistance(-2147483647 - 1, 0, 2147483647, 0, &angle, &distance);
  EXPECT_EQ(angle, 0);
  EXPECT_EQ(distance, 2147483647);  // beyond 32 bits: held, never undefined
}

TEST(AnglesTest, PolarOffsetsTruncateTowardZero) {
  // At 225 degrees and length 10 both offsets are about -7.07 and must give -7, where rounding
  // down would give -8.
  const struct {
    bool centi;
    int32_t angle, length;
    int32_t x, y;
  } cases[] = {
      {true, 9000, 100, 0, 100}, {true, 0, 100, 100, 0},    {true, 4500, 100, 70, 70},
      {true, 18000, 7, -7, 0},   {true, -9000, 10, 0, -10}, {false, 90, 100, 0, 100},
      {false, 180, 10, -10, 0},  {false, 0, 7, 7, 0},       {false, 225, 10, -7, -7},
  };
  for (const auto& c : cases) {
    int32_t x = 99;
    int32_t y = 99;
    if (c.centi) {
      PolarToXYCenti(c.angle, c.length, &x, &y);
    } else {
      PolarToXY(c.angle, c.length, &x, &y);
    }
    EXPECT_EQ(x, c.x) << c.angle;
    EXPECT_EQ(y, c.y) << c.angle;
  }
}
