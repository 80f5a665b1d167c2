#include <gtest/gtest.h>

#include <thread>

#include "os/foundation/ClassRegistry.h"

using os::ClassRegistry;

namespace {

class RegistryPage : public os::Object {
 public:
  RegistryPage() { ++made; }
  static inline int made = 0;
};

class RegistryOtherPage : public os::Object {};

}  // namespace

// Registered when the program loads, before any test runs.
OS_REGISTER_CLASS(RegistryPage);
OS_REGISTER_CLASS_AS(RegistryOtherPage, "QZWebViewController");

TEST(ClassRegistry, MakesRegisteredClassesByNameAndNothingElse) {
  auto& registry = ClassRegistry::shared();
  int before = RegistryPage::made;
  auto a = registry.make("RegistryPage");
  auto b = registry.make("RegistryPage");
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_NE(a, b);  // a new object each time
  EXPECT_EQ(RegistryPage::made, before + 2);
  EXPECT_EQ(a->className(), "RegistryPage");
  EXPECT_TRUE(std::dynamic_pointer_cast<RegistryOtherPage>(registry.make("QZWebViewController")));

  for (const char* name : {"", "NoSuchClass", "registrypage", "RegistryOtherPage", "std::string"}) {
    EXPECT_EQ(registry.make(name), nullptr) << name;
    EXPECT_FALSE(registry.contains(name)) << name;
  }
}

TEST(ClassRegistry, MakeAsChecksTheType) {
  auto& registry = ClassRegistry::shared();
  EXPECT_TRUE(registry.makeAs<RegistryPage>("RegistryPage"));
  EXPECT_EQ(registry.makeAs<RegistryOtherPage>("RegistryPage"), nullptr);
}

TEST(ClassRegistry, ReRegistrationReplacesAndUnregisterForgets) {
  ClassRegistry registry;  // a private registry leaves the shared one alone
  registry.registerClass<RegistryPage>("Page");
  registry.registerClass<RegistryOtherPage>("Page");
  EXPECT_TRUE(registry.makeAs<RegistryOtherPage>("Page"));
  EXPECT_FALSE(registry.registerClass("Empty", nullptr));
  registry.registerClass<RegistryPage>("Another");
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
  static const FieldTable table{3};
  static const RouteEntry route{"/home"};
  auto& registry = ClassRegistry::shared();
  ASSERT_TRUE(registry.registerClassInfo("RegistryDescribed", table));
  ASSERT_TRUE(registry.registerClassInfo("RegistryDescribed", route));
  EXPECT_EQ(registry.classInfo<FieldTable>("RegistryDescribed"), &table);
  EXPECT_EQ(registry.classInfo<RouteEntry>("RegistryDescribed"), &route);
  EXPECT_EQ(registry.classInfo<FieldTable>("RegistryUnknown"), nullptr);
  // A description is not a factory: nothing can be made of the name.
  EXPECT_FALSE(registry.contains("RegistryDescribed"));
  EXPECT_EQ(registry.make("RegistryDescribed"), nullptr);
  registry.unregisterClass("RegistryDescribed");
  EXPECT_EQ(registry.classInfo<FieldTable>("RegistryDescribed"), nullptr);
  EXPECT_EQ(registry.classInfo<RouteEntry>("RegistryDescribed"), nullptr);
}
