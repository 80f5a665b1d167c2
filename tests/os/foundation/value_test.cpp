/*
 * Checks how loosely typed JSON values become integers, doubles, booleans, strings and printed
 * text, and how objects and errors describe themselves. Null is expected to give 0, false or an
 * empty text in the integer, boolean and string conversions. The description hooks are global
 * state, so a test that installs one sets it back to nullptr before it ends.
 */
#include <gtest/gtest.h>

#include <climits>

#include "os/foundation/Error.h"
#include "os/foundation/Object.h"
#include "os/foundation/Value.h"

using os::Value;

TEST(Value, IntegerValueOfTextsReadsLeadingDigitsAndClamps) {
  struct Case {
    const char* text;
    // The reading skips leading spaces, takes one sign and stops at the first character that is
    // not a digit: "  -17abc" gives -17, "3.9" gives 3, and a lone "-" gives 0.
    long long expected;
  } cases[] = {
      {"42", 42},           {"  -17abc", -17},     {"+8", 8},   {"abc", 0},
      {"", 0},              {"3.9", 3},            {"-", 0},    {"0012", 12},
      {"99999999999999999999", LLONG_MAX},         {"-99999999999999999999", LLONG_MIN},
      {"-9223372036854775808", LLONG_MIN},         {"9223372036854775807", LLONG_MAX},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os::longLongValue(std::string_view(c.text)), c.expected) << c.text;
    EXPECT_EQ(os::longLongValue(Value(c.text)), c.expected) << c.text;
  }
  // Clamping, not wrapping: keeping the low 32 bits of 5000000000 would give 705032704.
  EXPECT_EQ(os::intValue(std::string_view("5000000000")), INT_MAX);
  EXPECT_EQ(os::intValue(std::string_view("-5000000000")), INT_MIN);
}

TEST(Value, IntegerValueOfNumbersTruncatesTowardZero) {
  EXPECT_EQ(os::longLongValue(Value(3.99)), 3);
  EXPECT_EQ(os::longLongValue(Value(-3.99)), -3);
  EXPECT_EQ(os::longLongValue(Value(true)), 1);
  // Neither this number nor the unsigned one below fits. A bare cast is undefined for 1e30 and
  // would turn 18446744073709551615 into -1, so the range has to be checked before converting.
  EXPECT_EQ(os::longLongValue(Value(1e30)), LLONG_MAX);
  EXPECT_EQ(os::longLongValue(Value(18446744073709551615ULL)), LLONG_MAX);
  EXPECT_EQ(os::longLongValue(Value::object()), 0);
  EXPECT_EQ(os::longLongValue(Value()), 0);
}

TEST(Value, DoubleAndBoolValues) {
  // Trailing text is ignored as for integers, but a fraction and an exponent count as part of the
  // number, so "-1e3" is -1000.
  EXPECT_DOUBLE_EQ(os::doubleValue(Value("  12.5kg")), 12.5);
  EXPECT_DOUBLE_EQ(os::doubleValue(Value("-1e3")), -1000.0);
  EXPECT_DOUBLE_EQ(os::doubleValue(Value("x1")), 0.0);
  EXPECT_DOUBLE_EQ(os::doubleValue(Value(7)), 7.0);

  struct Case {
    Value v;
    // Numbers are compared with zero before any truncation: 0.5 is true although its integer value
    // is 0. Texts may spell out true or yes, or start with a non-zero number after spaces, a sign
    // and zeros, so "007" is true and "0" is false.
    bool expected;
  } cases[] = {
      {Value(true), true},  {Value(false), false}, {Value(2), true},     {Value(0), false},
      {Value(0.5), true},   {Value("true"), true}, {Value("YES"), true}, {Value("yes"), true},
      {Value("no"), false}, {Value("0"), false},   {Value("007"), true}, {Value("  -3"), true},
      {Value(""), false},   {Value(), false},      {Value("false"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(os::boolValue(c.v), c.expected) << c.v.dump();
}

TEST(Value, StringValueOfScalarsIsWhatSigningNeeds) {
  EXPECT_EQ(os::stringValue(Value(1)), "1");
  EXPECT_EQ(os::stringValue(Value(1.5)), "1.5");
  // Whole doubles print without a fraction, and booleans print as 1 and 0 rather than as words. A
  // signature covers exact bytes, so a change in any of these forms would change it.
  EXPECT_EQ(os::stringValue(Value(2.0)), "2");
  EXPECT_EQ(os::stringValue(Value(0.1)), "0.1");
  EXPECT_EQ(os::stringValue(Value(true)), "1");
  EXPECT_EQ(os::stringValue(Value(false)), "0");
  EXPECT_EQ(os::stringValue(Value(-12)), "-12");
  EXPECT_EQ(os::stringValue(Value("中文")), "中文");
  EXPECT_EQ(os::stringValue(Value()), "");
}

TEST(Value, JsonTextIsCompactWithSortedKeys) {
  Value v = {{"b", 1}, {"a", "中"}, {"c", {1, 2.5, nullptr}}};
  // The keys went in as b, a, c. Sorting makes the text independent of insertion order, and
  // Chinese stays as UTF-8 instead of becoming escapes.
  EXPECT_EQ(os::jsonText(v), R"({"a":"中","b":1,"c":[1,2.5,null]})");
  // Starts as true so that the failed parse has to clear it; the next parse has to set it again.
  bool ok = true;
  EXPECT_TRUE(os::parseJSON("{not json", &ok).is_null());
  EXPECT_FALSE(ok);
  EXPECT_EQ(os::parseJSON(R"({"x":[1]})", &ok)["x"][0], 1);
  EXPECT_TRUE(ok);
  // Absurdly deep nesting from outside is refused rather than parsed.
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_TRUE(os::parseJSON(deep, &ok).is_null());
  EXPECT_FALSE(ok);
  // The three brackets inside the string have no closing partners and must not upset the parse,
  // while 100 real levels are still accepted. The size is 1 because it counts only what the
  // outermost array holds.
  EXPECT_EQ(os::parseJSON(std::string(100, '[') + "\"[[[\"" + std::string(100, ']'), &ok).size(), 1u);
  EXPECT_TRUE(ok);
  // Invalid UTF-8 inside a text does not throw.
  EXPECT_NO_THROW(os::jsonText(Value(std::string("\xff\xfe"))));
}

TEST(Value, ParseErrorIsTheParsersOwnAccountAndEmptyForJSON) {
  struct Case {
    std::string text;
    std::string error;  // empty: the text is JSON
  } cases[] = {
      {R"({"a":[1,2]})", ""},
      {"17", ""},
      {"{not json", "[json.exception.parse_error.101] parse error at line 1, column 3: syntax error while parsing "
                    "object key - invalid literal; last read: '{no'; expected string literal"},
      {"", "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - "
           "unexpected end of input; expected '[', '{', or a literal"},
      {std::string(100000, '[') + std::string(100000, ']'), "nested too deeply"},
  };
  for (const auto& c : cases) {
    // Only the first 20 characters go into the failure message, since one case is 200000 brackets
    // long.
    EXPECT_EQ(os::parseJSONError(c.text), c.error) << c.text.substr(0, 20);
    bool ok = false;
    // The two functions must agree: ok is true exactly when the error text is empty.
    os::parseJSON(c.text, &ok);
    EXPECT_EQ(ok, c.error.empty()) << c.text.substr(0, 20);
  }
}

TEST(Value, DescriptionHasPlatformFormAndReplaceableHooks) {
  EXPECT_EQ(os::description(Value()), "(null)");
  EXPECT_EQ(os::description(Value("abc")), "abc");
  // Keys are sorted here too, and a text with a space is quoted inside a dictionary, whereas a
  // bare text at the top level is not.
  EXPECT_EQ(os::description(Value({{"b", 2}, {"a", "x y"}})), "{\n    a = \"x y\";\n    b = 2;\n}");
  EXPECT_EQ(os::description(Value::array({1, 2})), "(\n    1,\n    2\n)");

  os::setArrayDescriptionHook([](const Value& v) { return "[" + std::to_string(v.size()) + " items]"; });
  EXPECT_EQ(os::description(Value::array({1, 2, 3})), "[3 items]");
  // Nested arrays inside a dictionary print through the hook too.
  EXPECT_EQ(os::description(Value({{"k", Value::array({1})}})), "{\n    k = [1 items];\n}");
  // Clearing the hook brings the platform form back; left in place, it would change array
  // descriptions in later tests of the same process.
  os::setArrayDescriptionHook(nullptr);
  EXPECT_EQ(os::description(Value::array()), "(\n)");
}

TEST(Value, LookupsNeverThrow) {
  Value d = {{"a", 5}, {"s", "t"}};
  EXPECT_EQ(os::valueForKey(d, "a"), 5);
  EXPECT_TRUE(os::valueForKey(d, "missing").is_null());
  // Asking an array for a key counts as a missing key, not as an error.
  EXPECT_TRUE(os::valueForKey(Value::array({1}), "a").is_null());
  // A number is converted to text on the way out; nullopt is the answer for a missing key.
  EXPECT_EQ(os::optionalString(d, "a"), "5");
  EXPECT_EQ(os::optionalString(d, "s"), "t");
  EXPECT_EQ(os::optionalString(d, "x"), std::nullopt);
}

namespace app {
// Declared inside a namespace so that className has a qualifier to leave out.
class QZCSampleThing : public os::Object {};
}  // namespace app

TEST(Object, ClassNameIsTheBareClassName) {
  auto o = std::make_shared<app::QZCSampleThing>();
  EXPECT_EQ(o->className(), "QZCSampleThing");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // address after 0x differs between runs.
  EXPECT_EQ(o->description().rfind("<QZCSampleThing: 0x", 0), 0u);
  auto weak = o->weak_from_this_as<app::QZCSampleThing>();
  EXPECT_EQ(weak.lock(), o);
}

TEST(Error, CarriesDomainCodeAndDescription) {
  auto e = os::makeError("TestDomain", -3, std::string("失败了"));
  EXPECT_EQ(e->domain(), "TestDomain");
  EXPECT_EQ(e->code(), -3);
  EXPECT_EQ(e->localizedDescription(), "失败了");
  EXPECT_EQ(e->description(),
            "Error Domain=TestDomain Code=-3 \"失败了\" UserInfo={\n    NSLocalizedDescription = 失败了;\n}");

  auto bare = os::makeError("D", 1);
  EXPECT_EQ(bare->localizedDescription(), std::nullopt);

  // The copy is a separate object, so setAttached leaves e alone. The inequality below also shows
  // that attached values take part in comparison.
  os::Error copy = *e;
  copy.setAttached("statusCode", "isv.x");
  EXPECT_NE(copy, *e);  // attached values belong to the copy only
  EXPECT_TRUE(e->attached().empty());

  os::Error::setDescriptionHook([](const os::Error& err) { return "<" + err.domain() + ">"; });
  EXPECT_EQ(e->description(), "<TestDomain>");
  os::Error::setDescriptionHook(nullptr);
}
