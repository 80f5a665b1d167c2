/*
 * Collects printer-link events in one shared list, each stamped with the time it was added.
 * Messages and images go to the end, while the introduction always takes the front.
 */
#include "printer/PTDispatchLog.h"

#include "os/foundation/Clock.h"
#include "os/foundation/Format.h"

PTDispatchLog& PTDispatchLog::share() {
  static PTDispatchLog log;
  return log;
}

namespace {
double now() { return os::Date::now().timeIntervalSince1970(); }
}  // namespace

void PTDispatchLog::addPrinterDispatchLog(const std::string& text) {
  entries_.push_back({"MSG_NAME_PRINTER", text, nullptr, now()});
}

void PTDispatchLog::addUserDispatchLog(const std::string& text) {
  entries_.push_back({"MSG_NAME_USER", text, nullptr, now()});
}

void PTDispatchLog::addUserDispatchLogImage(std::shared_ptr<const os::ui::Image> image) {
  entries_.push_back({"MSG_NAME_USER", {}, std::move(image), now()});
}

void PTDispatchLog::selfIntroductionWithName(const std::string& name, const std::string& commandType,
                                             const std::string& printerType, const std::string& linkType) {
  Entry intro{"MSG_NAME_PRINTER",
              os::format("你好，我是 %@ ，我是一台支持%@指令集的%@打印机，当前通过%@方式连线", name, commandType,
                         printerType, linkType),
              nullptr, now()};
  // Whatever stands at the front is overwritten, a user message included. The introduction carries
  // the current time, so it can be stamped later than the entries behind it.
  if (entries_.empty()) entries_.push_back(std::move(intro));
  else entries_.front() = std::move(intro);
}
