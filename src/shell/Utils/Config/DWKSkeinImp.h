#pragma once
// An older analytics set-up of the shell, kept for its one operation; the application does not use
// it. setAppKey configures the tracking client for the key without keeping the key.
#include <optional>
#include <string>

class DWKSkeinImp {
 public:
  static DWKSkeinImp& sharedInstance();
  // App version, channel "201200" and a request authentication for the key (its secret comes from
  // the settings when the key is the shell's own; none otherwise).
  void setAppKey(const std::string& appKey);
  const std::optional<std::string>& appKey() const { return appKey_; }  // stays empty

 private:
  std::optional<std::string> appKey_;
};
