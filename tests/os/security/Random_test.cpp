/*
 * Checks the length, freshness and range of random bytes and uniform draws, including the zero
 * cases.
 */
#include <gtest/gtest.h>

#include <set>

#include "os/security/Random.h"

using namespace os::security;

TEST(Random, GivesTheRequestedNumberOfBytesAndFreshOnesEachTime) {
  for (std::size_t n : {0u, 1u, 32u, 1000u}) {
    auto bytes = randomBytes(n);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), n);
  }
  // A set drops repeats, so 100 entries mean 100 different draws; two equal 16-byte draws are
  // practically impossible.
  std::set<std::string> draws;
  for (int i = 0; i < 100; ++i) draws.insert(*randomBytes(16));
  EXPECT_EQ(draws.size(), 100u);
}

TEST(Random, UniformDrawsStayInRangeAndReachEveryValue) {
  std::vector<int> counts(62, 0);
  for (int i = 0; i < 62 * 200; ++i) {
    auto v = randomUniform(62);
    ASSERT_TRUE(v);
    ASSERT_LT(*v, 62u);
    ++counts[*v];
  }
  // Each value is expected 200 times; 60 or fewer happens with negligible probability.
  for (int c : counts) EXPECT_GT(c, 60);
  EXPECT_EQ(randomUniform(1), 0u);
  // No value lies below 0, so there is nothing to draw.
  EXPECT_EQ(randomUniform(0), std::nullopt);
}
