#pragma once
#include <filesystem>
#include <string>

namespace testsupport {

// This checkout (resources/, tests/fixtures/) and the build folder (programs, screens/).
std::filesystem::path sourceDir();
std::filesystem::path binaryDir();

// The temporary app home of this test process (also in COURIER_HOME); removed at exit.
const std::filesystem::path& home();
// A fresh empty directory inside the temporary home.
std::filesystem::path freshDir(const std::string& name);
// tests/fixtures/<name> of this checkout.
std::filesystem::path fixture(const std::string& name);
// Reads a whole file as bytes.
std::string readFile(const std::filesystem::path& p);
void writeFile(const std::filesystem::path& p, const std::string& bytes);
// Writes a screen's or widget's PNG bytes to <build>/screens/<name>.png (folder made when missing)
// so people can look at it after the tests; returns the path.
std::filesystem::path writeScreen(const std::string& name, const std::string& png);
// Runs a shell command and returns its standard output; `status` gets the exit status.
std::string run(const std::string& command, int* status = nullptr);

// Tests change the environment only through these, and only names listed in TestSupport.cpp, which
// are all in the environment before the first test runs: a change then replaces a value and never
// moves the environment's array under a thread of the code under test reading it. Unset is the
// empty value (every reader takes it alike). An unlisted name aborts the test program.
void setEnv(const char* name, const std::string& value);
void unsetEnv(const char* name);
// Puts the listed names in the environment; called by the test programs' main before anything runs.
void reserveEnvironment();

}  // namespace testsupport
