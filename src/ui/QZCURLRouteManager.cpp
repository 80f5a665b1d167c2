/*
 * Keeps the route map and knows which controller navigation starts from. Both the configuration
 * block and the map file are used lazily: the first lookup after setManagerBlock runs the block,
 * then reads the file. Lookups try a URL's host and path, then the same with its scheme. The
 * current controller is fed by an appearance hook, with the delegate's root controller as the
 * fallback.
 */
#include "ui/QZCURLRouteManager.h"

#include <mutex>

#include "base/QZXLog.h"
#include "os/foundation/Bundle.h"
#include "os/foundation/Format.h"
#include "os/foundation/Text.h"
#include "ui/QZCModulePages.h"
#include "ui/QZCURLRoute.h"

namespace {

// Every controller inside a navigation controller becomes the router's current controller when it
// has appeared; installed once, when the first manager is made.
void installAppearanceHook() {
  static std::once_flag once;
  std::call_once(once, [] {
    os::ui::ViewController::addDidAppearHook([](os::ui::ViewController& controller, bool) {
      if (!controller.navigationController()) return;
      // Looked up at each appearance, so a replaced manager is followed. Asking for it while the
      // hook is being installed would re-enter shareInstance, whose router makes its manager
      // during construction.
      auto manager = QZCURLRoute::shareInstance()->manager();
      if (manager) manager->setCurrentController(controller.shared_from_this_as<os::ui::ViewController>());
    });
  });
}

}  // namespace

QZCURLRouteManager::QZCURLRouteManager() {
  installAppearanceHook();
  QZCRegisterModulePages();
}

QZCURLRouteManager::QZCURLRouteManager(ManagerBlock block) : QZCURLRouteManager() { setManagerBlock(std::move(block)); }

void QZCURLRouteManager::setManagerBlock(ManagerBlock block) {
  managerBlock_ = std::move(block);
  // Dropping the loaded map makes the next urlOptions call run the new block and read the file
  // again.
  urlOptions_.reset();
}

const std::optional<std::string>& QZCURLRouteManager::webControllerClass() {
  if (!webControllerClass_) initEnv();
  return webControllerClass_;
}

void QZCURLRouteManager::initEnv() {
  if (!managerBlock_) {
    QZLogWarn("URLRouter还没初始化");
    return;
  }
  // Moved out and cleared before it runs, so the block runs once and may itself call urlOptions or
  // webControllerClass without starting itself again.
  auto block = std::move(managerBlock_);
  managerBlock_ = nullptr;
  block(*this);
}

std::string QZCURLRouteManager::getMapFileName() const {
  if (routerFileName_ && !routerFileName_->empty()) return *routerFileName_;
  return "QZURLRouteMapList";
}

// "Routes.json" is read as name "Routes" and type "json". A name with no dot, or with more than
// one, stays whole and gets the type "plist".
void QZCURLRouteManager::setup() {
  std::string fileName = getMapFileName();
  auto parts = os::text::split(fileName, ".");
  std::string name = fileName, type = "plist";
  if (parts.size() == 2) {
    name = parts[0];
    type = parts[1];
  }
  auto& bundle = os::Bundle::mainBundle();
  if (!bundle.pathForResource(name, type)) return;  // the map stays as it is
  os::Value map = bundle.propertyListForResource(name, type);
  if (!map.is_object()) return;
  for (auto& [key, value] : map.items())
    for (const auto& url : os::text::split(key, ",")) this->map(url, value);
}

// An entry that is not a dictionary still makes an item, with its fields at their defaults: the
// URL is then known but names no handler class.
void QZCURLRouteManager::map(const std::string& url, const os::Value& entry) {
  auto item = std::make_shared<QZCURLRouteURLItem>();
  if (entry.is_object()) {
    if (auto it = entry.find("handle_name"); it != entry.end() && it->is_string()) item->handleName = it->get<std::string>();
    if (auto it = entry.find("tab_name"); it != entry.end() && it->is_string()) item->tabName = it->get<std::string>();
    if (auto it = entry.find("need_modal"); it != entry.end()) item->needModal = os::boolValue(*it);
  }
  setUrlOption(std::move(item), url);
}

void QZCURLRouteManager::setUrlOption(std::shared_ptr<QZCURLRouteURLItem> item, const std::string& url) {
  if (!urlOptions_) urlOptions_.emplace();
  (*urlOptions_)[url] = std::move(item);  // a later entry for the same URL replaces the earlier one
}

// A pending block forces a load even if entries exist already. The block goes first, so a map file
// name it sets is the one setup reads; for the same URL the file's entry replaces the block's.
const std::optional<QZCURLRouteManager::URLOptions>& QZCURLRouteManager::urlOptions() {
  if (urlOptions_ && !managerBlock_) return urlOptions_;
  initEnv();
  setup();
  return urlOptions_;
}

os::ui::ViewControllerRef QZCURLRouteManager::getCurrentController() {
  // Held weakly, so a page that has been released is not kept alive; the delegate's root then
  // takes its place.
  if (auto current = currentController_.lock()) return current;
  if (auto d = delegate()) {
    auto root = d->getRootController(*this);
    currentController_ = root;
    return root;
  }
  QZLogWarn("不存在currentController,无法进行导航");
  return nullptr;
}

std::shared_ptr<os::ui::NavigationController> QZCURLRouteManager::getNavigationController() {
  auto current = getCurrentController();
  if (!current) return nullptr;
  // The current controller may be the navigation controller itself, for instance when the
  // delegate's root is one.
  if (auto nav = std::dynamic_pointer_cast<os::ui::NavigationController>(current)) return nav;
  return current->navigationController();
}

std::string QZCURLRouteManager::routerURLPath(const std::optional<os::URL>& url) {
  if (!url) return "";
  return url->host().value_or("") + url->path();
}

std::string QZCURLRouteManager::schemeKey(const os::URL& url) const {
  return os::format("%@://%@", url.scheme() ? url.scheme() : defaultScheme_, routerURLPath(url));
}

bool QZCURLRouteManager::isURLAvailable(const std::optional<os::URL>& url) {
  const auto& options = urlOptions();
  if (options && url) {
    if (options->count(routerURLPath(url))) return true;
    if (options->count(schemeKey(*url))) return true;
  }
  QZLogWarn("不存在url:%@, 对应的key", url ? std::optional(url->absoluteString()) : std::nullopt);
  return false;
}

// Uses the same key order as isURLAvailable; when both forms are in the map, the one without a
// scheme wins.
std::shared_ptr<QZCURLRouteURLItem> QZCURLRouteManager::getOpenURLItem(const std::optional<os::URL>& url) {
  const auto& options = urlOptions();
  if (!options || !url) return nullptr;
  if (auto it = options->find(routerURLPath(url)); it != options->end()) return it->second;
  if (auto it = options->find(schemeKey(*url)); it != options->end()) return it->second;
  return nullptr;
}
