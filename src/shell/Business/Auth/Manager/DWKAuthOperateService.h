#pragma once
// Watches for the courier module's log-out and puts the sign-in screen back, removing the access
// token and the signed-out courier's account files and ids (dwk_forgetSignedOutCourier). Also carries the handlers of a forced sign-out (another device, an invalid token), which
// nothing triggers in this application. Main thread; lives for the whole process.
#include <functional>
#include <memory>
#include <string>

#include "os/foundation/NotificationCenter.h"
#include "os/foundation/Object.h"

class DWKAuthOperateService : public os::Object {
 public:
  static DWKAuthOperateService& sharedInstance();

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
