/*
 * Gives script pages access to the message box. The state lives in the shared
 * QZCMessageBoxManager, which holds one page instance id and one callback id, so a later
 * registration replaces an earlier one. Answers go through the script engine by those ids and not
 * through this object. A page has to register first to hear the result of marking a group read.
 */
#include "QZCUser/Manager/QZCLumoMessageBoxModule.h"

#include "QZCUser/Manager/QZCMessageBoxManager.h"
#include "os/foundation/ClassRegistry.h"
#include "os/foundation/RunLoop.h"
#include "os/script/ScriptEngine.h"
#include "os/script/ScriptInstance.h"
#include "ui/QZCURLRouteProtocols.h"
#include "ui/QZWebViewController.h"

namespace {

// A missing or non-text argument becomes the empty text, which the methods below treat as having
// no callback and do nothing.
std::string textArg(const os::Value& args, std::size_t i) {
  return args.is_array() && args.size() > i && args[i].is_string() ? args[i].get<std::string>() : std::string();
}

long long intArg(const os::Value& args, std::size_t i) {
  return args.is_array() && args.size() > i ? os::longLongValue(args[i]) : 0;
}

}  // namespace

std::map<std::string, os::script::ScriptModule::Method> QZCLumoMessageBoxModule::exportedMethods() {
  // The method table may outlive the module, so its entries hold the module weakly and do nothing
  // once it is gone. The module must already be owned by a shared_ptr here.
  std::weak_ptr<QZCLumoMessageBoxModule> weak = std::static_pointer_cast<QZCLumoMessageBoxModule>(shared_from_this());
  return {
      {"getMessageBoxWithAliveCallBackID",
       [weak](const os::Value& args) {
         if (auto self = weak.lock()) self->getMessageBoxWithAliveCallBackID(textArg(args, 0));
         return os::Value();
       }},
      {"getMessageListWithGroupId",
       [weak](const os::Value& args) {
         if (auto self = weak.lock()) self->getMessageListWithGroupId(intArg(args, 0), textArg(args, 1));
         return os::Value();
       }},
      {"setMessageBoxGroupStatusReadWithGroupID",
       [weak](const os::Value& args) {
         if (auto self = weak.lock()) self->setMessageBoxGroupStatusReadWithGroupID(intArg(args, 0));
         return os::Value();
       }},
  };
}

void QZCLumoMessageBoxModule::getMessageBoxWithAliveCallBackID(const std::string& callbackId) {
  auto page = instance();
  if (!page || callbackId.empty()) return;
  auto manager = QZCMessageBoxManager::shareInstance();
  manager->setInstanceId(page->instanceId());
  manager->setAliveCallBackID(callbackId);
  std::string instanceId = page->instanceId();
  // The call back comes in a later turn of the main queue, never inside the script's own call.
  auto answer = [instanceId, callbackId] {
    // The box is read when the answer runs, so a sign-out in between ends in no call.
    auto box = QZCMessageBoxManager::shareInstance()->messageBoxModel();
    if (!box) return;
    os::script::ScriptEngine::shared().callBack(instanceId, callbackId, box->messageBoxDataArray(), true);
  };
  if (manager->messageBoxModel()) {
    os::RunLoop::main().async(answer);
  } else {
    manager->getAllMessageBoxInfoWithSuccessBlock(answer);  // opened before the home screen pulled
  }
}

std::string QZCLumoMessageBoxModule::allowedJumpPath(const std::optional<std::string>& path) {
  if (!path || path->empty()) return "";
  if (path->rfind("https://", 0) == 0) return QZWebViewController::isServiceURL(*path) ? *path : "";
  if (os::ClassRegistry::shared().hasRole(*path, kQZCPageClassRole)) return *path;
  return "";
}

os::Value QZCLumoMessageBoxModule::messageMaps(long long groupId) {
  auto box = QZCMessageBoxManager::shareInstance()->messageBoxModel();
  if (!box) return os::Value();
  for (const auto& group : box->groupList) {
    if (group->groupId != groupId) continue;
    os::Value maps = os::Value::array();
    std::optional<std::string> previous;
    for (const auto& m : group->detailMessageList) {
      std::string time = QZCMessageBoxTimeString(m->messageDate);
      os::Value map = os::Value::object();
      // Only neighbours are compared. Messages timed 09:15, 09:15 and 09:14 give a dateTime with
      // margin 0, then margin 30 without a dateTime, then a new dateTime with margin 0.
      if (previous == time) {
        map["marginTop"] = 30;
      } else {
        map["dateTime"] = time;
        map["marginTop"] = 0;
        previous = time;
      }
      map["messageTitle"] = m->messageTitle.value_or("");
      map["messageInfo"] = m->messageInfo.value_or("");
      map["jumpPath"] = allowedJumpPath(m->jumpPath);
      maps.push_back(std::move(map));
    }
    return maps;
  }
  // Null means there is no such group; a group without messages gives an empty array, which is
  // still sent to the page.
  return os::Value();
}

void QZCLumoMessageBoxModule::getMessageListWithGroupId(long long groupId, const std::string& callbackId) {
  auto page = instance();
  if (!page || callbackId.empty()) return;
  os::Value maps = messageMaps(groupId);
  if (maps.is_null()) return;
  std::string instanceId = page->instanceId();
  os::RunLoop::main().async([instanceId, callbackId, maps] {
    os::script::ScriptEngine::shared().callBack(instanceId, callbackId, maps, false);
  });
}

void QZCLumoMessageBoxModule::setMessageBoxGroupStatusReadWithGroupID(long long groupId) {
  auto manager = QZCMessageBoxManager::shareInstance();
  // Both ids are copied now, so the completion calls the page registered at the time of the
  // request, even if another has registered since.
  auto instanceId = manager->instanceId();
  auto callbackId = manager->aliveCallBackID();
  manager->setMessageBoxGroupStatusReadWithGroupID(groupId, [instanceId, callbackId] {
    auto box = QZCMessageBoxManager::shareInstance()->messageBoxModel();
    if (!instanceId || !callbackId || !box) return;
    os::script::ScriptEngine::shared().callBack(*instanceId, *callbackId, box->messageBoxDataArray(), true);
  });
}
