/*
 * Sorts out the URLs that reach the shell at launch, from another app or in a push. Each is parsed
 * by dwk_URLWithString and judged by its lower-case scheme and host. handleURL acts on the payment
 * authorisation reply alone and passes it to the payment service; the launch path only reports
 * whether the URL fits the client rule.
 */
#include "shell/Business/Auth/Manager/DWKJumpService.h"

#include "QZCProfile/RealName/QZRealNameVerifiedService.h"
#include "os/foundation/RunLoop.h"
#include "os/pay/PaymentService.h"
#include "os/foundation/Text.h"
#include "shell/Utils/Category/DWKURLCategory.h"

namespace {
// The lower-case scheme and host of a URL text ("" when it has none).
std::pair<std::string, std::string> schemeAndHost(const std::string& url) {
  size_t colon = url.find(':');
  if (colon == std::string::npos) return {};
  std::string scheme = os::text::lowercase(url.substr(0, colon));
  std::string host;
  if (url.compare(colon + 1, 2, "//") == 0) {
    size_t start = colon + 3;
    size_t end = url.find_first_of("/?#:", start);
    host = os::text::lowercase(url.substr(start, end == std::string::npos ? std::string::npos : end - start));
  }
  return {scheme, host};
}

// The account centre's binding hands the payment app a scheme of its own (one per environment's app key).
bool isPaymentAccountScheme(const std::string& lowerScheme) {
  // The service may have no scheme to offer; then nothing matches, not even an empty scheme.
  auto scheme = QZRealNameVerifiedServiceFactory::defaultServiceIMP()->generateHostURLScheme();
  return scheme && os::text::lowercase(*scheme) == lowerScheme;
}
}  // namespace

DWKJumpService& DWKJumpService::sharedService() {
  static DWKJumpService instance;
  return instance;
}

bool DWKJumpService::applicationDidFinishLaunchingWithOptions(os::ui::Application&, const os::Value& launchOptions) {
  const os::Value& url = os::valueForKey(launchOptions, "UIApplicationLaunchOptionsURLKey");
  // A start without a URL is the normal case and answers true. With one, the answer is the rule
  // check, and the URL is not acted on here.
  if (!url.is_string()) return true;
  return conformToUnifiedJumpRule(url.get<std::string>());
}

bool DWKJumpService::conformToUnifiedJumpRule(const std::string& text) {
  if (text.empty()) return false;
  auto url = dwk_URLWithString(text);
  if (!url) return false;
  auto [scheme, host] = schemeAndHost(*url);
  return scheme == kDWKURLScheme && host == kDWKURLHostClient;
}

bool DWKJumpService::applicationOpenURL(os::ui::Application&, const std::string& url, const std::string&,
                                        const os::Value&) {
  return handleURL(url);
}

bool DWKJumpService::handleURL(const std::string& url) { return handleURL(url, os::Value()); }

bool DWKJumpService::handleURL(const std::string& text, const os::Value&) {
  // A call from another thread is turned away, not queued for the main one.
  if (!os::RunLoop::isMainThread()) return false;
  auto url = dwk_URLWithString(text);
  if (!url) return false;
  auto [scheme, host] = schemeAndHost(*url);
  // The host is checked first, and the shell's own scheme before the account centre's, so the
  // real-name service is asked only for a payment reply under a different scheme.
  if (host == kDWKURLHostSafepay && (scheme == kDWKURLScheme || isPaymentAccountScheme(scheme))) {
    handleMirelleAuthCallBack(*url);
  }
  return false;
}

void DWKJumpService::handleMirelleAuthCallBack(const std::string& url) {
  os::pay::PaymentService::defaultService().processAuthResult(url, [](const os::Value&) {});
}

void DWKJumpService::applicationDidReceiveRemoteNotification(os::ui::Application& application,
                                                             const os::Value& userInfo) {
  // On iOS a tapped notification reaches an app on its way to the foreground in the inactive
  // state. One that arrives while the app is active or in the background was not tapped, so its
  // action must not run.
  if (application.applicationState() != os::ui::ApplicationState::inactive) return;
  auto action = os::optionalString(userInfo, "action");
  if (!action) return;
  if (auto url = dwk_URLWithString(*action)) handleURL(*url);
}
