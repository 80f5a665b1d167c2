/*
 * Builds page addresses as plain strings and opens nothing itself. The page functions read their
 * host from the settings on each call and keep no state, so a changed setting takes effect at the
 * next call. A missing host makes the whole address absent, so callers must handle nullopt. The
 * dial address alone uses no settings and depends only on its argument.
 */
#include "QZCProfile/Common/QZAccountWebPages.h"

#include "QZCUser/Manager/QZCDeploymentSettings.h"
#include "os/foundation/Text.h"
#include "ui/QZWebViewController.h"

namespace QZAccountWebPages {

namespace {

// A missing key, a value that is not a string and an empty string all come back as absent, so
// callers need a single test.
std::optional<std::string> setting(const char* key) {
  os::Value pages = QZCDeploymentSettings::named("web").value("accountPages", os::Value::object());
  if (!pages.is_object() || !pages.contains(key) || !pages[key].is_string()) return std::nullopt;
  std::string value = pages[key].get<std::string>();
  if (value.empty()) return std::nullopt;
  return value;
}

std::string encoded(const std::string& value) { return os::text::percentEncodeQueryComponent(value); }

}  // namespace

std::optional<std::string> helpPage(long long environment, const std::string& page, const std::string& openId,
                                    const std::string& sessionCode) {
  if (environment < 0 || environment > 2) return std::nullopt;
  os::Value hosts = QZCDeploymentSettings::named("web").value("helpCenterHosts", os::Value::object());
  std::string key = std::to_string(environment);
  if (!hosts.is_object() || !hosts.contains(key) || !hosts[key].is_string()) return std::nullopt;
  // Folder and page are joined as they stand: "/a/" and "b.html" give "/a/b.html", so the folder
  // setting has to bring its own closing slash.
  std::string address = "https://" + hosts[key].get<std::string>() + setting("path").value_or("/") + page;
  // The session code is the courier's credential: it goes only to the service's own pages.
  if (!QZWebViewController::isServiceURL(address)) return address + "?open_id=" + encoded(openId);
  return address + "?open_id=" + encoded(openId) + "&session_code=" + encoded(sessionCode);
}

std::optional<std::string> invitePage(const std::string& openId) {
  auto host = setting("inviteHost");
  if (!host) return std::nullopt;
  return "https://" + *host + "/xjy-get-coupon-code.html?openid=" + encoded(openId);
}

std::optional<std::string> feedbackPage(const std::string& userId, const std::string& cpCode, const std::string& cpUserId,
                                        const std::string& mobile) {
  auto host = setting("feedbackHost");
  if (!host) return std::nullopt;
  return "https://" + *host + "/h5/m/feedbacks?productId=1082&source=iOSTaking&cfs_100716=" + encoded(userId) +
         "&cfs_101061=" + encoded(cpCode) + "&cfs_101062=" + encoded(cpUserId) + "&cfs_101063=" + encoded(mobile);
}

std::optional<std::string> walletHelpPage(const std::string& path) {
  auto host = setting("walletHelpHost");
  if (!host) return std::nullopt;
  // The path is neither encoded nor given a separator, so it must begin with "/".
  return "https://" + *host + path;
}

std::optional<std::string> dialAddress(const std::string& number) {
  bool digit = false;
  for (char c : number) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c != '+' && c != '-') {
      return std::nullopt;
    }
  }
  // Without this test an empty number or "+-" would pass the loop.
  if (!digit) return std::nullopt;
  return "tel://" + number;
}

}  // namespace QZAccountWebPages
