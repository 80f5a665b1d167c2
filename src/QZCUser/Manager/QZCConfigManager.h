#pragma once
// The module's app key, app secret and environment index (0 online, 1 pre-release, 2 daily).
#include <atomic>
#include <optional>
#include <string>

// The courier module's version: the gateway's "sdk_version" and the web container's user-agent addition.
inline constexpr const char* kQZCModuleVersion = "3.4.0";

enum QZCEnvironment : long long {
  QZCEnvironmentOnline = 0,
  QZCEnvironmentPreRelease = 1,
  QZCEnvironmentDaily = 2,
};

class QZCConfigManager {
 public:
  static QZCConfigManager& sharedInstance();

  // Read by the push client's thread too.
  long long environment() const { return environment_.load(); }
  void setEnvironment(long long e) { environment_.store(e); }
  const std::optional<std::string>& appKey() const { return appKey_; }
  void setAppKey(std::optional<std::string> v) { appKey_ = std::move(v); }
  const std::optional<std::string>& appSecret() const { return appSecret_; }
  void setAppSecret(std::optional<std::string> v) { appSecret_ = std::move(v); }

  void reset();  // back to a fresh holder (between tests)

 private:
  std::atomic<long long> environment_{QZCEnvironmentOnline};
  std::optional<std::string> appKey_;
  std::optional<std::string> appSecret_;
};
