#pragma once
// The script page's module "messageBoxModule": the box's display form with a long-lived callback the
// manager calls again on every change, the messages of one group, and marking a group read. A script
// function passed to a method arrives as its callback id. Main thread only.
#include <map>
#include <optional>
#include <string>

#include "os/script/ScriptModule.h"

class QZCLumoMessageBoxModule : public os::script::ScriptModule {
 public:
  std::map<std::string, Method> exportedMethods() override;

  // Registers the page (this module's instance and the callback id) and calls it back at once with the
  // box; without a box yet, the box is pulled first.
  void getMessageBoxWithAliveCallBackID(const std::string& callbackId);
  // Calls the callback once with the group's message maps; an unknown group gets no call.
  void getMessageListWithGroupId(long long groupId, const std::string& callbackId);
  // Marks the group read; on success the registered page hears the fresh box.
  void setMessageBoxGroupStatusReadWithGroupID(long long groupId);
  // The message maps of a group's messages, in order ("dateTime" heads each run of equal time texts).
  static os::Value messageMaps(long long groupId);
  // The jump path the page may follow: a registered page name or an https address of the service's
  // own web hosts; anything else becomes "".
  static std::string allowedJumpPath(const std::optional<std::string>& path);
};
