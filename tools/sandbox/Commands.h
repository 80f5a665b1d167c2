#pragma once
// The commands of courier-sandbox (main.cpp parses the command line and dispatches): the options as
// parsed, the helpers every command uses, and the commands that read or change a sandbox's state (in
// Commands.cpp, so that neither file takes long to build). Used by the courier-sandbox executable only.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "os/foundation/Value.h"
#include "tools/sandbox/SandboxState.h"

namespace sandbox::cli {

namespace fs = std::filesystem;

struct Args {
  std::string command;
  std::map<std::string, std::string> options;
  bool has(const std::string& k) const { return options.count(k) > 0; }
  std::string get(const std::string& k, const std::string& fallback = "") const {
    auto it = options.find(k);
    return it == options.end() ? fallback : it->second;
  }
};

// A usage error (exit status 2): one line, the message and where to look ("see" the usage, unless
// another command tells more); or a failure with its message.
int usageError(const std::string& message, const std::string& see = "courier-sandbox --help");
int fail(const std::string& message, int status = 1);
// The running sandbox of a state folder: its sandbox.json when its process answers the health call.
std::optional<os::Value> running(const fs::path& state);
// A control call to the running sandbox of the folder: its answer, or nothing with the reason.
std::optional<os::Value> control(const fs::path& state, const std::string& path, const os::Value& body, std::string* error);

int seedLogin(const Args& args, const fs::path& state);
int createOrder(const Args& args, const fs::path& state);
int setVersion(const Args& args, const fs::path& state);
int setSetting(const Args& args, const fs::path& state);
int sms(const Args& args, const fs::path& state);
// Without a state (none made yet): every fixture account, its status "-".
int accounts(const std::optional<fs::path>& state);
int waybill(const Args& args, const fs::path& state);
int order(const Args& args, const fs::path& state);
int credit(const Args& args, const fs::path& state);
int penalty(const Args& args, const fs::path& state);
int message(const Args& args, const fs::path& state);
int payment(const Args& args, const fs::path& state);
int syncPut(const Args& args, const fs::path& state);
int syncCommand(const Args& args, const fs::path& state);
int trail(const Args& args, const fs::path& state);
int objects(const fs::path& state);
int setConfigCommand(const Args& args, const fs::path& state);
int publishPatchCommand(const Args& args, const fs::path& state);
int expireCredentials(const Args& args, const fs::path& state);
int verification(const Args& args, const fs::path& state);
// Ends the lock (and the count of wrong passwords) of a partner login account.
int unlockPassword(const Args& args, const fs::path& state);

}  // namespace sandbox::cli
