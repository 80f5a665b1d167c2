/*
 * Checks the facts reported about the phone (model, screen class, disk space, addresses, Wi-Fi
 * network, bundle values and the JSON client description) and the per-name directories of
 * QZXFileManager. Most tests put a made-up device or provider in place, ask QZXDevice or a qz_
 * function, and compare with a table or with the answer of an outside tool such as df, jq or
 * Python. Those settings hold for the whole process, so the DeviceTest fixture undoes them after
 * each test. The file manager tests work in the test home directory instead.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/QZXDevice.h"
#include "base/QZXDeviceCategory.h"
#include "base/QZXFileManager.h"
#include "os/foundation/AppHome.h"
#include "os/foundation/Device.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::run;

namespace {

// Builds an IPv4 entry from dotted text. The address string must already hold 4 bytes, because
// inet_pton writes the bytes straight into its buffer.
QZXInterfaceAddress v4(const std::string& name, const std::string& text) {
  QZXInterfaceAddress a{name, os::AddressFamily::IPv4, std::string(4, '\0')};
  inet_pton(AF_INET, text.c_str(), a.address.data());
  return a;
}
QZXInterfaceAddress v6(const std::string& name, const std::string& text) {
  // An IPv6 address takes 16 bytes, so the buffer has to be that long before inet_pton fills it.
  QZXInterfaceAddress a{name, os::AddressFamily::IPv6, std::string(16, '\0')};
  inet_pton(AF_INET6, text.c_str(), a.address.data());
  return a;
}

// Wraps text in single quotes for the shell. A quote inside it closes the string, adds an escaped
// quote and opens the string again, so it's becomes 'it'\''s'.
std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class DeviceTest : public ::testing::Test {
 protected:
  // A provider left in place would change the answers of later tests; the one that expects no
  // network information by default depends on this cleanup.
  void TearDown() override {
    os::resetDevice();
    QZXDevice::setInterfaceAddressProvider(nullptr);
    QZXDevice::setNetworkInfoProvider(nullptr);
  }
};

}  // namespace

TEST_F(DeviceTest, MachineNamesFollowTheTableAndUnknownIdentifiersPassThroughWithAConsoleLine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"iPhone8,4", "iPhone SE"},    {"iPhone3,3", "iPhone 4"},      {"iPhone7,1", "iPhone 6 Plus"},
      {"iPhone7,2", "iPhone 6"},     {"iPod5,1", "iPod Touch 5G"},   {"iPad2,5", "iPad Mini 1G"},
      {"iPad4,6", "iPad Mini 2G"},   {"x86_64", "iPhone Simulator 64-bit"},
  };
  for (const auto& [id, name] : cases) {
    // A known identifier must leave stderr empty, so the capture surrounds each lookup by itself.
    testing::internal::CaptureStderr();
    EXPECT_EQ(QZXDevice::machineName(id), name);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  os::DeviceInfo d;
  d.machine = "iPhone10,3";
  os::setDevice(d);
  testing::internal::CaptureStderr();
  EXPECT_EQ(QZXDevice::sharedInstance().machineName(), "iPhone10,3");
  std::string console = testing::internal::GetCapturedStderr();
  // The search starts at the closing bracket, leaving open what the console line has before it;
  // the count of newlines then shows that just one line was written.
  EXPECT_NE(console.find("] NOTE: Unknown device type: iPhone10,3\n"), std::string::npos) << console;
  EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1);
}

TEST_F(DeviceTest, PhoneModelIndexAndScreenClass) {
  // Index 0 belongs to iPhone3,1 but also comes back for iPhone8,4 and iPad2,1, so 0 alone does
  // not identify a model.
  const std::vector<std::pair<std::string, long>> models = {
      {"iPhone3,1", 0}, {"iPhone4,1", 1}, {"iPhone5,2", 2}, {"iPhone5,4", 3}, {"iPhone6,1", 4},
      {"iPhone7,1", 5}, {"iPhone7,2", 6}, {"iPhone8,1", 7}, {"iPhone8,2", 8}, {"iPhone8,4", 0}, {"iPad2,1", 0},
  };
  for (const auto& [machine, index] : models) {
    os::DeviceInfo d;
    d.machine = machine;
    os::setDevice(d);
    EXPECT_EQ(qz_currentDeviceVersion(), index) << machine;
  }
  struct Screen {
    double w, h;
    unsigned long type;
  };
  // Orientation does not matter: 320x568 and 568x320 both give 1. A size outside the classes, such
  // as 375x812, gives 99999.
  const std::vector<Screen> screens = {{320, 480, 0},  {320, 568, 1}, {568, 320, 1}, {375, 667, 2},
                                       {667, 375, 2},  {414, 736, 3}, {736, 414, 3}, {375, 812, 99999},
                                       {768, 1024, 99999}};
  for (const auto& s : screens) {
    os::DeviceInfo d;
    d.screenWidth = s.w;
    d.screenHeight = s.h;
    os::setDevice(d);
    EXPECT_EQ(qz_devicePixelType(), s.type) << s.w << "x" << s.h;
  }
}

TEST_F(DeviceTest, FourInchScreenAndMajorVersionAreComputedOncePerProcess) {
  os::DeviceInfo d;
  d.screenHeight = 480;
  d.systemVersion = "9.3.5";
  os::setDevice(d);
  // Whichever call comes first in the process fixes the results. If an earlier test has already
  // asked, these values describe that test's device and not the 480-point one set above, so they
  // are only compared with later calls.
  const bool first4Inch = qz_is4InchScreen();
  const unsigned long firstMajor = qz_systemMajorVersion();
  os::resetDevice();  // 667 points high, "12.4"
  EXPECT_EQ(qz_is4InchScreen(), first4Inch);
  EXPECT_EQ(qz_systemMajorVersion(), firstMajor);
  if (::testing::UnitTest::GetInstance()->total_test_count() == 1) {  // alone in its process (ctest)
    EXPECT_FALSE(first4Inch);
    EXPECT_EQ(firstMajor, 9u);
  }
}

TEST_F(DeviceTest, FreeDiskCapacityMatchesTheFileSystem) {
  os::ErrorRef error;
  const long long free = qz_currentFreeDiskCapacity(&error);
  EXPECT_FALSE(error);
  // df is asked about the file system that holds the Documents directory, in bytes (-B1), and tail
  // drops its header line.
  const long long df = std::stoll(run("df -B1 --output=avail " + shellQuote(os::AppHome::documentsDirectory().string()) +
                                      " | tail -1"));
  // Other processes may write to the disk between the two readings, so they may differ by up to 64
  // MiB.
  EXPECT_NEAR(static_cast<double>(free), static_cast<double>(df), 64.0 * 1024 * 1024);
}

TEST_F(DeviceTest, AddressesComeFromEn0AndPdpIp0WithoutLinkLocalAndTheLastOneWins) {
  struct Case {
    std::string name;
    std::optional<std::vector<QZXInterfaceAddress>> list;
    std::optional<std::string> wifi, cellular, any;
  };
  const std::vector<Case> cases = {
      {"both", std::vector{v4("lo", "127.0.0.1"), v4("en0", "192.0.2.5"), v4("pdp_ip0", "198.51.100.7")},
       "192.0.2.5", "198.51.100.7", "192.0.2.5"},
      {"cellular only", std::vector{v4("pdp_ip0", "198.51.100.7"), v4("en1", "192.0.2.9")}, std::nullopt,
       "198.51.100.7", "198.51.100.7"},
      {"link-local only", std::vector{v6("en0", "fe80::1c2b:3aff:fe4d:5e6f")}, std::nullopt, std::nullopt,
       std::nullopt},
      {"last wins", std::vector{v4("en0", "192.0.2.5"), v6("en0", "2001:db8::a"), v6("en0", "FE80::1")},
       "2001:db8::a", std::nullopt, "2001:db8::a"},
      {"cannot list", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  auto& device = QZXDevice::sharedInstance();
  for (const auto& c : cases) {
    QZXDevice::setInterfaceAddressProvider([list = c.list] { return list; });
    EXPECT_EQ(device.wifiIPAddress(), c.wifi) << c.name;
    EXPECT_EQ(device.deviceWiFiIPAdress(), c.wifi) << c.name;
    EXPECT_EQ(device.cellularIPAddress(), c.cellular) << c.name;
    EXPECT_EQ(device.deviceIPAdress(), c.any) << c.name;
  }
}

TEST_F(DeviceTest, IPv6TextMatchesPython) {
  const std::vector<std::string> addresses = {"2001:db8::1", "::1", "::ffff:192.0.2.1", "fe80::1:2:3:4",
                                              "2001:db8:0:0:1:0:0:1"};
  // Python's compressed forms of all of them in one run, one per line.
  std::string command = "python3 -c 'import ipaddress,sys\nfor a in sys.argv[1:]: print(ipaddress.IPv6Address(a).compressed)'";
  for (const auto& text : addresses) command += " " + text;
  // Python prints in argument order, so reading one line per address keeps the pairs aligned.
  std::istringstream compressed(run(command));
  for (const auto& text : addresses) {
    auto a = v6("en0", text);
    std::string expected;
    ASSERT_TRUE(std::getline(compressed, expected)) << text;
    auto got = QZXDevice::formatIPv6Address(a.address);
    ASSERT_TRUE(got);
    // inet_ntop prints an IPv4-mapped tail in dotted form; python prints it in hex.
    if (text.find('.') == std::string::npos) {
      EXPECT_EQ(*got, expected) << text;
    } else {
      EXPECT_EQ(*got, "::ffff:192.0.2.1");
    }
  }
  // An IPv6 address has exactly 16 bytes; 15 give no text at all.
  EXPECT_EQ(QZXDevice::formatIPv6Address(std::string(15, '\0')), std::nullopt);
}

TEST_F(DeviceTest, TheSystemInterfaceListHasTheLoopbackAddress) {
  auto list = QZXDevice::systemInterfaceAddresses();
  ASSERT_TRUE(list);
  bool loopback = false;
  for (const auto& a : *list) loopback |= a.family == os::AddressFamily::IPv4 && a.address == std::string("\x7f\0\0\x01", 4);
  EXPECT_TRUE(loopback);
}

TEST_F(DeviceTest, NetworkInfoIsAbsentByDefaultAndTakenFromTheFirstInterfaceThatHasAny) {
  auto& device = QZXDevice::sharedInstance();
  EXPECT_EQ(device.deviceSSIDInfo(), std::nullopt);
  EXPECT_EQ(device.SSID(), std::nullopt);
  EXPECT_EQ(device.BSSID(), std::nullopt);
  // The null and the empty object are passed over, the third entry supplies both values, and the
  // fourth has no effect.
  QZXDevice::setNetworkInfoProvider([] {
    return std::vector<os::Value>{os::Value(), os::Value::object(),
                                  {{"SSID", "courier-wifi"}, {"BSSID", "a0:b1:c2:d3:e4:f5"}},
                                  {{"SSID", "second"}}};
  });
  EXPECT_EQ(device.SSID(), "courier-wifi");
  EXPECT_EQ(device.BSSID(), "a0:b1:c2:d3:e4:f5");
}

TEST_F(DeviceTest, BundleFactsComeFromTheInfoValues) {
  const std::string info = (fs::path(std::getenv("COURIER_RESOURCES")) / "Info.json").string();
  // jq -j prints the raw string with no newline, so it can be compared with the device's value as
  // it is.
  auto jq = [&](const std::string& key) { return run("jq -j '." + key + "' " + shellQuote(info)); };
  auto& device = QZXDevice::sharedInstance();
  EXPECT_EQ(device.packageName(), jq("CFBundleIdentifier"));
  EXPECT_EQ(device.appName(), jq("CFBundleDisplayName"));
  EXPECT_EQ(device.appVersion(), jq("CFBundleShortVersionString"));
}

TEST_F(DeviceTest, ClientDescriptionIsTheFixedTextForOrdinaryValues) {
  auto& device = QZXDevice::sharedInstance();
  os::DeviceInfo d;
  d.name = "Li Lei's iPhone";
  d.machine = "iPhone8,4";
  d.systemVersion = "9.3.5";
  os::setDevice(d);
  // The single-quoted text closes before each shellQuote and opens again after it, and the shell
  // joins the adjoining pieces into one argument for printf. The uneven spacing, such as none
  // before OSVersion, is part of the fixed text.
  const std::string expected = run(
      "printf '%s' '{\"clientType\":\"ios\", \"appName\":\"'" + shellQuote(*device.appName()) +
      "'\", \"appVersion\":\"'" + shellQuote(*device.appVersion()) + "'\", \"packageName\":\"'" +
      shellQuote(*device.packageName()) +
      "'\", \"sdkVersion\":\"2.3.0\", \"deviceName\":\"Li Lei'\\''s iPhone\", \"deviceModel\":\"iPhone SE\", "
      "\"OSName\":\"iOS\",\"OSVersion\":\"9.3.5\"}'");
  EXPECT_EQ(device.clientDescription("2.3.0"), expected);
}

TEST_F(DeviceTest, ClientDescriptionKeepsItsStructureWithAQuoteInTheDeviceName) {
  os::DeviceInfo d;
  // The double quote, the backslash and the newline must each be escaped in JSON; the name also
  // has text outside ASCII.
  d.name = "Tom \"快递\" \\ phone\n";
  os::setDevice(d);
  const std::string text = QZXDevice::sharedInstance().clientDescription(std::nullopt);
  const fs::path file = testsupport::freshDir("ua") / "ua.json";
  testsupport::writeFile(file, text);
  int status = 0;
  // object_pairs_hook=list keeps the pairs in their written order, duplicates included, so a key
  // that the device name added to the text would show in the list.
  std::string keys = run("python3 -c 'import json,sys; d=json.load(open(sys.argv[1]), object_pairs_hook=list); "
                         "print(\",\".join(k for k,v in d))' " + file.string(), &status);
  EXPECT_EQ(status, 0) << text;
  EXPECT_EQ(keys, "clientType,appName,appVersion,packageName,sdkVersion,deviceName,deviceModel,OSName,OSVersion\n");
  // jq decodes the escapes, so the name must come back unchanged, its final newline included.
  EXPECT_EQ(run("jq -j .deviceName " + file.string()), d.name);
  // An absent SDK version is written as the text (null), not as a JSON null.
  EXPECT_EQ(run("jq -j .sdkVersion " + file.string()), "(null)");
  EXPECT_EQ(run("jq -j .deviceModel " + file.string()), "iPhone 6s");
}

TEST(FileManager, MakesTheNamedSubdirectoriesOnFirstUse) {
  QZXFileManager manager("QZTest");
  EXPECT_EQ(manager.pathComponent(), "QZTest");
  const fs::path home = testsupport::home();
  EXPECT_EQ(manager.documentDirectory(), (home / "Documents" / "QZTest").string());
  EXPECT_EQ(manager.cacheDirectory(), (home / "Library" / "Caches" / "QZTest").string());
  EXPECT_EQ(manager.temporaryDirectory(), (home / "tmp" / "QZTest").string());
  // The directories are looked for only after the three getters have run, since asking for a path
  // is what creates it.
  EXPECT_TRUE(fs::is_directory(home / "Documents" / "QZTest"));
  EXPECT_TRUE(fs::is_directory(home / "Library" / "Caches" / "QZTest"));
  EXPECT_TRUE(fs::is_directory(home / "tmp" / "QZTest"));
}

TEST(FileManager, AnExistingPathIsReturnedAsItIsAndAnUncreatableOneIsAbsent) {
  const fs::path home = testsupport::home();
  os::AppHome::cachesDirectory();
  // A plain file now stands where the directory would go, and the manager returns that path as it
  // is. No directory can be made below a file, so plain/below gives nullopt.
  testsupport::writeFile(home / "Library" / "Caches" / "plain", "x");
  EXPECT_EQ(QZXFileManager("plain").cacheDirectory(), (home / "Library" / "Caches" / "plain").string());

  testing::internal::CaptureStderr();
  EXPECT_EQ(QZXFileManager("plain/below").cacheDirectory(), std::nullopt);
  std::string console = testing::internal::GetCapturedStderr();
  // Only the start of the message is matched; the reason that follows it is left open.
  EXPECT_NE(console.find("] Create cache directory failed: "), std::string::npos) << console;
}
