/*
 * Asks the gateway about the app's version and turns the answer into an alert.
 * checkVersionWithAutoCheck sends the request, and handleReply chooses between a forced update, an
 * optional one and, for a manual check, a plain notice. Both kinds of update end in
 * openDownloadURLAndExit, which either opens the address and ends the process or refuses and
 * leaves the caller to tell the courier.
 */
#include "shell/Business/Auth/Manager/DWKCheckVersionService.h"

#include "base/QZXLog.h"
#include "os/foundation/Bundle.h"
#include "os/foundation/Clock.h"
#include "os/foundation/Process.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/UserDefaults.h"
#include "os/ui/AlertView.h"
#include "os/ui/Application.h"
#include "shell/Business/Auth/Manager/DWKUserDefaults.h"
#include "os/foundation/Text.h"
#include "shell/Utils/Category/DWKURLCategory.h"
#include "shell/Utils/Config/DWKInfoPlist.h"
#include "base/QZLocalizedText.h"

namespace {
using qz::text;

void showAlert(std::optional<std::string> title, const std::string& message, std::optional<std::string> cancel,
               std::vector<std::string> others, std::function<void(long index)> onPress) {
  auto alert = std::make_shared<os::ui::AlertView>(std::move(title), message, std::weak_ptr<os::ui::AlertViewDelegate>(),
                                                   std::move(cancel), std::move(others));
  if (onPress) alert->setTapBlock([onPress](os::ui::AlertView&, long index) { onPress(index); });
  alert->show();
}

// The forced update leaves no choice: its alert comes back as long as the download address cannot be
// opened, then saying so, and the old version never goes on.
void showForcedUpdate(const std::string& description, const std::string& url, bool addressRefused) {
  std::string message = addressRefused ? description + "\n\n" + text("check.version.url.invalid") : description;
  // The block keeps the bare description, not the composed message, so the refusal text appears
  // once however often the alert comes back.
  showAlert(std::nullopt, message, std::nullopt, {text("common.confirm")}, [description, url](long) {
    if (!DWKCheckVersionService::openDownloadURLAndExit(url)) showForcedUpdate(description, url, true);
  });
}
}  // namespace

DWKCheckVersionService& DWKCheckVersionService::sharedInstance() {
  // The instance is created once and not deleted, so the `this` captured by a pending request
  // stays valid.
  static DWKCheckVersionService* instance = new DWKCheckVersionService();
  return *instance;
}

DWKCheckVersionService::DWKCheckVersionService() : sessionManager_(QZCTrellisSessionManager::manager()) {}

void DWKCheckVersionService::checkVersionWithAutoCheck(bool autoCheck, std::function<void()> completion) {
  os::Value params = os::Value::object();
  if (auto version = DWKInfoPlist::getAppVersion()) params["current_version"] = *version;
  params["device_type"] = "1";
  auto task = sessionManager_->GETWithAPI(
      kDWKVersionCheckAPI, params,
      [this, autoCheck, completion](const os::Value& data) {
        // On an answer the completion runs before any alert goes up; on a failure the alert of a
        // manual check comes first.
        if (completion) completion();
        handleReply(autoCheck, data);
      },
      [autoCheck, completion](const os::ErrorRef& error) {
        if (!autoCheck) {
          std::string message = error && error->localizedDescription() ? *error->localizedDescription() : "";
          showAlert(std::string(), message, std::nullopt, {text("common.ok")}, nullptr);
        }
        if (completion) completion();
      });
  // Posting to the main run loop keeps the completion from running inside this call, so a caller
  // sees it arrive later, as it would after a real request.
  if (!task && completion) os::RunLoop::main().async(completion);  // nothing could be sent
}

void DWKCheckVersionService::handleReply(bool autoCheck, const os::Value& data) {
  bool needUpdate = os::boolValue(os::valueForKey(data, "need_update"));
  bool force = os::boolValue(os::valueForKey(data, "need_force_update"));
  std::string description = os::optionalString(data, "update_description").value_or("");
  std::string url = os::optionalString(data, "download_url").value_or("");
  // The force flag counts only together with need_update. If it comes alone, the answer is treated
  // as no update: a notice for a manual check, silence for an automatic one.
  if (needUpdate && force) {
    showForcedUpdate(description, url, false);
  } else if (needUpdate) {
    showAlert(std::nullopt, description, text("common.cancel"), {text("check.version.update.ok")},
              [url](long index) {
                // Index 0 is the cancel button, so only the update button goes on to open the
                // address. A refusal here is told once and the courier may keep using the app,
                // unlike in the forced case.
                if (index != 0 && !openDownloadURLAndExit(url))
                  showAlert(std::nullopt, text("check.version.url.invalid"), std::nullopt, {text("common.ok")}, nullptr);
              });
    // The time is stored once the optional prompt is up, whatever the courier then chooses; a
    // forced update stores none.
    updateLatestCheckTime();
  } else if (!autoCheck) {
    showAlert(std::nullopt, description, std::nullopt, {text("common.confirm")}, nullptr);
  }
}

bool DWKCheckVersionService::openDownloadURLAndExit(const std::string& url) {
  auto parsed = dwk_URLWithString(url);
  // Only the trimmed address itself, an https one with a host: no link fished out of other text.
  if (!parsed || *parsed != os::text::trimWhitespaceAndNewlines(url) ||
      os::text::lowercase(parsed->substr(0, 8)) != "https://" || parsed->size() <= 8 || (*parsed)[8] == '/') {
    QZLogError("download url refused, only https is opened: %@", url);
    return false;
  }
  os::ui::Application::sharedApplication().openURL(*parsed);
  os::exitProcess(0);
  return true;
}

void DWKCheckVersionService::updateLatestCheckTime() {
  // Seconds become whole milliseconds, 1.5 giving 1500. The time is taken before the hop to the
  // queue, so a delay there does not shift it.
  long long now = static_cast<long long>(os::Date::now().timeIntervalSince1970() * 1000);
  os::Queue::global().async([now] {
    auto& defaults = os::UserDefaults::standardUserDefaults();
    defaults.setInteger(now, kDWKLatestCheckVersionTimeKey);
    defaults.synchronize();
  });
}
