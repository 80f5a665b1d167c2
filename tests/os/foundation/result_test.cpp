/*
 * Checks a result type that carries either a value or an error, through a helper that turns text
 * into one or the other. The cases cover reading both sides, failures built from a null error, the
 * void form, and the process ending when a failure's value is taken.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "os/foundation/Result.h"

namespace {

os::Result<int> parsePositive(const std::string& text) {
  int v = os::intValue(text);
  if (v <= 0) return os::makeError("test", 7, "not positive: " + text);
  return v;
}

}  // namespace

TEST(Result, HoldsExactlyOneOfValueAndError) {
  auto good = parsePositive("42");
  ASSERT_TRUE(good);
  EXPECT_TRUE(good.ok());
  EXPECT_EQ(*good, 42);
  EXPECT_EQ(good.value(), 42);
  EXPECT_EQ(good.error(), nullptr);
  EXPECT_EQ(good.valueOr(-1), 42);

  auto bad = parsePositive("-3");
  ASSERT_FALSE(bad);
  // Asserted rather than expected, because the lines below dereference the error.
  ASSERT_NE(bad.error(), nullptr);
  EXPECT_EQ(bad.error()->code(), 7);
  EXPECT_EQ(bad.error()->localizedDescription(), "not positive: -3");
  EXPECT_EQ(bad.valueOr(-1), -1);
}

TEST(Result, ANullErrorIsStillAFailureAndAPointerValueIsNamed) {
  os::Result<std::shared_ptr<int>> nothing = os::Result<std::shared_ptr<int>>::failure(nullptr);
  EXPECT_FALSE(nothing);
  ASSERT_NE(nothing.error(), nullptr);
  EXPECT_EQ(nothing.error()->localizedDescription(), "failed without an error");
  auto some = os::Result<std::shared_ptr<int>>::success(std::make_shared<int>(5));
  ASSERT_TRUE(some);
  EXPECT_EQ(**some, 5);

  // A default-constructed void result counts as success.
  os::Result<void> done;
  EXPECT_TRUE(done);
  os::Result<void> failed = os::makeError("test", 1, "no");
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.error()->code(), 1);
  EXPECT_FALSE(os::Result<void>::failure(nullptr));
}

TEST(ResultDeathTest, TakingTheValueOfAFailureEndsTheProcessNamingTheError) {
  // The threadsafe style re-executes the test binary for the death test instead of continuing from
  // a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto bad = parsePositive("0");
  EXPECT_DEATH((void)bad.value(), "value\\(\\) of a failed Result: .*not positive: 0");
}
