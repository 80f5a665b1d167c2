/*
 * Splits a bridge address into class, method and decoded parameters, without looking up or calling
 * a handler.
 */
#include "os/web/WebBridge.h"

#include "os/foundation/Text.h"
#include "os/foundation/URL.h"

namespace os::web {

std::optional<WebBridgeCall> webBridgeCallForURL(const std::string& text) {
  auto url = os::URL::withString(text);
  if (!url || !url->scheme() || os::text::lowercase(*url->scheme()) != kWebBridgeScheme) return std::nullopt;
  WebBridgeCall call;
  call.bridgeClass = url->host().value_or("");
  // Only the first slash goes: the path "/a/b" gives the method "a/b".
  call.method = url->path().starts_with("/") ? url->path().substr(1) : url->path();
  call.params = Value::object();
  if (url->query()) {
    for (const auto& pair : os::text::split(*url->query(), "&")) {
      if (pair.empty()) continue;
      auto eq = pair.find('=');
      auto key = os::text::percentDecode(pair.substr(0, eq));
      auto value = eq == std::string::npos ? std::optional<std::string>("") : os::text::percentDecode(pair.substr(eq + 1));
      // The query "a=1&b&=2&a=3" gives a = "3" and b = "": a later duplicate wins, and a pair with
      // an empty key or a failed decoding is dropped.
      if (key && value && !key->empty()) call.params[*key] = *value;
    }
  }
  return call;
}

}  // namespace os::web
