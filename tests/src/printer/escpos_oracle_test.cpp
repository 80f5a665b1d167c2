// Our ESC/POS bar code and QR bytes against an independent encoder: npm's esc-pos-encoder (installed
// into the build folder on first use). The test needs node and npm and says so when they are absent.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "printer/PTCommandESC.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Turns raw bytes into the text form that the script's hex() prints, so both sides compare as
// strings: the bytes 1D 6B become "1D 6B", with no space at either end.
std::string spaced(const std::string& bytes) {
  std::string out;
  // Reading through unsigned char matters: a signed char of 0x80 or above would widen to a
  // negative int and print as FFFFFF80, cut to "FFF" by the four-byte buffer.
  for (unsigned char c : bytes) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", c);
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return out;
}

// The encoder's output of each case, by name; empty with *why set when the oracle cannot run here.
std::map<std::string, std::string> oracle(std::string* why) {
  int status = -1;
  testsupport::run("command -v node >/dev/null && command -v npm >/dev/null", &status);
  if (status != 0) {
    *why = "node and npm are not installed: the esc-pos-encoder oracle cannot run";
    return {};
  }
  // The script has to sit in the folder that holds node_modules, because node resolves the bare
  // import name from the script's own location.
  const fs::path dir = testsupport::binaryDir() / "npm-oracle";
  // The installed package.json marks a finished install, so later runs skip npm and need no
  // registry.
  if (!fs::exists(dir / "node_modules" / "esc-pos-encoder" / "package.json")) {
    fs::create_directories(dir);
    std::string out = testsupport::run("cd " + dir.string() +
                                           " && npm install --no-audit --no-fund --ignore-scripts --omit=optional "
                                           "esc-pos-encoder@3.0.0 2>&1",
                                       &status);
    if (status != 0) {
      *why = "npm could not install esc-pos-encoder (no registry?):\n" + out;
      return {};
    }
  }
  // The script is written again on every run that gets this far, so a changed case takes effect
  // without a new install. The .mjs ending makes node accept the import statement. It prints one
  // name=hex line per case.
  testsupport::writeFile(dir / "cases.mjs", R"(import EscPosEncoder from 'esc-pos-encoder';
const hex = (b) => Array.from(b).map((x) => x.toString(16).padStart(2, '0').toUpperCase()).join(' ');
const cases = {
  code128: (e) => e.barcode('889057940352', 'code128', 60),
  code128long: (e) => e.barcode('YT' + '0123456789'.repeat(9), 'code128', 100),
  qr: (e) => e.qrcode('https://localhost:8443/pobble/download.html', 2, 6, 'm'),
  qrhigh: (e) => e.qrcode('YT1234567890', 2, 4, 'h'),
};
for (const [name, build] of Object.entries(cases)) console.log(name + '=' + hex(build(new EscPosEncoder()).encode()));
)");
  std::string out = testsupport::run("cd " + dir.string() + " && node cases.mjs 2>&1", &status);
  if (status != 0) {
    *why = "node could not run esc-pos-encoder:\n" + out;
    return {};
  }
  std::map<std::string, std::string> cases;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // The first '=' ends the name, and hex text contains none. Lines without one, such as a
    // warning merged in from stderr, are passed over.
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Two trailing bytes take six characters here, since each has a space before it.
    std::string bytes = line.substr(eq + 1);
    // The encoder ends each command with a line feed and carriage return of its own.
    if (bytes.size() >= 6 && bytes.compare(bytes.size() - 6, 6, " 0A 0D") == 0) bytes.resize(bytes.size() - 6);
    cases[line.substr(0, eq)] = bytes;
  }
  return cases;
}

// The settings on both sides must stay in step, as the comparison is byte for byte and includes
// the order of the commands. A name absent from the map reads as an empty string, so it fails
// against real output instead of passing unnoticed.
TEST(ESCOracle, Code128AndQRBytesMatchEscPosEncoder) {
  std::string why;
  auto expected = oracle(&why);
  if (expected.empty()) GTEST_SKIP() << why;

  // Height and width go before the print command, as they apply to the bar code that follows. The
  // "{B" prefix selects Code 128 subset B and belongs to the data sent to the printer.
  auto code128 = [](int64_t height, const std::string& data) {
    PTCommandESC e;
    e.initCMDQueue();
    e.escSetBarCodeHeight(height);
    e.escSetBarCodeWidth(3);
    e.escSelectPrintPositionOfHRICharacers(0);
    EXPECT_TRUE(e.escPrintBarCodeWithType(73, "{B" + data));
    return spaced(e.generateCMDData());
  };
  // The data must be stored before the symbol is printed. The argument 50 is the digit '2' in
  // ASCII, matching the model 2 given to the script.
  auto qr = [](int64_t size, int64_t level, const std::string& data) {
    PTCommandESC e;
    e.initCMDQueue();
    e.escQRCodeSelectModel(50);
    e.escQRCodeSetModuleSize(size);
    e.escQRCodeSelectErrorCorrectionLevel(level);
    EXPECT_TRUE(e.escQRCodeStoreDataInSymbolStorageAreaWithQRcode(data));
    e.escQRCodePrintSymbolDataInSymbolStorageArea();
    return spaced(e.generateCMDData());
  };
  EXPECT_EQ(code128(60, "889057940352"), expected["code128"]);
  // Builds the same 92 characters as the script: two letters and nine runs of ten digits.
  std::string longer = "YT";
  for (int i = 0; i < 9; ++i) longer += "0123456789";
  EXPECT_EQ(code128(100, longer), expected["code128long"]);
  // Level 49 pairs with the script's 'm', and 51 below with its 'h'.
  EXPECT_EQ(qr(6, 49, "https://localhost:8443/pobble/download.html"), expected["qr"]);
  EXPECT_EQ(qr(4, 51, "YT1234567890"), expected["qrhigh"]);
}

}  // namespace
