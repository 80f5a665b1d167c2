#pragma once
// The script-rendered UI engine's set-up. Only the engine's identity and initialisation are built so
// far; rendering pages arrives with the script-rendered pages' own work.
#include <optional>
#include <string>

class QZCLumoManager {
 public:
  static QZCLumoManager& shareInstance();
  void setSDKGroup(std::string group, std::string name, std::string version);
  void initLumoSDK();
  bool isInitialized() const { return initialized_; }
  const std::optional<std::string>& sdkGroup() const { return group_; }
  const std::optional<std::string>& sdkName() const { return name_; }
  const std::optional<std::string>& sdkVersion() const { return version_; }
  void reset();

 private:
  std::optional<std::string> group_, name_, version_;
  bool initialized_ = false;
};
