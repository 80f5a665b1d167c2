#pragma once
// A courier-sandbox process serving a fresh state folder for a test's lifetime, started as `make run`
// starts it, and the app settings it writes turned into a command line for the courier app. For tests
// that run the built programs side by side (the app binary, the examples).
#include <cstdio>
#include <filesystem>
#include <string>

#include "os/foundation/Value.h"
#include "tests/support/TestSupport.h"

namespace testsupport {

inline std::filesystem::path sandboxProgram() { return binaryDir() / "tools" / "sandbox" / "courier-sandbox"; }

class SandboxProcess {
 public:
  // Serves `state`; its standard error goes to `errors`. Returns once the sandbox printed that it is
  // ready (or ended without doing so: see ready()).
  SandboxProcess(const std::filesystem::path& state, const std::filesystem::path& errors) : state_(state) {
    std::string command = sandboxProgram().string() + " serve --state " + state.string() + " --resources " +
                          (sourceDir() / "resources").string() + " 2>" + errors.string();
    serve_ = popen(command.c_str(), "r");
    char line[4096];
    if (serve_ && std::fgets(line, sizeof line, serve_)) ready_ = os::parseJSON(line);  // printed once ready
  }
  ~SandboxProcess() {
    run(command("stop") + " 2>&1");
    if (serve_) pclose(serve_);
  }
  SandboxProcess(const SandboxProcess&) = delete;
  SandboxProcess& operator=(const SandboxProcess&) = delete;

  bool ready() const { return ready_.is_object(); }
  // A control command of the sandbox against this state folder.
  std::string command(const std::string& args) const {
    return sandboxProgram().string() + " " + args + " --state " + state_.string();
  }

 private:
  std::filesystem::path state_;
  FILE* serve_ = nullptr;
  os::Value ready_;
};

// "env K='V' ..." of the sandbox's app settings (env.json in `settingsOut`), for the courier command line.
inline std::string environmentFor(const std::filesystem::path& settingsOut) {
  os::Value env = os::parseJSON(readFile(settingsOut / "env.json"));
  std::string out = "env";
  for (auto it = env.begin(); it != env.end(); ++it) out += " " + it.key() + "='" + os::stringValue(*it) + "'";
  return out;
}

}  // namespace testsupport
