/*
 * Tests how os::Bundle finds its info, resources, localized texts and property lists, and how the
 * property list readers treat good and corrupt bytes. Most tests build a temporary folder or use a
 * fixture, then point a bundle or a reader at it. Expected values come from jq, Python and date
 * where possible, so the code isn't measured against itself. Tables of cases cover lookups that
 * must find nothing, and the last test assembles a binary property list byte by byte to place NUL
 * characters in a key.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Bundle.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::fixture;
using testsupport::readFile;
using testsupport::run;
using testsupport::writeFile;

namespace {

// Makes a text into one shell word. A single quote can't be escaped inside single quotes, so each
// one closes the word, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// The arguments go to the shell as they are, so callers quote each path themselves. A failing
// script marks the test as failed, but its output is still returned and the test goes on.
std::string plistTool(const std::string& args) {
  int status = -1;
  std::string out = run("python3 " + shellQuote(fixture("foundation/plist_tool.py").string()) + " " + args, &status);
  EXPECT_EQ(status, 0) << args;
  return out;
}

}  // namespace

TEST(Bundle, MainBundleReadsTheAppInfoFromTheResourcesFolder) {
  const char* env = std::getenv("COURIER_RESOURCES");
  // Must stop the test here: building a path from a null pointer is undefined behaviour.
  ASSERT_NE(env, nullptr);
  os::Bundle& bundle = os::Bundle::mainBundle();
  EXPECT_EQ(bundle.bundlePath(), fs::path(env));
  std::string info = shellQuote((fs::path(env) / "Info.json").string());
  for (const char* key : {"CFBundleShortVersionString", "CFBundleIdentifier", "CFBundleDisplayName", "CFBundleVersion"}) {
    // With -j jq prints a text without quotes or a final newline, so the output can be compared as
    // it is.
    std::string expected = run(std::string("jq -j '.") + key + "' " + info);
    ASSERT_FALSE(expected.empty()) << key;
    EXPECT_EQ(bundle.infoValue(key), os::Value(expected)) << key;
  }
  EXPECT_EQ(bundle.bundleIdentifier(), run("jq -j .CFBundleIdentifier " + info));
  EXPECT_TRUE(bundle.infoValue("NoSuchKey").is_null());
}

TEST(Bundle, MissingOrBrokenInfoGivesAnEmptyDictionary) {
  fs::path none = testsupport::freshDir("noinfo");
  // The dictionary is an empty object, not null, so callers can look up keys without checking
  // first.
  EXPECT_EQ(os::Bundle(none).infoDictionary(), os::Value::object());
  EXPECT_EQ(os::Bundle(none).bundleIdentifier(), std::nullopt);
  fs::path broken = testsupport::freshDir("brokeninfo");
  // Cut off after the colon. The identifier's key is already there, but nothing of a half-read
  // file may show through.
  writeFile(broken / "Info.json", "{\"CFBundleIdentifier\": ");
  EXPECT_EQ(os::Bundle(broken).infoDictionary(), os::Value::object());
  EXPECT_TRUE(os::Bundle(broken).infoValue("CFBundleIdentifier").is_null());
}

TEST(Bundle, ResourceLookupStaysInsideTheBundleFolder) {
  fs::path base = testsupport::freshDir("lookup");
  // The bundle sits one level below the temporary folder, which leaves room for files next to it
  // that a lookup with ".." could reach.
  fs::path root = base / "bundle";
  writeFile(root / "MessageBox.js", "page");
  writeFile(root / "QZCURLRouteMapList.plist", "<plist/>");
  writeFile(root / "noext", "x");
  writeFile(root / "sounds" / "ding.mp3", "mp3");
  writeFile(root / "sounds" / "deep" / "x.mp3", "mp3");
  // Files just outside the bundle: a lookup that escapes would find them.
  writeFile(base / "secret.json", "{}");
  writeFile(base / "outside" / "secret.json", "{}");
  os::Bundle bundle(root);

  struct Case {
    std::string name, type, subdirectory;
    std::optional<std::string> found;  // relative to the bundle folder
  };
  // The rows for "sounds/ding" and "sounds/deep" name files that do exist inside the bundle and
  // still expect nothing. So the rule is stricter than staying inside: neither a name nor a
  // subdirectory may hold a separator.
  const std::vector<Case> cases = {
      {"MessageBox", "js", "", "MessageBox.js"},
      {"QZCURLRouteMapList", "plist", "", "QZCURLRouteMapList.plist"},
      {"MessageBox.js", "", "", "MessageBox.js"},
      {"noext", "", "", "noext"},
      {"missing", "js", "", std::nullopt},
      {"MessageBox", "json", "", std::nullopt},
      {"", "js", "", std::nullopt},
      {"ding", "mp3", "", std::nullopt},  // subfolders are searched only when named
      {"ding", "mp3", "sounds", "sounds/ding.mp3"},
      {"x", "mp3", "sounds", std::nullopt},
      {"x", "mp3", "sounds/deep", std::nullopt},
      {"sounds/ding", "mp3", "", std::nullopt},
      {"sounds\\ding", "mp3", "", std::nullopt},
      {"../secret", "json", "", std::nullopt},
      {"..", "", "", std::nullopt},
      {".", "./secret.json", "", std::nullopt},  // "." + "." + type would read "../secret.json"
      {"secret", "json", "..", std::nullopt},
      {"secret", "json", "../outside", std::nullopt},
      {"secret", "json", "sounds/../..", std::nullopt},
      {"secret", "json", "..\\outside", std::nullopt},
      {(base / "secret").string(), "json", "", std::nullopt},
  };
  for (const Case& c : cases) {
    // Rows without a subdirectory go through the two-argument call, so both forms of the lookup
    // are exercised.
    auto p = c.subdirectory.empty() ? bundle.pathForResource(c.name, c.type)
                                    : bundle.pathForResource(c.name, c.type, c.subdirectory);
    if (c.found) {
      ASSERT_TRUE(p.has_value()) << c.name << " | " << c.type << " | " << c.subdirectory;
      EXPECT_EQ(*p, root / *c.found);
      EXPECT_TRUE(fs::exists(*p));
    } else {
      EXPECT_FALSE(p.has_value()) << c.name << " | " << c.type << " | " << c.subdirectory << " -> " << (p ? p->string() : std::string());
    }
  }
}

TEST(Bundle, LocalizedStringsFollowTheLanguagesAndFallBackToTheKey) {
  struct Case {
    std::vector<std::string> languages;
    std::string key, table, expected;
  };
  // An empty table name means "Localizable", as the first two rows show. Languages are tried in
  // order, and the development region comes last. Once a language's table is chosen the others
  // don't fill its gaps: with "en", common.loading gives the key although the Chinese table has a
  // text for it.
  const std::vector<Case> cases = {
      {{}, "common.back", "", "返回"},                  // development region of the bundle
      {{}, "common.back", "Localizable", "返回"},
      {{"en"}, "common.back", "", "Back"},
      {{"en-GB"}, "common.back", "", "Back"},            // region falls back to the language
      {{"zh-Hans-CN"}, "common.back", "", "返回"},
      {{"fr", "en"}, "common.back", "", "Back"},         // no French table: next language
      {{"fr"}, "common.back", "", "返回"},
      {{"en"}, "common.loading", "", "common.loading"},  // the chosen table lacks it: the key
      {{}, "common.loading", "", "加载中..."},
      {{}, "no.such.key", "", "no.such.key"},
      {{}, "not.a.text", "", "not.a.text"},
      {{}, "net.timeout", "Errors", "网络超时"},
      {{}, "common.back", "Errors", "common.back"},
      {{}, "common.back", "Missing", "common.back"},
      {{}, "common.back", "../zh-Hans.lproj/Localizable", "common.back"},
      {{"../zh-Hans"}, "common.back", "", "返回"},       // a bad language is skipped, not followed
  };
  for (const Case& c : cases) {
    // A new bundle for each row keeps the languages set for one row from reaching the next.
    os::Bundle bundle(fixture("foundation/bundle"));
    bundle.setPreferredLanguages(c.languages);
    EXPECT_EQ(bundle.localizedString(c.key, c.table), c.expected)
        << c.key << " in " << c.table << " for " << (c.languages.empty() ? "" : c.languages[0]);
  }
}

TEST(Bundle, BundleWithoutStringTablesGivesTheKey) {
  os::Bundle bundle(testsupport::freshDir("nostrings"));
  bundle.setPreferredLanguages({"zh-Hans", "en"});
  EXPECT_EQ(bundle.localizedString("common.back"), "common.back");
}

TEST(Bundle, XmlAndBinaryPropertyListsConvertLikeTheReferenceReader) {
  fs::path xml = fixture("foundation/bundle/Sample.plist");
  fs::path dir = testsupport::freshDir("plist");
  fs::path bin = dir / "Sample.plist";
  // The script does two jobs in this call: it writes the binary form of the fixture to `bin` and
  // prints the content as JSON, which serves as the reference for both readers.
  std::string reference = plistTool("both " + shellQuote(xml.string()) + " " + shellQuote(bin.string()));
  // Makes sure the second file really is binary; otherwise the XML reader would be tested twice.
  ASSERT_EQ(readFile(bin).substr(0, 8), "bplist00");

  bool ok = false;
  os::Value expected = os::parseJSON(reference, &ok);
  ASSERT_TRUE(ok);
  ASSERT_TRUE(expected.is_object());

  os::Value fromXml = os::propertyListWithContentsOfFile(xml);
  os::Value fromBinary = os::propertyListWithContentsOfFile(bin);
  EXPECT_EQ(fromXml, expected) << fromXml.dump();
  EXPECT_EQ(fromBinary, expected) << fromBinary.dump();
  // Integers stay integers (no rounding through floating point).
  EXPECT_TRUE(fromBinary["big"].is_number_integer());
  // This is 2^53 + 1, the first whole number a double can't hold. Read through a double it would
  // come back as 9007199254740992.
  EXPECT_EQ(fromBinary["big"].get<long long>(), 9007199254740993LL);
  EXPECT_TRUE(fromXml["ratio"].is_number_float());

  // Through a bundle: the binary file found by name and type.
  os::Bundle bundle(dir);
  // Without a type the lookup uses "plist", so this call and the next find the same file.
  EXPECT_EQ(bundle.propertyListForResource("Sample"), expected);
  EXPECT_EQ(bundle.propertyListForResource("Sample", "plist"), expected);
  EXPECT_TRUE(bundle.propertyListForResource("../Sample").is_null());
}

TEST(Bundle, PropertyListWithArrayRootAndFractionalDate) {
  fs::path dir = testsupport::freshDir("plistroot");
  fs::path bin = dir / "list.plist";
  int status = -1;
  // The date carries 250000 microseconds, a quarter of a second, and the binary format is asked
  // for because it stores dates as floating point numbers. The path is passed as an argument, so
  // it needs no quoting for Python.
  run("python3 -c " +
          shellQuote("import plistlib,datetime,sys;"
                     "plistlib.dump([datetime.datetime(2030,1,2,3,4,5,250000), 1.5, 'x'], open(sys.argv[1],'wb'),"
                     "fmt=plistlib.FMT_BINARY)") +
          " " + shellQuote(bin.string()),
      &status);
  ASSERT_EQ(status, 0);
  os::Value v = os::propertyListWithContentsOfFile(bin);
  ASSERT_TRUE(v.is_array()) << v.dump();
  ASSERT_EQ(v.size(), 3u);
  int dateStatus = -1;
  // date gives whole seconds since 1970 in UTC, and the quarter second is added by hand. Binary
  // property lists count from the start of 2001, so the reader has to add 978307200 seconds to
  // match.
  double seconds = std::stod(run("TZ=UTC date -d '2030-01-02 03:04:05' +%s", &dateStatus)) + 0.25;
  ASSERT_EQ(dateStatus, 0);
  // The tolerance allows for floating point rounding when the starting point is moved, yet is far
  // too small to hide a lost fraction.
  EXPECT_NEAR(v[0].get<double>(), seconds, 1e-6);
  EXPECT_EQ(v[1], os::Value(1.5));
  EXPECT_EQ(v[2], os::Value("x"));
}

TEST(Bundle, MissingOrCorruptPropertyListIsAbsent) {
  fs::path dir = testsupport::freshDir("corrupt");
  fs::path bin = dir / "good.plist";
  plistTool("binary " + shellQuote(fixture("foundation/bundle/Sample.plist").string()) + " " + shellQuote(bin.string()));
  std::string good = readFile(bin);
  std::string xml = readFile(fixture("foundation/bundle/Sample.plist"));
  // The 40 bytes are the 8 of the magic and the 32 of the trailer. A larger file keeps the
  // subtraction of 32 below from wrapping around and leaves some objects after the cut.
  ASSERT_GT(good.size(), 40u);

  // In the garbage case the last 32 bytes, where the trailer belongs, are all 0xFF. Its counts and
  // offsets are then as large as they can be, so sums made with them unchecked would overflow.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"text", "hello, world"},
      {"json", "{\"a\": 1}"},
      {"truncated binary", good.substr(0, good.size() / 2)},
      {"binary without trailer", good.substr(0, good.size() - 32)},
      {"magic only", "bplist00"},
      {"magic and garbage", "bplist00" + std::string(64, '\xff')},
      {"truncated xml", xml.substr(0, xml.size() / 2)},
      {"xml without plist", "<?xml version=\"1.0\"?><html><body/></html>"},
  };
  for (const auto& [what, bytes] : cases) {
    EXPECT_TRUE(os::propertyListFromData(bytes).is_null()) << what;
    writeFile(dir / "case.plist", bytes);
    EXPECT_TRUE(os::propertyListWithContentsOfFile(dir / "case.plist").is_null()) << what;
  }
  EXPECT_TRUE(os::propertyListWithContentsOfFile(dir / "missing.plist").is_null());
  EXPECT_TRUE(os::propertyListWithContentsOfFile(dir).is_null());  // a folder is not a file
}

namespace {
// A binary property list of one dictionary {key: 1}, the key object given as its marker and bytes.
std::string oneKeyBinaryPlist(unsigned char marker, const std::string& keyBytes) {
  // The marker's high half gives the kind of text and its low half the length: 0x53 is three ASCII
  // characters, 0x62 two UTF-16 units, which take four bytes. The caller must keep the two in
  // step, unless a mismatch is the point.
  std::string key = std::string(1, static_cast<char>(marker)) + keyBytes;
  std::string out = "bplist00";
  const std::size_t dictAt = out.size();
  // A dictionary of one entry, followed by the number of its key object (1) and of its value
  // object (2). These numbers are positions in the offset table, so the table must list
  // dictionary, key and integer in that order.
  out += std::string("\xD1\x01\x02", 3);
  const std::size_t keyAt = out.size();
  out += key;
  const std::size_t intAt = out.size();
  out += std::string("\x10\x01", 2);
  const std::size_t tableAt = out.size();
  // Each offset takes one byte, so the key must be short enough to keep them all below 256. For
  // the key aXb the table holds 8, 11 and 15 and itself starts at 17.
  out += static_cast<char>(dictAt);
  out += static_cast<char>(keyAt);
  out += static_cast<char>(intAt);
  // The count and the table offset are eight-byte big-endian numbers, so setting their last bytes,
  // 15 and 31, is enough. The root object's number, in bytes 16 to 23, stays zero and points at
  // the dictionary.
  std::string trailer(32, '\0');
  trailer[6] = 1;   // offset size
  trailer[7] = 1;   // object reference size
  trailer[15] = 3;  // objects
  trailer[31] = static_cast<char>(tableAt);
  return out + trailer;
}
}  // namespace

TEST(Bundle, DictionaryKeyHoldingNulIsAbsentNotAStop) {
  struct Case {
    const char* what;
    unsigned char marker;
    std::string bytes;
    bool absent;
  };
  // The lengths are given explicitly because a string built from a bare literal would end at the
  // first NUL. In the last row 0x5E claims 14 characters but two follow, so the key would run over
  // the integer and the offset table into the trailer.
  const std::vector<Case> cases = {
      {"ascii key", 0x53, std::string("aXb", 3), false},
      {"ascii key with NUL", 0x53, std::string("a\0b", 3), true},
      {"ascii key that is only NUL", 0x51, std::string("\0", 1), true},
      {"utf-16 key", 0x62, std::string("\0a\0b", 4), false},
      {"utf-16 key with U+0000", 0x62, std::string("\0a\0\0", 4), true},
      {"key length past the end", 0x5E, std::string("ab", 2), true},
  };
  for (const auto& c : cases) {
    os::Value v = os::propertyListFromData(oneKeyBinaryPlist(c.marker, c.bytes));
    if (c.absent) {
      // One bad key makes the whole list null; the entry is not dropped, nor its key cut short at
      // the NUL.
      EXPECT_TRUE(v.is_null()) << c.what << ": " << v.dump();
    } else {
      EXPECT_EQ(v.size(), 1u) << c.what << ": " << v.dump();
    }
  }
}
