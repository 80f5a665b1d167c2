/*
 * Checks a registry that makes objects from class names and also keeps roles, descriptions and
 * kind information under those names. Some classes are registered by macros at load time and
 * looked up in the shared registry; tests that replace or remove classes mostly use a registry of
 * their own. A lookup that fails gives a null pointer or false. Unregistering a name also drops
 * its roles, descriptions and kind.
 */
#include <gtest/gtest.h>

#include <thread>

#include "os/foundation/ClassRegistry.h"

using os::ClassRegistry;

namespace {

class RegistryPage : public os::Object {
 public:
  RegistryPage() { ++made; }
  // Shared by all instances and never reset, so a test has to compare differences and not totals.
  static inline int made = 0;
};

class RegistryOtherPage : public os::Object {};

}  // namespace

// Registered when the program loads, before any test runs.
OS_REGISTER_CLASS(RegistryPage);
// The class is known only under the given string; looking up "RegistryOtherPage" finds nothing.
OS_REGISTER_CLASS_AS(RegistryOtherPage, "QZWebViewController");

TEST(ClassRegistry, MakesRegisteredClassesByNameAndNothingElse) {
  auto& registry = ClassRegistry::shared();
  // Read first because other tests in the same process may already have made pages.
  int before = RegistryPage::made;
  auto a = registry.make("RegistryPage");
  auto b = registry.make("RegistryPage");
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_NE(a, b);  // a new object each time
  EXPECT_EQ(RegistryPage::made, before + 2);
  EXPECT_EQ(a->className(), "RegistryPage");
  EXPECT_TRUE(std::dynamic_pointer_cast<RegistryOtherPage>(registry.make("QZWebViewController")));

  // Names are matched exactly, including case. An empty name, or the C++ name of a class
  // registered under another one, is simply unknown.
  for (const char* name : {"", "NoSuchClass", "registrypage", "RegistryOtherPage", "std::string"}) {
    EXPECT_EQ(registry.make(name), nullptr) << name;
    EXPECT_FALSE(registry.contains(name)) << name;
  }
}

TEST(ClassRegistry, MakeAsChecksTheType) {
  auto& registry = ClassRegistry::shared();
  EXPECT_TRUE(registry.makeAs<RegistryPage>("RegistryPage"));
  // The name is registered but its class is not the requested type, so the result is null and not
  // a wrongly typed pointer.
  EXPECT_EQ(registry.makeAs<RegistryOtherPage>("RegistryPage"), nullptr);
}

TEST(ClassRegistry, ReRegistrationReplacesAndUnregisterForgets) {
  ClassRegistry registry;  // a private registry leaves the shared one alone
  registry.registerClass<RegistryPage>("Page");
  // The same name again: the later class takes the place of the earlier one, and the name is
  // listed once.
  registry.registerClass<RegistryOtherPage>("Page");
  EXPECT_TRUE(registry.makeAs<RegistryOtherPage>("Page"));
  // A null factory is refused, and "Empty" does not appear in the list below.
  EXPECT_FALSE(registry.registerClass("Empty", nullptr));
  registry.registerClass<RegistryPage>("Another");
  // The names come back sorted, not in registration order: "Another" was added last and is listed
  // first.
  EXPECT_EQ(registry.classNames(), (std::vector<std::string>{"Another", "Page"}));
  registry.unregisterClass("Page");
  EXPECT_EQ(registry.make("Page"), nullptr);
}

TEST(ClassRegistry, RegistrationAndLookupFromManyThreads) {
  ClassRegistry registry;
  std::vector<std::thread> threads;
  std::atomic<int> madeOk{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        registry.registerClass<RegistryOtherPage>("C" + std::to_string(t) + "_" + std::to_string(i));
        // i / 2 is never greater than i, so the name was registered earlier by this same thread:
        // at i = 7 it looks up number 3. Every lookup therefore has to succeed, giving 8 * 100 =
        // 800.
        if (registry.make("C" + std::to_string(t) + "_" + std::to_string(i / 2))) ++madeOk;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(registry.classNames().size(), 800u);
  EXPECT_EQ(madeOk.load(), 800);
}

namespace {
class RegistryRolePage : public os::Object {};
}  // namespace
OS_REGISTER_CLASS_WITH_ROLE(RegistryRolePage, "page");

// Making with a role needs both the class and that role under the name; a known class with a
// different role, or with none, gives null. Roles belong to the registration, so registering a
// name again after removing it does not bring them back.
TEST(ClassRegistry, ClassesAreMadeForARoleOnlyWhenGivenIt) {
  auto& registry = ClassRegistry::shared();
  EXPECT_TRUE(registry.hasRole("RegistryRolePage", "page"));
  EXPECT_TRUE(registry.make("RegistryRolePage", "page"));
  EXPECT_FALSE(registry.make("RegistryRolePage", "printer"));
  EXPECT_FALSE(registry.make("RegistryPage", "page"));  // registered, but not as a page
  EXPECT_FALSE(registry.make("NoSuchClass", "page"));

  ClassRegistry own;
  own.addRole("Later", "page");  // a role before the class: still nothing to make
  EXPECT_FALSE(own.hasRole("Later", "page"));
  own.registerClass<RegistryRolePage>("Later");
  EXPECT_TRUE(own.make("Later", "page"));
  own.unregisterClass("Later");
  own.registerClass<RegistryRolePage>("Later");
  EXPECT_FALSE(own.hasRole("Later", "page"));  // the role went with the class
}

TEST(ClassRegistryInfo, DescriptionsOfEachKindAreFoundByNameBesideTheFactory) {
  struct FieldTable {
    int fields;
  };
  struct RouteEntry {
    const char* path;
  };
  // Static, because the registry hands back the address of the very object it was given, as the
  // comparisons below show, and the shared registry outlives this function.
  static const FieldTable table{3};
  static const RouteEntry route{"/home"};
  auto& registry = ClassRegistry::shared();
  ASSERT_TRUE(registry.registerClassInfo("RegistryDescribed", table));
  // The second description has another type, so it stands beside the first under the same name and
  // does not replace it.
  ASSERT_TRUE(registry.registerClassInfo("RegistryDescribed", route));
  EXPECT_EQ(registry.classInfo<FieldTable>("RegistryDescribed"), &table);
  EXPECT_EQ(registry.classInfo<RouteEntry>("RegistryDescribed"), &route);
  EXPECT_EQ(registry.classInfo<FieldTable>("RegistryUnknown"), nullptr);
  // A description is not a factory: nothing can be made of the name.
  EXPECT_FALSE(registry.contains("RegistryDescribed"));
  EXPECT_EQ(registry.make("RegistryDescribed"), nullptr);
  // One call drops both descriptions, although no factory was ever registered under this name.
  registry.unregisterClass("RegistryDescribed");
  EXPECT_EQ(registry.classInfo<FieldTable>("RegistryDescribed"), nullptr);
  EXPECT_EQ(registry.classInfo<RouteEntry>("RegistryDescribed"), nullptr);
}

namespace {
class RegistryBasePage : public os::Object {};
class RegistryDerivedPage : public RegistryBasePage {};  // never registered itself
class RegistryGrandchildPage : public RegistryDerivedPage {};
class RegistryFactoryPage : public os::Object {};
class RegistryMadePage : public RegistryBasePage {
 public:
  static std::shared_ptr<RegistryMadePage> create() { return std::make_shared<RegistryMadePage>(); }
};
}  // namespace

TEST(ClassRegistry, KindOfAClassTakesInItsSubclasses) {
  ClassRegistry registry;
  registry.registerClass<RegistryBasePage>("Base");
  registry.registerClass<RegistryDerivedPage>("Derived");
  // This factory promises only an os::Object, so the registry does not learn which class the name
  // stands for.
  registry.registerClass("Bare", [] { return std::static_pointer_cast<os::Object>(std::make_shared<RegistryFactoryPage>()); });
  // The type argument tells the registry the class even though a custom factory makes the object.
  registry.registerClass<RegistryMadePage>("Made", [] { return RegistryMadePage::create(); });
  registry.registerClass("RegistryFactoryPage",
                         [] { return std::static_pointer_cast<os::Object>(std::make_shared<RegistryFactoryPage>()); });
  // The objects are built directly, not by the registry: the kind check depends on an object's
  // type and not on where it came from.
  RegistryBasePage base;
  RegistryDerivedPage derived;
  RegistryGrandchildPage grandchild;
  RegistryFactoryPage bare;
  RegistryMadePage made;
  // Each row asks whether the object is of the named class or derives from it. The grandchild
  // passes for "Derived" and "Base", but a base object fails for "Derived". The page with the bare
  // factory fails for "Bare" and passes for "RegistryFactoryPage", its own class name.
  struct Case {
    const os::Object& object;
    const char* name;
    bool kind;
  } cases[] = {
      {base, "Base", true},        {derived, "Base", true},        {grandchild, "Base", true},
      {made, "Base", true},        {base, "Derived", false},       {grandchild, "Derived", true},
      {derived, "Made", false},    {made, "Made", true},           {bare, "Base", false},
      {base, "NoSuchClass", false}, {base, "", false},
      // A class registered with a bare factory is known by its exact name only.
      {bare, "Bare", false},       {bare, "RegistryFactoryPage", true},
  };
  for (const auto& c : cases) EXPECT_EQ(registry.isKindOfClass(c.object, c.name), c.kind) << c.name;
  EXPECT_TRUE(registry.makeAs<RegistryMadePage>("Made"));

  // The kind goes with the class; a bare factory put in its place knows the exact name only.
  registry.registerClass("Base", [] { return std::static_pointer_cast<os::Object>(std::make_shared<RegistryBasePage>()); });
  // The same question was true in the table above; replacing the typed registration took away the
  // knowledge that derived classes belong to "Base".
  EXPECT_FALSE(registry.isKindOfClass(derived, "Base"));
  registry.unregisterClass("Derived");
  EXPECT_FALSE(registry.isKindOfClass(derived, "Derived"));
}

TEST(ClassRegistry, ClassesRegisteredWhenTheProgramLoadsKnowTheirKind) {
  // Never registered, so it can be recognised only through its registered parent class.
  class Sub : public RegistryOtherPage {};
  Sub sub;
  RegistryPage page;
  EXPECT_TRUE(ClassRegistry::shared().isKindOfClass(sub, "QZWebViewController"));  // registered as that name
  EXPECT_FALSE(ClassRegistry::shared().isKindOfClass(page, "QZWebViewController"));
  EXPECT_TRUE(ClassRegistry::shared().isKindOfClass(page, "RegistryPage"));
}
