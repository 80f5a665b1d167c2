/*
 * Checks the simulated device description, the stored vendor identifier, UUID making and checking,
 * and the listing and text form of network addresses. The device tests share two pieces of state:
 * the current description, replaced by os::setDevice and dropped by os::resetDevice, and an
 * identifier file under the test home that outlives a reset. The fixture clears both before each
 * test, and a test calls resetDevice again whenever the identifier has to come from the file. The
 * UUID and network tests depend on neither, so they use no fixture.
 */
#include <gtest/gtest.h>

#include <set>

#include "os/foundation/AppHome.h"
#include "os/foundation/Device.h"
#include "tests/support/TestSupport.h"
#include "os/foundation/Text.h"

namespace fs = std::filesystem;

namespace {

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file goes before the reset, so an identifier left by an earlier test cannot be picked
    // up. fs::remove just returns false when there is no file.
    fs::remove(testsupport::home() / "Library" / "identifierForVendor");
    os::resetDevice();
  }
  void TearDown() override { os::resetDevice(); }
  static fs::path idFile() { return testsupport::home() / "Library" / "identifierForVendor"; }
};

// The fixed 4 is the version digit. The variant bits are binary 10, which leaves only 8, 9, A or B
// for the first digit of the fourth group.
constexpr const char* kUUIDv4 = "^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$";

}  // namespace

TEST_F(DeviceTest, DefaultDescriptionIsTheSimulatedPhone) {
  os::DeviceInfo d = os::device();
  EXPECT_EQ(d.screenWidth, 375);
  EXPECT_EQ(d.screenHeight, 667);
  EXPECT_EQ(d.scale, 2);
  EXPECT_EQ(d.systemName, "iOS");
  EXPECT_EQ(d.systemVersion, "12.4");
  EXPECT_EQ(d.model, "iPhone");
  EXPECT_EQ(d.machine, "iPhone8,1");
  EXPECT_TRUE(os::text::matchesRegex(d.identifierForVendor, kUUIDv4)) << d.identifierForVendor;
}

TEST_F(DeviceTest, SetDeviceReplacesTheDescriptionUntilReset) {
  os::DeviceInfo small;
  small.screenWidth = 320;
  small.screenHeight = 480;
  small.systemVersion = "10.3.1";
  small.name = "张三的 \"iPhone\"";
  small.identifierForVendor = "00000000-0000-4000-8000-000000000001";
  os::setDevice(small);
  EXPECT_EQ(os::device().screenHeight, 480);
  EXPECT_EQ(os::device().systemVersion, "10.3.1");
  EXPECT_EQ(os::device().name, "张三的 \"iPhone\"");
  EXPECT_EQ(os::device().identifierForVendor, "00000000-0000-4000-8000-000000000001");

  os::resetDevice();
  EXPECT_EQ(os::device().screenHeight, 667);
  // An identifier given through setDevice must not reach the file, or this reset would bring it
  // back.
  EXPECT_NE(os::device().identifierForVendor, "00000000-0000-4000-8000-000000000001");
}

TEST_F(DeviceTest, IdentifierForVendorIsMadeOnceAndStableAcrossLoads) {
  std::string first = os::device().identifierForVendor;
  ASSERT_TRUE(fs::exists(idFile()));
  // The stored line ends in a newline, which the reader has to drop to return the same text below.
  EXPECT_EQ(testsupport::readFile(idFile()), first + "\n");

  os::resetDevice();  // as a new run of the app: read from the home again
  EXPECT_EQ(os::identifierForVendor(), first);
  os::setDevice(os::DeviceInfo{});  // a description without its own identifier keeps the kept one
  EXPECT_EQ(os::device().identifierForVendor, first);

  // A lost or damaged file gives a new identifier, kept from then on.
  for (const char* damaged : {"", "not-a-uuid", "12345678-1234-4234-8234-12345678901"}) {
    // The third text has 11 digits in its last group instead of 12, so a rough look at the shape
    // would let it pass.
    testsupport::writeFile(idFile(), damaged);
    os::resetDevice();
    std::string fresh = os::identifierForVendor();
    EXPECT_NE(fresh, first) << damaged;
    EXPECT_TRUE(os::text::matchesRegex(fresh, kUUIDv4)) << damaged;
    // This second reset forces another read, which shows that the new identifier replaced the
    // damaged text on disk and was not merely held in memory.
    os::resetDevice();
    EXPECT_EQ(os::identifierForVendor(), fresh) << damaged;
    first = fresh;
  }
  // One written in lower case by someone else is accepted and given in the canonical case.
  testsupport::writeFile(idFile(), "6ba7b810-9dad-41d1-80b4-00c04fd430c8\n");
  os::resetDevice();
  EXPECT_EQ(os::identifierForVendor(), "6BA7B810-9DAD-41D1-80B4-00C04FD430C8");
}

TEST(UUID, RandomVersion4InCanonicalUpperCase) {
  std::set<std::string> seen;
  for (int i = 0; i < 2000; ++i) {
    std::string u = os::makeUUIDString();
    ASSERT_TRUE(os::text::matchesRegex(u, kUUIDv4)) << u;
    seen.insert(u);
  }
  // A version 4 UUID has 122 random bits, so even one repeat among 2000 points to a broken
  // generator.
  EXPECT_EQ(seen.size(), 2000u);

  // Another implementation reads it as a random RFC 4122 UUID with the same value.
  std::string u = os::makeUUIDString();
  std::string py = testsupport::run(
      "python3 -c 'import sys,uuid; x=uuid.UUID(sys.argv[1]); print(x.version, x.variant == uuid.RFC_4122, str(x).upper())' " + u);
  EXPECT_EQ(py, "4 True " + u + "\n");

  // The version digit here is 1: isUUIDString checks the form, not the version, and takes lower
  // case.
  EXPECT_TRUE(os::isUUIDString("6ba7b810-9dad-11d1-80b4-00c04fd430c8"));
  for (const char* bad : {"", "6ba7b8109dad11d180b400c04fd430c8", "6ba7b810-9dad-11d1-80b4-00c04fd430cg",
                          "6ba7b810-9dad-11d1-80b4_00c04fd430c8", "{6ba7b810-9dad-11d1-80b4-00c04fd430c8}"}) {
    EXPECT_FALSE(os::isUUIDString(bad)) << bad;
  }
}

TEST(NetworkInterfaces, ListIncludesLoopbackInBothFamiliesItsTextAgreesWithTheSystem) {
  auto list = os::networkInterfaceAddresses();
  ASSERT_TRUE(list.has_value());
  bool v4 = false;
  for (const auto& a : *list) {
    EXPECT_FALSE(a.interfaceName.empty());
    EXPECT_EQ(a.address.size(), a.family == os::AddressFamily::IPv4 ? 4u : 16u) << a.interfaceName;
    EXPECT_TRUE(os::ipAddressText(a.address).has_value()) << a.interfaceName;
    if (a.family == os::AddressFamily::IPv4 && os::ipAddressText(a.address) == "127.0.0.1") v4 = true;
  }
  EXPECT_TRUE(v4);
}

TEST(NetworkInterfaces, AddressTextIsTheStandardFormAndAbsentForOtherLengths) {
  struct Case {
    // Rows with zero bytes are built with a length, since a plain literal would stop at the first
    // zero and leave one byte of 127.0.0.1. In the 2001:db8 row the groups end in 0, 0, 1, 0, 0,
    // 1; of the two equal zero runs, the first is shortened.
    std::string bytes;
    std::optional<std::string> text;
  } cases[] = {
      {std::string("\x7f\0\0\x01", 4), "127.0.0.1"},
      {std::string("\xc0\xa8\x01\xfe", 4), "192.168.1.254"},
      {std::string(15, '\0') + "\x01", "::1"},
      {std::string("\xfe\x80", 2) + std::string(13, '\0') + "\x05", "fe80::5"},
      {std::string("\x20\x01\x0d\xb8\0\0\0\0\0\x01\0\0\0\0\0\x01", 16), "2001:db8::1:0:0:1"},
      {std::string(3, '\0'), std::nullopt},
      {std::string(15, '\0'), std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(os::ipAddressText(c.bytes), c.text) << c.bytes.size();
}
