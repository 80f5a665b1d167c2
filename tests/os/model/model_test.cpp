/*
 * Checks the record model from both sides: JSON into fields with type conversion and key mapping,
 * and fields back into JSON or a keyed archive. Most tests build a record from a Value, compare
 * its fields, and then write, copy or archive it. JSON uses the mapped keys, while archives use
 * the field names and a class name that is looked up in the process-wide registry. The registry
 * must therefore hold a class before unarchive() can rebuild it.
 */
#include <gtest/gtest.h>

#include "os/foundation/ClassRegistry.h"
#include "os/model/Model.h"
#include "tests/os/model/ModelFixture.h"

using os::Value;
using namespace os::model;

using namespace modeltest;

TEST(Model, ReadsJsonConvertingTypesAndKeys) {
  Value json = {{"order_id", 123},  // number given for a text field
                {"status", "20"},   // text given for an integer field
                {"gmt_create", 1700000000123LL},
                {"paid", "true"},
                {"weight", "2.5"},
                {"tip", 3},
                {"urgent", false},
                {"sender", {{"name", "张三"}, {"phone", "138"}}},
                {"receiver", {{"name", "李四"}}},
                {"others", Value::array({{{"name", "a"}}, 5, {{"name", "b"}}})},
                {"tags", {"x", 1}},
                {"extra", {{"k", "v"}}},
                {"unknown", 1}};
  auto o = modelWithJSON<Order>(json);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->orderId, "123");
  EXPECT_EQ(o->status, 20);
  EXPECT_EQ(o->gmtCreate, 1700000000123LL);
  EXPECT_TRUE(o->paid);
  EXPECT_DOUBLE_EQ(o->weight, 2.5);
  EXPECT_EQ(o->tip, 3);
  // The field is optional, so this tells a stored false from no value at all.
  EXPECT_EQ(o->urgent, false);
  ASSERT_TRUE(o->sender);
  EXPECT_EQ(o->sender->name, "张三");
  ASSERT_TRUE(o->receiver);
  // The nested object had no phone key, so the optional in the new Party stays empty.
  EXPECT_EQ(o->receiver->phone, std::nullopt);
  ASSERT_EQ(o->others.size(), 2u);  // the non-record element is dropped
  EXPECT_EQ(o->others[1].name, "b");
  EXPECT_EQ(o->tags, (std::vector<std::string>{"x", "1"}));
  EXPECT_EQ(o->extra["k"], "v");
}

TEST(Model, WritesOnlyFieldsWithValuesUnderTheirKeys) {
  Order o;
  o.orderId = "A1";
  o.status = 30;
  // Plain numbers, bools and vectors are written even at zero or empty, while unset optionals, the
  // null receiver and the null extra are left out. Keys come out in alphabetical order, not in the
  // order of declaration.
  EXPECT_EQ(toJSONString(o),
            R"({"gmt_create":0,"order_id":"A1","others":[],"paid":false,"status":30,"tags":[],"weight":0.0})");
  o.sender = Party{};
  o.sender->name = "";
  EXPECT_EQ(toJSON(o)["sender"], Value({{"name", ""}}));  // empty text is written, absent is not
}

TEST(Model, InheritedFieldsKeepTheirOwnNamesInADerivedClass) {
  // Both spellings are given on purpose: had SpecialOrder mapped the inherited orderId to
  // snake_case, the field would hold Y instead of X.
  auto s = modelWithJSON<SpecialOrder>(Value{{"orderId", "X"}, {"order_id", "Y"}, {"special_note", "n"}});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->orderId, "X");
  EXPECT_EQ(s->specialNote, "n");
  Value out = toJSON(*s);
  EXPECT_TRUE(out.contains("orderId"));
  EXPECT_TRUE(out.contains("special_note"));
  EXPECT_FALSE(out.contains("order_id"));
}

TEST(Model, NonObjectInputGivesNothing) {
  EXPECT_EQ(modelWithJSON<Party>(Value()), nullptr);
  EXPECT_EQ(modelWithJSON<Party>(Value::array({1})), nullptr);
  EXPECT_EQ(modelWithJSONText<Party>("not json"), nullptr);
  auto p = modelWithJSONText<Party>(R"({"name":"n"})");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->name, "n");
  auto q = modelWithJSON<Party>(Value(R"({"phone":"1"})"));  // JSON text inside a value
  ASSERT_TRUE(q);
  EXPECT_EQ(q->phone, "1");
}

TEST(Model, NullInJsonClearsAndMissingKeyKeeps) {
  Party p;
  p.name = "old";
  p.phone = "old";
  // An explicit null resets name, but phone has no key here and so keeps its old value.
  fromJSON(p, Value{{"name", nullptr}});
  EXPECT_EQ(p.name, std::nullopt);
  EXPECT_EQ(p.phone, "old");
}

TEST(Model, CopyEqualityAndHashOverAllFields) {
  auto o = modelWithJSON<Order>(Value{{"order_id", "A"}, {"receiver", {{"name", "r"}}}, {"others", {{{"name", "o"}}}}});
  ASSERT_TRUE(o);
  auto c = std::dynamic_pointer_cast<Order>(copy(*o));
  ASSERT_TRUE(c);
  EXPECT_TRUE(*c == *o);
  EXPECT_EQ(c->hash(), o->hash());
  // Changing an element of the copy must make the two unequal and leave the original alone, which
  // shows the vector's records were copied too.
  c->others[0].name = "changed";
  EXPECT_FALSE(*c == *o);
  EXPECT_EQ(o->others[0].name, "o");

  Order x, y;
  y.receiver = std::make_shared<Party>();
  // A null pointer and a pointer to an empty Party count as different.
  EXPECT_FALSE(x == y);
  x.receiver = std::make_shared<Party>();
  EXPECT_TRUE(x == y);  // shared records compare by content

  SpecialOrder s;
  Order plain;
  EXPECT_FALSE(static_cast<const Record&>(s) == static_cast<const Record&>(plain));  // classes differ
}

TEST(Model, KeyedArchiveRoundTripsByClassName) {
  auto o = modelWithJSON<Order>(Value{{"order_id", "A"}, {"status", 40}, {"tip", 2}, {"sender", {{"name", "s"}}},
                                      {"others", {{{"phone", "9"}}}}});
  Value a = archive(*o);
  EXPECT_EQ(a["$class"], "Order");
  EXPECT_EQ(a["orderId"], "A");  // archived under field names
  // Going through text and back shows that the archive needs nothing beyond what JSON can hold.
  auto back = std::dynamic_pointer_cast<Order>(unarchive(os::parseJSON(os::jsonText(a))));
  ASSERT_TRUE(back);
  EXPECT_TRUE(*back == *o);

  // The three ways to get nothing: a class name the registry lacks, a value that is no dictionary,
  // and a dictionary without $class.
  EXPECT_EQ(unarchive(Value{{"$class", "NoSuchClass"}}), nullptr);
  EXPECT_EQ(unarchive(Value("garbage")), nullptr);
  EXPECT_EQ(unarchive(Value{{"orderId", "A"}}), nullptr);
}

TEST(Model, KeyPathsReadAndWriteNestedDictionaries) {
  class Pathy : public Record {
   public:
    std::optional<std::string> city;
    // The dot makes this a path: city is read from, and written to, a dictionary under address.
    Value modelCustomPropertyMapper() const override { return Value{{"city", "address.city"}}; }
    OS_RECORD(Pathy, Record, OS_FIELD(city))
  };
  Pathy p;
  fromJSON(p, Value{{"address", {{"city", "杭州"}}}});
  EXPECT_EQ(p.city, "杭州");
  EXPECT_EQ(toJSONString(p), R"({"address":{"city":"杭州"}})");
}

TEST(Model, ToUnderScore) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"avatarUrl", "avatar_url"},     {"qzUserId", "qz_user_id"}, {"cpCode", "cp_code"},
               {"URLString", "_u_r_l_string"}, {"line2Name", "line2_name"}, {"name", "name"},
               {"currentServerTime", "current_server_time"}};
  for (const auto& c : cases) EXPECT_EQ(toUnderScore(c.in), c.out);
}

TEST(Model, ReportsElementClassesFromDeclaredTypes) {
  Order o;
  Value g = o.modelContainerPropertyGenericClass();
  EXPECT_EQ(g["others"], "Party");
  // The optional around Party is looked through, while a vector of plain strings such as tags has
  // no record class to report.
  EXPECT_EQ(g["sender"], "Party");
  EXPECT_FALSE(g.contains("tags"));
}

TEST(Model, SameNamedFieldsMoveBetweenClasses) {
  Order o;
  o.orderId = "A";
  o.status = 20;
  o.sender = Party{};
  o.sender->name = "s";
  SpecialOrder s;
  s.specialNote = "kept";
  // The source has status 20, so the 0 found below can only come from the exclusion list.
  assignSameNamedFields(s, o, {"status"});
  EXPECT_EQ(s.orderId, "A");
  EXPECT_EQ(s.status, 0);  // left out
  ASSERT_TRUE(s.sender);
  EXPECT_EQ(s.sender->name, "s");
  EXPECT_EQ(s.specialNote, "kept");  // no field of that name in the source
}

TEST(ModelRegistry, RecordClassesAreKnownByNameInTheProcesssOneClassRegistry) {
  const os::model::ClassInfo* info = os::ClassRegistry::shared().classInfo<os::model::ClassInfo>("Order");
  ASSERT_NE(info, nullptr);
  // Comparing addresses, not contents, shows that both lookups lead to the one static table.
  EXPECT_EQ(info, &Order::staticClassInfo());
  EXPECT_EQ(os::model::classNamed("Order"), info);
  EXPECT_EQ(os::model::classNamed("NoSuchClass"), nullptr);
}
