/*
 * Prepares the shared web container in one call, giving it the app key, environment, user agent
 * addition and modules, with the key and environment read from QZCConfigManager.
 */
#include "ui/QZCHttpUAManager.h"

#include "QZCUser/Manager/QZCConfigManager.h"
#include "os/foundation/Format.h"
#include "os/web/WebContainer.h"

QZCHttpUAManager& QZCHttpUAManager::sharedInstance() {
  static QZCHttpUAManager instance;
  return instance;
}

void QZCHttpUAManager::setUpVireo() {
  auto& container = os::web::WebContainer::shared();
  container.setURLProtocolFixEnabled(false);
  container.setAppKey(QZCConfigManager::sharedInstance().appKey().value_or(""), std::nullopt);
  // The container numbers its environments its own way.
  switch (QZCConfigManager::sharedInstance().environment()) {
    case 0: container.setEnvironment(2); break;
    case 1: container.setEnvironment(0); break;
    case 2: container.setEnvironment(1); break;
    default: break;
  }
  container.setUserAgentAddition(os::format("QZCCourier(%@)", std::string(kQZCModuleVersion)));
  for (const char* module : {"extension", "basic", "api", "package-app", "monitor"}) container.setUpModule(module);
}
