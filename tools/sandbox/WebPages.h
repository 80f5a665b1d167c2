#pragma once
// The service's web pages and pictures that the app opens, served by the sandbox beside its gateway
// (same HTTPS port, same certificate): the help centre of the grab list, the courier, cancellation
// and penalty rules, the account centre's help, invitation and feedback pages, the wallet's help pages,
// the home screen's reward rules and the companies' logos. The shipped settings name the real hosts;
// `sandboxWebSettings` points every one of them at the sandbox, and `servedAddress` does the same for
// addresses the sandbox's own answers carry (company logos).
#include <optional>
#include <string>

#include "os/foundation/Value.h"

namespace httplib {
class Server;
}

namespace sandbox {

class SandboxState;

// The stand-in hosts whose pages and pictures the sandbox serves itself.
inline constexpr const char* kRulesHost = "rule.courier.example";
inline constexpr const char* kLogoHost = "static.courier.example";

// The PNG of a company's logo ("sbx.png", "lqx.png", ...), drawn once; absent for another name.
std::optional<std::string> logoPNG(const std::string& name);

// Registers a GET handler for every page and logo on `server`.
void serveWebPages(httplib::Server& server);

// The bundle's web settings ("web.json") made to open the sandbox's pages: its host among the service's
// hosts, every environment's help centre, the rules pages and the account centre's page hosts at
// `hostPort` ("localhost:40123"). Everything else stays as shipped.
os::Value sandboxWebSettings(os::Value shipped, const std::string& sandboxHost, const std::string& hostPort);

// An address of one of the stand-in hosts moved to the sandbox's gateway port (the setting
// "port.gateway"); any other address unchanged.
std::string servedAddress(SandboxState& state, const std::string& address);

}  // namespace sandbox
