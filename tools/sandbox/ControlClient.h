#pragma once
// Calls of a running sandbox's control endpoint (loopback HTTP, the state folder's token in
// "X-Sandbox-Token"), for the command line. Kept apart so that only this file pays for the HTTP
// library's header. Blocking; the command line is its only caller.
#include <string>

namespace sandbox {

struct ControlReply {
  bool reached = false;    // false: no answer (the reason in `transportError`)
  std::string transportError;
  int status = 0;          // the HTTP status when reached
  std::string body;
};

// GET of `path` at `baseURL` ("http://127.0.0.1:PORT").
ControlReply controlGet(const std::string& baseURL, const std::string& path, const std::string& token,
                        double connectTimeout, double readTimeout);
// POST of a JSON body.
ControlReply controlPost(const std::string& baseURL, const std::string& path, const std::string& token,
                         const std::string& json, double readTimeout);

}  // namespace sandbox
