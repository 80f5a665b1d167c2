/*
 * Checks that add, subtract and multiply stop at the type's limits instead of wrapping. One table
 * drives all three operations for signed 64-bit values, and separate checks cover compile-time use
 * and unsigned types.
 */
#include "os/foundation/Saturating.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

namespace {

constexpr int64_t kMin = INT64_MIN;
constexpr int64_t kMax = INT64_MAX;

}  // namespace

TEST(Saturating, SignedAddSubtractMultiplyStopAtTheLimits) {
  // Each row gives one pair and its three expected results. For kMin and -1 the true product is
  // 2^63, one above kMax, so it stops at kMax; for -1 and kMin the difference is exactly kMax,
  // with no clamping.
  struct Case {
    int64_t a, b, sum, difference, product;
  } cases[] = {
      {0, 0, 0, 0, 0},
      {1'800'000, 1, 1'800'001, 1'799'999, 1'800'000},
      {-1, 1, 0, -2, -1},
      {kMax, 1, kMax, kMax - 1, kMax},
      {kMax, -1, kMax - 1, kMax, -kMax},
      {kMin, -1, kMin, kMin + 1, kMax},
      {kMin, 1, kMin + 1, kMin, kMin},
      {kMax, kMax, kMax, 0, kMax},
      {kMin, kMin, kMin, 0, kMax},
      {kMax, kMin, -1, kMax, kMin},
      {kMin, kMax, -1, kMin, kMin},
      {0, kMin, kMin, kMax, 0},
      {-1, kMin, kMin, kMax, kMax},
      {LLONG_MAX - 1, 2, kMax, LLONG_MAX - 3, kMax},
      {1'700'000'000'000, 1000, 1'700'000'001'000, 1'699'999'999'000, 1'700'000'000'000'000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os::saturatingAdd(c.a, c.b), c.sum) << c.a << " + " << c.b;
    EXPECT_EQ(os::saturatingSubtract(c.a, c.b), c.difference) << c.a << " - " << c.b;
    EXPECT_EQ(os::saturatingMultiply(c.a, c.b), c.product) << c.a << " * " << c.b;
  }
  // Evaluated by the compiler, so these calls must stay constant expressions or the build fails.
  static_assert(os::saturatingAdd<long long>(LLONG_MAX, 1) == LLONG_MAX);
  static_assert(os::saturatingSubtract<int>(INT_MIN, 1) == INT_MIN);
}

TEST(Saturating, UnsignedStopsAtZeroAndTheMaximum) {
  EXPECT_EQ(os::saturatingAdd<uint32_t>(UINT32_MAX, 1), UINT32_MAX);
  EXPECT_EQ(os::saturatingSubtract<uint32_t>(0, 1), 0u);
  EXPECT_EQ(os::saturatingSubtract<uint32_t>(5, 3), 2u);
  // Half the maximum, rounded down, is 2^63 - 1; three times that exceeds 2^64 - 1.
  EXPECT_EQ(os::saturatingMultiply<uint64_t>(UINT64_MAX / 2, 3), UINT64_MAX);
  EXPECT_EQ(os::saturatingMultiply<uint64_t>(7, 6), 42u);
}
