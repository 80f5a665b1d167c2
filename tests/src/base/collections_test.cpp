/*
 * Pins the printed form of arrays and dictionaries, the add, set and remove helpers that tolerate
 * absent arguments, their variants for use from several threads, and the form of generated UUIDs.
 * The helpers change the container passed to them, so a test runs a sequence of calls on one
 * container and compares its contents along the way. Printed forms are compared whole, tabs and
 * line ends included.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "base/QZXArrayCategory.h"
#include "base/QZXDictionaryCategory.h"
#include "base/QZXUUIDHelper.h"
#include "os/foundation/Format.h"
#include "tests/support/TestSupport.h"
#include "os/foundation/Text.h"

using os::Value;

TEST(ArrayDescription, PrintsCountThenOneTabbedLinePerElement) {
  // A nested array is printed by the same rule and inserted as it is, so its own lines gain no
  // second tab and its closing bracket stands at the start of a line. A null element prints as
  // (null).
  const std::vector<std::pair<Value, std::string>> cases = {
      {Value::array(), "( count = 0;\n)"},
      {Value::array({1, "快递", 2.5}), "( count = 3;\n\t1, \n\t快递, \n\t2.5, \n)"},
      {Value::array({Value::array({"a"}), nullptr}), "( count = 2;\n\t( count = 1;\n\ta, \n), \n\t(null), \n)"},
  };
  for (const auto& [array, expected] : cases) {
    EXPECT_EQ(os::format("%@", array), expected);
    EXPECT_EQ(os::description(array), expected);
  }
}

TEST(DictionaryDescription, PrintsQuotedKeysInAscendingOrderWithoutNestedIndent) {
  Value dict = {{"b", "中文"}, {"a", 1}, {"n", {{"x", Value::array({true})}}}};
  // The keys come out as a, b, n though they were given as b, a, n, and true prints as 1.
  EXPECT_EQ(os::format("%@", dict),
            "{\n\t\"a\" = 1;\n\t\"b\" = 中文;\n\t\"n\" = {\n\t\"x\" = ( count = 1;\n\t1, \n);\n};\n}");
  EXPECT_EQ(os::description(Value::object()), "{\n}");
}

TEST(ArrayHelpers, AbsentObjectsAreIgnoredAndRemovalTakesEveryOccurrence) {
  Value array = Value::array({1, "a", 1});
  qzx_addObject(array, Value());
  EXPECT_EQ(array, Value::array({1, "a", 1}));
  qzx_addObject(array, "b");
  qzx_removeObject(array, 1);
  EXPECT_EQ(array, Value::array({"a", "b"}));
  qzx_removeObject(array, Value());
  EXPECT_EQ(array, Value::array({"a", "b"}));

  std::vector<std::shared_ptr<int>> objects;
  auto one = std::make_shared<int>(1);
  qzx_addObject(objects, one);
  qzx_addObject(objects, std::shared_ptr<int>());
  qzx_addObject(objects, one);
  EXPECT_EQ(objects.size(), 2u);
  qzx_removeObject(objects, one);
  EXPECT_TRUE(objects.empty());
}

TEST(DictionaryHelpers, SetWithAnAbsentValueOrKeyKeepsTheEntry) {
  Value dict = {{"k", "old"}};
  qzx_setObject(dict, Value(), "k");
  EXPECT_EQ(dict["k"], "old");
  qzx_setObject(dict, "new", std::nullopt);
  EXPECT_EQ(dict, Value({{"k", "old"}}));
  // An empty optional counts as absent just as Value() does; a filled one is unwrapped, so "k"
  // becomes the text v.
  qzx_setObject(dict, std::optional<std::string>(), "k");
  EXPECT_EQ(dict["k"], "old");
  qzx_setObject(dict, std::optional<std::string>("v"), "k");
  qzx_setObject(dict, 3, "n");
  EXPECT_EQ(dict, Value({{"k", "v"}, {"n", 3}}));
  qzx_removeObjectForKey(dict, std::nullopt);
  qzx_removeObjectForKey(dict, "missing");
  qzx_removeObjectForKey(dict, "k");
  EXPECT_EQ(dict, Value({{"n", 3}}));
}

TEST(SafeHelpers, ConcurrentWritersLoseNothing) {
  Value array = Value::array();
  Value dict = Value::object();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        qzx_safeAddObject(array, i);
        qzx_safeSetObject(dict, i, std::to_string(t) + "-" + std::to_string(i));
        if (i % 2) qzx_safeRemoveObjectForKey(dict, std::to_string(t) + "-" + std::to_string(i));
      }
    });
  }
  for (auto& th : threads) th.join();
  // Four threads add 500 numbers each, which makes 2000. Their dictionary keys differ by thread,
  // such as 2-7, and each thread removes its 250 keys with an odd i, which leaves 4 times 250, or
  // 1000.
  EXPECT_EQ(array.size(), 2000u);
  EXPECT_EQ(dict.size(), 1000u);
  // Each of the four threads added one 0, and removal takes them all: 2000 - 4 = 1996.
  qzx_safeRemoveObject(array, 0);
  EXPECT_EQ(array.size(), 1996u);
}

TEST(UUIDHelper, GivesFreshCanonicalUpperCaseUUIDs) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string uuid = QZXUUIDHelper::UUID();
    EXPECT_TRUE(os::text::matchesRegex(uuid, "[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")) << uuid;
    seen.insert(uuid);
  }
  EXPECT_EQ(seen.size(), 50u);
  // Python reads it as a UUID and writes the same text back (lower-cased).
  std::string uuid = QZXUUIDHelper::UUID();
  // uuid.UUID raises an error on malformed text, and the empty end suppresses the newline, so the
  // output can be compared directly.
  std::string back = testsupport::run("python3 -c 'import uuid,sys; print(str(uuid.UUID(sys.argv[1])).upper(), end=\"\")' " + uuid);
  EXPECT_EQ(back, uuid);
}
