#pragma once
// The shell's version check: asks the gateway whether a newer version exists and prompts the courier
// to update (a forced update leaves no choice). Only an https download address is opened; after it
// is opened the application ends. Any other address is refused and the courier is told it is invalid
// ("check.version.url.invalid"); a forced update's alert then stays up. Request and answers on the
// main thread; only the write of the last prompt time runs on a background queue.
#include <functional>
#include <memory>

#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "os/foundation/Value.h"

inline constexpr const char* kDWKVersionCheckAPI = "vendrel.pardo.app.version.check";

class DWKCheckVersionService {
 public:
  static DWKCheckVersionService& sharedInstance();

  // Sends the check. An automatic check stays silent when there is no update or the check fails; the
  // completion (optional) is called once in every case.
  void checkVersionWithAutoCheck(bool autoCheck, std::function<void()> completion);
  // Stores now (ms since 1970) under "latestCheckVersionTimeKey", on a background queue.
  void updateLatestCheckTime();
  // What the update buttons do: opens the address and ends the process, only for an https address.
  // False (logged, nothing opened, the app keeps running) for any other address.
  static bool openDownloadURLAndExit(const std::string& url);

  std::shared_ptr<QZCTrellisSessionManager> sessionManager() const { return sessionManager_; }

 private:
  DWKCheckVersionService();
  void handleReply(bool autoCheck, const os::Value& data);
  std::shared_ptr<QZCTrellisSessionManager> sessionManager_;
};
