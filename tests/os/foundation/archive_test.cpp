/*
 * Round-trips records, lists and plain values through KeyedArchiver and KeyedUnarchiver, in memory
 * and by way of files, then feeds the unarchiver damaged or mismatched bytes. Small record classes
 * stand in for real data; they are registered under their names because an archive stores the
 * class name as text and decoding has to find the class again from it. jq reads some of the bytes
 * on its own, so the stored layout is checked apart from the decoder. Bad input must come back as
 * an absent result, not as an exception or a half-filled object.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "os/foundation/AppHome.h"
#include "os/foundation/ClassRegistry.h"
#include "os/foundation/KeyedArchive.h"
#include "tests/support/TestSupport.h"

using os::KeyedArchiver;
using os::KeyedUnarchiver;
using os::Value;
namespace fs = std::filesystem;

namespace {

// A picked area: absent and empty texts are different and both survive archiving.
class ArchiveArea : public os::Object, public os::Archivable {
 public:
  std::optional<std::string> cityCode;
  std::optional<std::string> cityName;
  long long level = 0;

  void encode(Value& coder) const override {
    // An absent text writes no key at all, while an empty one writes "". That missing key is the
    // only thing decode has to tell the two apart.
    if (cityCode) coder["cityCode"] = *cityCode;
    if (cityName) coder["cityName"] = *cityName;
    coder["level"] = level;
  }
  bool decode(const Value& coder) override {
    // Nothing is caught here, so the exception leaves decode. The "field of the wrong type" case
    // below expects the unarchiver to turn it into an absent result. A missing key leaves the
    // field untouched, so decode counts on a newly made object.
    if (coder.contains("cityCode")) cityCode = coder["cityCode"].get<std::string>();  // throws on a non-text
    if (coder.contains("cityName")) cityName = coder["cityName"].get<std::string>();
    level = coder.value("level", 0LL);
    return true;
  }
  // Compares the optionals themselves, so an absent text and an empty one are unequal and a round
  // trip that mixes them up fails.
  bool operator==(const ArchiveArea& o) const {
    return cityCode == o.cityCode && cityName == o.cityName && level == o.level;
  }
};

// A record holding a nested record and a list of records.
class ArchiveRoute : public os::Object, public os::Archivable {
 public:
  std::shared_ptr<ArchiveArea> from;
  std::vector<std::shared_ptr<ArchiveArea>> stops;

  void encode(Value& coder) const override {
    // A null `from` is left out, just like an absent text, and decode then leaves the pointer
    // null.
    if (from) coder["from"] = KeyedArchiver::encodeObject(*from);
    coder["stops"] = KeyedArchiver::encodeList(stops);
  }
  bool decode(const Value& coder) override {
    // A missing key is a legal null, but a key whose record can't be decoded refuses the whole
    // route. Without the check a broken nested record would look like a route that never had a
    // start.
    if (coder.contains("from")) {
      from = KeyedUnarchiver::decodeObjectAs<ArchiveArea>(coder["from"]);
      if (!from) return false;
    }
    // When "stops" is missing the list decoder gets a null value and decides the outcome. encode
    // writes the key even for an empty list.
    auto list = KeyedUnarchiver::decodeListOf<ArchiveArea>(coder.value("stops", Value()));
    if (!list) return false;
    stops = *list;
    return true;
  }
};

// Refuses every archive.
class ArchiveRefuser : public os::Object, public os::Archivable {
 public:
  void encode(Value&) const override {}
  // Lets the "record refuses" case use a well-formed archive of a known class, so that the false
  // returned here is the only reason to fail.
  bool decode(const Value&) override { return false; }
};

// Registered, but cannot be archived.
class NotArchivable : public os::Object {};

// The hand-written archives below name these classes as text, so a renamed class must be renamed
// there too.
OS_REGISTER_CLASS(ArchiveArea);
OS_REGISTER_CLASS(ArchiveRoute);
OS_REGISTER_CLASS(ArchiveRefuser);
OS_REGISTER_CLASS(NotArchivable);

std::shared_ptr<ArchiveArea> area(std::optional<std::string> code, std::optional<std::string> name, long long level) {
  auto a = std::make_shared<ArchiveArea>();
  a->cityCode = std::move(code);
  a->cityName = std::move(name);
  a->level = level;
  return a;
}

// Runs jq over the JSON from a temporary file. The filter goes between single quotes in a shell
// command, so it must not contain one itself. Only the final newline is removed: a text result
// keeps its JSON quotes, which is why the expected values carry them.
std::string jq(const std::string& json, const std::string& filter) {
  fs::path f = testsupport::freshDir("jq") / "in.json";
  testsupport::writeFile(f, json);
  std::string out = testsupport::run("jq -c '" + filter + "' '" + f.string() + "'");
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace

TEST(KeyedArchive, RecordRoundTripKeepsEveryFieldAndRecordsTheClassName) {
  auto original = area("330100", "杭州市", 2);
  original->cityCode = "";  // empty, not absent
  std::string bytes = KeyedArchiver::archivedData(*original);

  EXPECT_EQ(jq(bytes, ".[\"$top\"].root[\"$class\"]"), "\"ArchiveArea\"");
  EXPECT_EQ(jq(bytes, ".[\"$top\"].root[\"$fields\"].cityName"), "\"杭州市\"");

  auto back = KeyedUnarchiver::unarchiveObjectAs<ArchiveArea>(bytes);
  ASSERT_TRUE(back);
  // A different address shows that the unarchiver built a new object and did not hand back the one
  // archived.
  EXPECT_NE(back.get(), original.get());
  EXPECT_EQ(*back, *original);
  EXPECT_EQ(back->cityCode, std::optional<std::string>(""));
}

TEST(KeyedArchive, ListRoundTripInOrderAndTheEmptyListIsNotAbsent) {
  // The second element lacks its code and the third its name, so absent fields are also tried
  // inside a list.
  std::vector<std::shared_ptr<ArchiveArea>> list{area("1", "a", 1), area(std::nullopt, "b", 2), area("3", std::nullopt, 3)};
  std::string bytes = KeyedArchiver::archivedData(list);
  EXPECT_EQ(jq(bytes, "[.[\"$top\"].root[\"$list\"][][\"$class\"]]"), R"(["ArchiveArea","ArchiveArea","ArchiveArea"])");

  auto back = KeyedUnarchiver::unarchiveListOf<ArchiveArea>(bytes);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(*(*back)[i], *list[i]) << i;

  // An empty list must give an optional that holds a list of size 0; an empty optional would mean
  // the archive could not be read.
  auto empty = KeyedUnarchiver::unarchiveList(KeyedArchiver::archivedData(std::vector<std::shared_ptr<ArchiveArea>>{}));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(KeyedArchive, NestedRecordsAndListsRoundTrip) {
  auto route = std::make_shared<ArchiveRoute>();
  route->from = area("0571", "杭州", 1);
  route->stops = {area("021", "上海", 1), area("010", "北京", 1)};
  auto back = KeyedUnarchiver::unarchiveObjectAs<ArchiveRoute>(KeyedArchiver::archivedData(*route));
  ASSERT_TRUE(back);
  ASSERT_TRUE(back->from);
  EXPECT_EQ(*back->from, *route->from);
  ASSERT_EQ(back->stops.size(), 2u);
  EXPECT_EQ(back->stops[1]->cityName, "北京");
}

TEST(KeyedArchive, PlainValuesUnderTheirOwnKey) {
  Value v{{"KSY_TOPIC_LIST", Value::array({"order", "location"})}, {"n", 3}};
  std::string bytes = KeyedArchiver::archivedValueData(v, "KSY_TOPIC_LIST_KEY");
  EXPECT_EQ(KeyedUnarchiver::unarchiveValue(bytes, "KSY_TOPIC_LIST_KEY"), v);
  EXPECT_EQ(KeyedUnarchiver::unarchiveValue(bytes), std::nullopt);  // nothing under "root"
  // A stored null gives an optional holding a null value, unlike the line above, where the key
  // isn't there and the optional is empty.
  EXPECT_EQ(KeyedUnarchiver::unarchiveValue(KeyedArchiver::archivedValueData(Value())), Value());  // null is a value
  // The text holds 5000 opening brackets, then a quote and a brace. A nesting check that counted
  // raw characters, or took the escaped quote for the end of the text, would refuse this valid
  // archive.
  Value brackets(std::string(5000, '[') + "\"{");  // brackets inside a text are not nesting
  EXPECT_EQ(KeyedUnarchiver::unarchiveValue(KeyedArchiver::archivedValueData(brackets)), brackets);
}

TEST(KeyedArchive, FileRoundTripAndMissingFile) {
  fs::path file = testsupport::freshDir("archive") / "DWKLocationAreaKey";
  std::vector<std::shared_ptr<ArchiveArea>> list{area("330100", "杭州市", 2)};
  ASSERT_TRUE(KeyedArchiver::archiveList(list, file));
  auto back = KeyedUnarchiver::unarchiveListWithFile(file);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 1u);
  EXPECT_EQ(std::dynamic_pointer_cast<ArchiveArea>((*back)[0])->cityName, "杭州市");

  ASSERT_TRUE(KeyedArchiver::archiveRootObject(*list[0], file.parent_path() / "one"));
  EXPECT_TRUE(KeyedUnarchiver::unarchiveObjectWithFile(file.parent_path() / "one"));
  ASSERT_TRUE(KeyedArchiver::archiveValue(Value(5), file.parent_path() / "five"));
  EXPECT_EQ(KeyedUnarchiver::unarchiveValueWithFile(file.parent_path() / "five"), Value(5));

  EXPECT_EQ(KeyedUnarchiver::unarchiveListWithFile(file.parent_path() / "missing"), std::nullopt);
  EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithFile(file.parent_path() / "missing"));
  // The folder "no-dir" does not exist, and archiving reports failure instead of creating it.
  EXPECT_FALSE(KeyedArchiver::archiveList(list, file.parent_path() / "no-dir" / "x"));
}

TEST(KeyedArchive, GarbageAndForeignArchivesGiveAbsent) {
  // Leaves two objects open, the outer one and "$top", so each case built on it ends with two
  // extra closing braces after its root value.
  const std::string head = R"({"$archiver":"KeyedArchiver","$version":1,"$top":{"root":)";
  std::string deep = head;
  // Each round opens an object and an array, so the root is 200000 containers deep. A reader that
  // recursed without a limit could run out of stack here.
  for (int i = 0; i < 100000; ++i) deep += R"({"$list":[)";
  for (int i = 0; i < 100000; ++i) deep += "]}";
  deep += "}}";
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"not JSON", "\x89PNG\r\n\x1a\n"},
      {"truncated", KeyedArchiver::archivedData(*area("1", "a", 1)).substr(0, 40)},
      {"plain JSON", R"({"cityName":"a"})"},
      {"other archiver", R"({"$archiver":"SomeOtherArchiver","$top":{"root":{"$class":"ArchiveArea","$fields":{}}}})"},
      {"top not an object", R"({"$archiver":"KeyedArchiver","$top":[1]})"},
      {"unknown class", head + R"({"$class":"NoSuchClass","$fields":{}}}})"},
      {"class is a number", head + R"({"$class":7,"$fields":{}}}})"},
      {"no fields", head + R"({"$class":"ArchiveArea"}}})"},
      {"registered but not archivable", head + R"({"$class":"NotArchivable","$fields":{}}}})"},
      {"record refuses", head + R"({"$class":"ArchiveRefuser","$fields":{}}}})"},
      {"field of the wrong type", head + R"({"$class":"ArchiveArea","$fields":{"cityName":12}}}})"},
      {"nested record unknown", head + R"({"$class":"ArchiveRoute","$fields":{"from":{"$class":"Nope","$fields":{}},"stops":{"$list":[]}}}}})"},
      {"deeply nested", deep},
  };
  // Every input goes through all three readers, since each has to reject what it can't use without
  // leaning on the others.
  for (const auto& c : cases) {
    EXPECT_FALSE(KeyedUnarchiver::unarchiveObject(c.bytes)) << c.what;
    EXPECT_EQ(KeyedUnarchiver::unarchiveList(c.bytes), std::nullopt) << c.what;
    EXPECT_EQ(KeyedUnarchiver::unarchiveValue(c.bytes), std::nullopt) << c.what;
  }
}

TEST(KeyedArchive, ListWithOneBadElementIsAbsentAndKindsDoNotMix) {
  std::vector<std::shared_ptr<ArchiveArea>> list{area("1", "a", 1), area("2", "b", 2)};
  std::string good = KeyedArchiver::archivedData(list);
  std::string bad = good;
  // Changes the last class name only, which belongs to the second element, to an unregistered one
  // of the same length. The JSON stays valid and the first element is still good, yet the whole
  // list must be absent rather than one element short.
  bad.replace(bad.rfind("ArchiveArea"), std::string("ArchiveArea").size(), "ArchiveArez");
  EXPECT_EQ(KeyedUnarchiver::unarchiveList(bad), std::nullopt);

  EXPECT_FALSE(KeyedUnarchiver::unarchiveObject(good));        // a list is not a record
  EXPECT_EQ(KeyedUnarchiver::unarchiveValue(good), std::nullopt);
  std::string record = KeyedArchiver::archivedData(*list[0]);
  EXPECT_EQ(KeyedUnarchiver::unarchiveList(record), std::nullopt);
  // The bytes are a valid ArchiveArea; the typed call has to compare the decoded class with the
  // one asked for.
  EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectAs<ArchiveRoute>(record));  // wrong class asked for
  EXPECT_EQ(KeyedUnarchiver::unarchiveListOf<ArchiveRoute>(good), std::nullopt);
}
