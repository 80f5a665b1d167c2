#pragma once
// The session service's delegate: as a sign-out begins, before the service is told, it removes the
// access token and the signed-out courier's account files and ids (dwk_forgetSignedOutCourier); and it
// watches for the module's log-out to put the sign-in screen back (forgetting again, which finds
// nothing left when the delegate ran). Also carries the handlers of a forced sign-out (another device, an invalid token), which
// nothing triggers in this application. Main thread; lives for the whole process.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "os/foundation/NotificationCenter.h"
#include "os/foundation/Object.h"
#include "QZCUser/Auth/QZCAuthService.h"

class DWKAuthOperateService : public os::Object, public QZCAuthServiceDelegate {
 public:
  static DWKAuthOperateService& sharedInstance();
  // Makes the shared instance the session service's delegate (each launch).
  static void becomeSessionDelegate();
  void authServiceUserWillLogout(QZCAuthService& service, const std::optional<std::string>& qzUserId) override;

  // Registers for "QZCUserLogoutNotification" exactly once.
  void addObserverNotification();
  void receiveUserLogoutdNotification(const os::Notification& notification);
  void receiveTokenInvalidNotification(const os::Notification& notification);
  void receiveKickedNotification(const os::Notification& notification);
  // YES when the kick time (ms since 1970) is at or after the last mobile binding on this device.
  bool needShowKickedAlert(long long kickTime) const;
  void handleOperationWithMessage(const std::string& message);
  // Removes the access token, then calls the completion at once; the courier module stays logged in.
  void logoutWithCompletionBlock(std::function<void()> completion);
  void unregistDeviceTokenWithSuccessBlock(std::function<void()> success, std::function<void()> failure);

  DWKAuthOperateService();
  ~DWKAuthOperateService() override;
};

// Shell extension of the session service: removes the access token and shows the sign-in screen.
// The completion is not called. Nothing calls it.
class QZCAuthService;
void dwk_userWillLogoutWithCompletion(QZCAuthService& service, std::function<void()> completion);
