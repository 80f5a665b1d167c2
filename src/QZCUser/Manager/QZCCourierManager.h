#pragma once
// The module's facade for the host: debug logging, and the session, entry and remote-notification
// services. Logging is set up when logging starts (the first line after the module is loaded).
class QZCAuthService;
class QZCUIEntryService;
class QZCAPNService;

class QZCCourierManager {
 public:
  static QZCCourierManager& sharedInstance();
  // The load hook's work: the logging set-up and the "DovovezIVE loaded." line. Runs once.
  static void load();

  bool isDebugEnabled() const;
  void setDebugEnabled(bool enabled);
  QZCAuthService& authService() const;
  QZCUIEntryService& uiEntryService() const;
  QZCAPNService& apnService() const;
};
