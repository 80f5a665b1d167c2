#pragma once
// The topic data-sync client's entry. Only what the session service hands it is built so far (group,
// transport, topics, user); syncing records through the outbox arrives with the sync client's own work.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Error.h"
#include "os/foundation/Value.h"

// The transport through which the sync client sends its bytes. May be called from the client's threads.
class KSYLongConnectionProviderProtocol {
 public:
  virtual ~KSYLongConnectionProviderProtocol() = default;
  virtual void sendDataToRemote(const std::string& data,
                                std::function<void(const os::ErrorRef& error, const os::Value& result)> callBack) = 0;
};

class KSYInterface {
 public:
  static void debugMode(bool enabled);
  static void initializedWithGroup(const std::string& group, KSYLongConnectionProviderProtocol* longConnectionProvider);
  static void initTopics(const std::vector<std::string>& topics);
  static void bindUserWithUserId(const std::string& userId);

  // What the sync manager holds.
  static bool isDebugMode();
  static std::optional<std::string> group();
  static KSYLongConnectionProviderProtocol* longConnectionProvider();
  static std::vector<std::string> topics();
  static std::optional<std::string> userId();
  static void reset();
};
