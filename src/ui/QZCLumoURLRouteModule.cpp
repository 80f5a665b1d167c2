/*
 * Lets a page script open URLs through the router. The exported method checks its arguments,
 * openURL passes the text through urlWithSessionCode, and the result goes to QZCRouteOpen, whose
 * answer travels back to the script.
 */
#include "ui/QZCLumoURLRouteModule.h"

#include <algorithm>

#include "QZCUser/TRELLIS/QZCTrellisContext.h"
#include "os/foundation/Text.h"
#include "os/foundation/URL.h"
#include "ui/QZCURLRoute.h"
#include "ui/QZWebViewController.h"

namespace {

// The session code goes only to the app's own pages and the service's own https pages.
bool mayCarrySession(const os::URL& url) {
  if (auto manager = QZCURLRoute::shareInstance()->manager(); manager && manager->getOpenURLItem(url)) return true;
  if (os::text::lowercase(url.scheme().value_or("")) != "https" || !url.host()) return false;
  // The whole host is compared in lower case, so a subdomain matches only when the list itself
  // holds it.
  auto hosts = QZWebViewController::serviceHosts();
  return std::find(hosts.begin(), hosts.end(), os::text::lowercase(*url.host())) != hosts.end();
}

}  // namespace

std::map<std::string, os::script::ScriptModule::Method> QZCLumoURLRouteModule::exportedMethods() {
  return {{"openURL", [this](const os::Value& arguments) -> os::Value {
             if (!arguments.is_array() || arguments.empty() || !arguments[0].is_string()) return false;
             return openURL(arguments[0].get<std::string>());
           }}};
}

// The text comes back unchanged when there is no session id, when it does not parse as a URL, or
// when mayCarrySession refuses it.
std::string QZCLumoURLRouteModule::urlWithSessionCode(const std::string& text) {
  auto context = QZCTrellisContext::currentContext();
  auto sessionId = context ? context->sessionId() : std::nullopt;
  if (!sessionId || sessionId->empty()) return text;
  auto url = os::URL::withString(text);
  if (!url || !mayCarrySession(*url)) return text;
  std::string query = url->query().value_or("");
  // An existing query is kept: "pageURL=A" becomes "pageURL=A&session_code=..."; without a query
  // no "&" is written.
  query += (url->query() ? "&" : "") + std::string("session_code=") + os::text::percentEncodeQueryComponent(*sessionId);
  return url->withQuery(query).absoluteString();
}

bool QZCLumoURLRouteModule::openURL(const std::string& url) { return QZCRouteOpen(urlWithSessionCode(url)); }
