/*
 * Each call builds its own client, sends one request and turns the library's result into a
 * ControlReply, so calls share no connection or other state.
 */
#include "tools/sandbox/ControlClient.h"

#include <httplib.h>

#include <cmath>

namespace sandbox {

namespace {

ControlReply replyOf(const httplib::Result& res) {
  ControlReply out;
  // Only a missing response counts as unreached; an HTTP error such as 404 still sets `reached`,
  // so callers must check `status` too.
  if (!res) {
    out.transportError = httplib::to_string(res.error());
    return out;
  }
  out.reached = true;
  out.status = res->status;
  out.body = res->body;
  return out;
}

void setTimeouts(httplib::Client& client, double connectTimeout, double readTimeout) {
  // Rounds up, so 0.2 s becomes 1 s where plain truncation would give a timeout of 0.
  auto whole = [](double seconds) { return static_cast<time_t>(std::ceil(seconds)); };
  if (connectTimeout > 0) client.set_connection_timeout(whole(connectTimeout));
  if (readTimeout > 0) client.set_read_timeout(whole(readTimeout));
}

}  // namespace

ControlReply controlGet(const std::string& baseURL, const std::string& path, const std::string& token,
                        double connectTimeout, double readTimeout) {
  httplib::Client client(baseURL);
  setTimeouts(client, connectTimeout, readTimeout);
  return replyOf(client.Get(path.c_str(), {{"X-Sandbox-Token", token}}));
}

ControlReply controlPost(const std::string& baseURL, const std::string& path, const std::string& token,
                         const std::string& json, double readTimeout) {
  httplib::Client client(baseURL);
  // The 0 skips the setter, leaving the library's default connection timeout in force.
  setTimeouts(client, 0, readTimeout);
  return replyOf(client.Post(path.c_str(), {{"X-Sandbox-Token", token}}, json, "application/json"));
}

}  // namespace sandbox
