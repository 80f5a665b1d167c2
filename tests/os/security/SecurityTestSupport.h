#pragma once
// Shared by the security tests: running the openssl command line and the test PKI it makes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/TestSupport.h"

namespace sectest {

inline std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// Standard output of a shell command that must succeed.
inline std::string sh(const std::string& command) {
  int status = -1;
  std::string out = testsupport::run(command, &status);
  EXPECT_EQ(status, 0) << command;
  return out;
}

// Lower-case hex of a command's binary standard output.
inline std::string shHex(const std::string& command) {
  return sh(command + " | od -An -tx1 -v | tr -d ' \\n'");
}

// A new file in the test home holding the bytes.
inline std::filesystem::path tempFile(const std::string& bytes) {
  static int counter = 0;
  auto p = testsupport::home() / ("data-" + std::to_string(++counter) + ".bin");
  testsupport::writeFile(p, bytes);
  return p;
}

// The folder of keys and certificates made by tests/fixtures/security/make-pki.sh (made once per process).
inline const std::filesystem::path& pki() {
  static const std::filesystem::path dir = [] {
    auto d = testsupport::freshDir("pki");
    sh("sh " + quoted(testsupport::fixture("security/make-pki.sh")) + " " + quoted(d));
    return d;
  }();
  return dir;
}

inline std::string pkiFile(const std::string& name) { return testsupport::readFile(pki() / name); }
inline std::string pkiPath(const std::string& name) { return quoted(pki() / name); }

}  // namespace sectest
