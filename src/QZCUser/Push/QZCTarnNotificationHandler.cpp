/*
 * Turns one raw push into calls on the registered observers. The text is parsed, anything but a
 * JSON dictionary is dropped with a log line, the type is read, and a reduced form holding only
 * ids is logged before the observers are called. Observers sit in a list of weak references, so
 * the handler keeps none of them alive, and delivery works on a list of strong references taken
 * beforehand. The list has no lock of its own.
 */
#include "QZCUser/Push/QZCTarnNotificationHandler.h"

#include <algorithm>

#include "base/QZXLog.h"

namespace {
// Lower-casing a copy first lets "orderId", "ORDER_ID" and "task_group_ids" all match.
bool endsWithId(const std::string& key) {
  std::string k = key;
  for (auto& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto ends = [&](const char* suffix) {
    std::string s(suffix);
    return k.size() >= s.size() && k.compare(k.size() - s.size(), s.size(), s) == 0;
  };
  return ends("id") || ends("ids");
}

// What the log keeps of a push: the ids (orderId, task_group_id, ...), wherever they sit. Names,
// phones, addresses and coordinates of senders stay out of the log files, which leave the device.
os::Value idsOnly(const os::Value& v) {
  // A plain value that reaches this function without its key comes back as an empty object, which
  // the callers below take as nothing to keep.
  os::Value out = os::Value::object();
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      // A number, text or array under an id key is copied whole. An object there is searched
      // instead, since it may hold other data beside ids.
      if (endsWithId(it.key()) && !it.value().is_object()) {
        out[it.key()] = it.value();
      } else if (it.value().is_object() || it.value().is_array()) {
        os::Value inner = idsOnly(it.value());
        if (!inner.empty()) out[it.key()] = std::move(inner);
      }
    }
    return out;
  }
  if (v.is_array()) {
    os::Value list = os::Value::array();
    for (const auto& e : v) {
      // Elements without ids vanish from the list: {"orders":[{"orderId":7,"name":"x"},5]} is
      // logged as {"orders":[{"orderId":7}]}.
      os::Value inner = idsOnly(e);
      if (!inner.empty()) list.push_back(std::move(inner));
    }
    return list;
  }
  return out;
}

}  // namespace

os::Value QZCTarnNotificationHandler::loggedFormOf(const os::Value& message) { return idsOnly(message); }

void QZCTarnNotificationHandler::addMessageObserver(const std::shared_ptr<QZCMessageHandler>& observer) {
  if (!observer) {
    QZLogError("observer不能为空");
    return;
  }
  QZLogInfo("添加推送消息观察对象: %@", observer->observerDescription());
  for (const auto& w : messageHandlerTable_) {
    // A dead entry locks to null and so cannot equal the observer, which was checked above.
    if (w.lock() == observer) return;
  }
  messageHandlerTable_.push_back(observer);
}

void QZCTarnNotificationHandler::removeMessageObserver(const std::shared_ptr<QZCMessageHandler>& observer) {
  if (!observer) {
    QZLogError("observer不能为空");
    return;
  }
  QZLogInfo("移除推送消息观察对象: %@", observer->observerDescription());
  // Removal also sweeps out entries whose observers have died; adding does not.
  messageHandlerTable_.erase(std::remove_if(messageHandlerTable_.begin(), messageHandlerTable_.end(),
                                            [&](const std::weak_ptr<QZCMessageHandler>& w) {
                                              auto p = w.lock();
                                              return !p || p == observer;
                                            }),
                             messageHandlerTable_.end());
}

std::vector<std::shared_ptr<QZCMessageHandler>> QZCTarnNotificationHandler::liveObservers() const {
  // Returning strong references keeps each observer alive for as long as the caller holds the
  // list.
  std::vector<std::shared_ptr<QZCMessageHandler>> out;
  for (const auto& w : messageHandlerTable_) {
    if (auto p = w.lock()) out.push_back(std::move(p));
  }
  return out;
}

long long QZCTarnNotificationHandler::messageTypeOf(const os::Value& message) {
  const os::Value* entry = nullptr;
  // The first spelling wins by being present, whatever its value:
  // {"messageType":null,"message_type":10} gives 0, not 10.
  if (message.contains("messageType")) entry = &message["messageType"];
  else if (message.contains("message_type")) entry = &message["message_type"];
  if (!entry) return 0;
  if (entry->is_number() || entry->is_string() || entry->is_boolean()) return os::longLongValue(*entry);
  return 0;  // null, arrays and dictionaries carry no type
}

// The delivery's data id is not used, so a message delivered twice reaches the observers twice.
void QZCTarnNotificationHandler::onReceiveData(const std::string& data, const std::string&) {
  bool ok = false;
  os::Value message = os::parseJSON(data, &ok);
  if (!ok) {
    QZLogError("Data is not a JSON string. error = %@", os::parseJSONError(data));
    return;
  }
  // Valid JSON such as an array or a bare number stops here, because observers are promised a
  // dictionary.
  if (!message.is_object()) {
    QZLogWarn("Not supported JSON data: %@", message);
    return;
  }
  long long type = messageTypeOf(message);
  QZLogInfo("收到推送消息. type = %ld, data = %@", type, loggedFormOf(message));
  // Observers may change the table during their calls without disturbing the loop. One removed in
  // the middle of a round still gets this message, and one added waits for the next.
  auto snapshot = liveObservers();
  os::Value names = os::Value::array();
  for (const auto& o : snapshot) names.push_back(o->observerDescription());
  QZLogInfo("推送消息观察对象: %@", names);
  for (const auto& observer : snapshot) observer->onReceiveMessage(message, type);
}
