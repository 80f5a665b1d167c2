/*
 * Turns a URL string into a page on screen. The open functions trim the text and append
 * parameters, then openURL builds a request that interceptors, the route map, class handlers and
 * finally the page itself all share. The manager supplies the map and the current controllers,
 * while the class registry checks names and makes pages. Class handlers sit in one process-wide
 * table under sharedMutex; interceptors belong to the router and have their own lock.
 */
#include "ui/QZCURLRoute.h"

#include <map>

#include "base/QZXLog.h"
#include "base/QZXURLCategory.h"
#include "os/foundation/ClassRegistry.h"
#include "os/foundation/Format.h"
#include "os/foundation/Text.h"
#include "os/ui/NavigationController.h"

namespace {

std::mutex sharedMutex;

// Made on first use, so a registration during another file's static initialisation finds it ready.
// Callers hold sharedMutex while they use the map.
std::map<std::string, QZCURLRouteClassHandlers>& classHandlers() {
  static std::map<std::string, QZCURLRouteClassHandlers> handlers;
  return handlers;
}

// Characters a query value cannot keep as they are: the router's reserved set, and whatever would
// keep the text from being a URL (blanks, control characters, " < > \ ^ ` { | } and non-ASCII bytes).
bool needsEncoding(unsigned char c) {
  static const std::string_view reserved = "!*'();:@&=+$,/?%#[]\"<>\\^`{|}";
  return c <= 0x20 || c >= 0x7F || reserved.find(static_cast<char>(c)) != std::string_view::npos;
}

// Works byte by byte, so each UTF-8 byte gets its own escape: "我" (E6 88 91) becomes "%E6%88%91".
// "%" is encoded as well, so a value must arrive unencoded: "%20" would turn into "%2520".
std::string encodeQueryValue(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // The bytes are unsigned so that c >> 4 stays within 0 to 15; a negative char would index
  // outside the digit table.
  for (unsigned char c : text) {
    if (!needsEncoding(c)) {
      out += static_cast<char>(c);
      continue;
    }
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 0xF];
  }
  return out;
}

}  // namespace

std::shared_ptr<QZCURLRoute> QZCURLRoute::shareInstance() {
  static std::shared_ptr<QZCURLRoute> instance = std::make_shared<QZCURLRoute>();
  return instance;
}

// The block goes to the manager the router has now. After invalidURLRoute there is none, so the
// block is dropped and the router is returned as it was.
std::shared_ptr<QZCURLRoute> QZCURLRoute::createInstanceWithManagerBlock(QZCURLRouteManager::ManagerBlock managerBlock) {
  auto route = shareInstance();
  if (auto manager = route->manager()) manager->setManagerBlock(std::move(managerBlock));
  return route;
}

void QZCURLRoute::invalidURLRoute() { shareInstance()->setManager(nullptr); }

void QZCURLRoute::registerClassHandlers(const std::string& className, QZCURLRouteClassHandlers handlers) {
  std::lock_guard<std::mutex> lock(sharedMutex);
  classHandlers()[className] = std::move(handlers);
}

void QZCURLRoute::unregisterClassHandlers(const std::string& className) {
  std::lock_guard<std::mutex> lock(sharedMutex);
  classHandlers().erase(className);
}

bool QZCURLRoute::openURL(const std::string& urlString, const QZCURLRouteObjects& objectParams, bool animated,
                          bool modal) {
  auto request = std::make_shared<QZCURLRouteRequest>();
  request->objectParams = objectParams;
  request->animated = animated;
  request->modal = modal;
  auto url = os::URL::withString(urlString);
  if (!url) {
    QZLogWarn("url不是标准的NSURL格式");
    return false;
  }
  request->url = url;
  request->queryParams = qzcURLRouterParams(url->absoluteString());
  interceptWithRequest(request);  // interceptors look; the URL below is still the one made above

  // Read after the interceptors have run, so a manager they set is the one used. The local copy
  // keeps it alive through the lookup.
  auto manager = manager_;
  // A URL missing from the map is not refused here: urlItem stays empty, and an http or https
  // address can still get the web page class below.
  if (manager && manager->isURLAvailable(url)) {
    auto item = manager->getOpenURLItem(url);
    // Reached when the map holds the key with a null item, which setUrlOption permits.
    if (!item) return false;
    request->urlItem = item;
  }
  request->handlerClass = handlerClassWithURL(*url, request->urlItem);
  if (!request->handlerClass) {
    QZLogWarn("不存在url:%@, 对应的handleClass", urlString);
    return false;
  }
  openURLHelpWithRequest(request);
  return true;
}

void QZCURLRoute::addInterceptClass(std::shared_ptr<QZCURLRouteInterceptDelegate> interceptor) {
  if (!interceptor) return;
  std::lock_guard<std::recursive_mutex> lock(interceptMutex_);
  interceptArray_.push_back(std::move(interceptor));
}

void QZCURLRoute::removeInterceptClass(const std::shared_ptr<QZCURLRouteInterceptDelegate>& interceptor) {
  std::lock_guard<std::recursive_mutex> lock(interceptMutex_);
  // Removes every entry equal to this pointer, so an interceptor added twice is gone after one
  // call.
  std::erase(interceptArray_, interceptor);
}

void QZCURLRoute::interceptWithRequest(const std::shared_ptr<QZCURLRouteRequest>& request) {
  std::lock_guard<std::recursive_mutex> lock(interceptMutex_);
  // The size is read on each pass and the element is copied, because an interceptor that adds
  // another can make the vector reallocate during its own call.
  for (std::size_t i = 0; i < interceptArray_.size(); ++i) {
    auto interceptor = interceptArray_[i];  // one added meanwhile is called too, in its turn
    interceptor->interceptWithUrlRequest(request);
  }
}

// The map's class name has priority. If that name is not registered the open fails, even for an
// http address; the web page class is used only when the map gives no name.
std::optional<std::string> QZCURLRoute::handlerClassWithURL(const os::URL& url,
                                                            const std::shared_ptr<QZCURLRouteURLItem>& item) {
  if (item && item->handleName) {
    if (!os::ClassRegistry::shared().contains(*item->handleName)) return std::nullopt;
    return item->handleName;
  }
  if (url.scheme() == "http" || url.scheme() == "https") {
    if (!manager_) return std::nullopt;
    // May run the manager's pending configuration block, and is empty if no web page class has
    // been set.
    return manager_->webControllerClass();
  }
  return std::nullopt;
}

void QZCURLRoute::openURLHelpWithRequest(const std::shared_ptr<QZCURLRouteRequest>& request) {
  if (!handleWithRequest(request)) handleOpenControllerWithRequest(request);
}

// False means that the request was not answered, and openURLHelpWithRequest then opens a page in
// the usual way.
bool QZCURLRoute::handleWithRequest(const std::shared_ptr<QZCURLRouteRequest>& request) {
  const std::string& name = *request->handlerClass;
  if (!os::ClassRegistry::shared().hasRole(name, kQZCPageClassRole)) return false;
  // Copied out so that the lock is released before the handler runs. sharedMutex is not recursive,
  // so a handler that registers or unregisters handlers would otherwise block on it.
  QZCURLRouteClassHandlers handlers;
  {
    std::lock_guard<std::mutex> lock(sharedMutex);
    auto it = classHandlers().find(name);
    if (it == classHandlers().end()) return false;
    handlers = it->second;
  }
  // When both handlers are set only this one is asked, even if it answers false.
  if (handlers.handleWithUrlRequest) return handlers.handleWithUrlRequest(request);
  if (handlers.handleWithUrlRequestFromViewController) {
    auto from = manager_ ? manager_->getCurrentController() : nullptr;
    // A handler is given the visible page rather than its container. The value can still be null
    // when there is no current controller.
    if (auto nav = std::dynamic_pointer_cast<os::ui::NavigationController>(from)) from = nav->topViewController();
    return handlers.handleWithUrlRequestFromViewController(request, from);
  }
  return false;
}

// Tries the root page of the stack first and makes a new page only when the root is of another
// class. On the root path the request's modal flag plays no part.
void QZCURLRoute::handleOpenControllerWithRequest(const std::shared_ptr<QZCURLRouteRequest>& request) {
  const std::string& name = *request->handlerClass;
  if (!os::ClassRegistry::shared().hasRole(name, kQZCPageClassRole)) {
    QZLogWarn("%@ is not a page class: nothing is opened", name);
    return;
  }
  auto nav = manager_ ? manager_->getNavigationController() : nullptr;
  auto root = nav && !nav->viewControllers().empty() ? nav->viewControllers().front() : nullptr;
  // A root of the handler class or of a class derived from it is brought back.
  if (root && os::ClassRegistry::shared().isKindOfClass(*root, name)) {
    nav->popToRootViewControllerAnimated(true);
    // The new request reaches the root only if it implements the handler interface; otherwise it
    // is just brought to the front.
    if (auto handler = std::dynamic_pointer_cast<QZCURLRouteHandleDelegate>(root)) handler->reopenWithUrlRequest(request);
    return;
  }
  auto object = os::ClassRegistry::shared().make(name, kQZCPageClassRole);
  auto page = std::dynamic_pointer_cast<os::ui::ViewController>(object);
  auto handler = std::dynamic_pointer_cast<QZCURLRouteHandleDelegate>(object);
  // A class must be both a view controller and a request handler; with either missing, nothing is
  // shown.
  if (!page || !handler) return;
  // Done before the page is shown, since pages such as QZCLumoViewController read in viewDidLoad
  // what this call stores.
  handler->initWithUrlRequest(request);
  if (request->modal) {
    os::ui::ViewControllerRef shown = page;
    if (!std::dynamic_pointer_cast<os::ui::NavigationController>(page)) {
      auto wrapper = std::make_shared<os::ui::NavigationController>(page);
      // The wrapper is what gets presented, so the page's own presentation and transition styles
      // must be copied to it to take effect.
      wrapper->setModalPresentationStyle(page->modalPresentationStyle());
      wrapper->setModalTransitionStyle(page->modalTransitionStyle());
      shown = wrapper;
    }
    presentViewController(shown, request->animated);
  } else {
    pushViewController(page, request->animated);
  }
}

// Without a navigation controller the page is dropped silently, although openURL still answers
// true.
void QZCURLRoute::pushViewController(const os::ui::ViewControllerRef& controller, bool animated) {
  auto nav = manager_ ? manager_->getNavigationController() : nullptr;
  if (nav) nav->pushViewController(controller, animated);
}

void QZCURLRoute::presentViewController(const os::ui::ViewControllerRef& controller, bool animated) {
  auto current = manager_ ? manager_->getCurrentController() : nullptr;
  if (current) current->presentViewController(controller, animated);
}

// ------------------------------------------------------------------------------- open functions

bool QZCRouteOpen(const std::string& url) { return QZCRouteOpenWithParamsObjects(url, os::Value(), {}); }

bool QZCRouteOpenWithParams(const std::string& url, const os::Value& params) {
  return QZCRouteOpenWithParamsObjects(url, params, {});
}

bool QZCRouteOpenWithParamsObjects(const std::string& url, const os::Value& params, const QZCURLRouteObjects& objects) {
  return QZCRouteOpenFull(url, params, objects, true);
}

bool QZCRouteOpenFull(const std::string& url, const os::Value& params, const QZCURLRouteObjects& objects,
                      bool animated) {
  // Trimming comes before the query is appended, so blanks at the end of a parameter value are
  // kept and encoded.
  std::string full = QZCRouteAppendQuery(os::text::trimWhitespaceAndNewlines(url), params);
  return QZCURLRoute::shareInstance()->openURL(full, objects, animated, false);
}

// For example "lumopage?pageURL=MessageBox" with navTitle "我" gives
// "lumopage?pageURL=MessageBox&navTitle=%E6%88%91".
std::string QZCRouteAppendQuery(const std::string& url, const os::Value& params) {
  if (!params.is_object() || params.empty()) return url;
  std::string query;
  for (auto& [key, value] : params.items()) {
    // A null value still writes its key, as "key=".
    std::string text = value.is_null() ? "" : value.is_string() ? value.get<std::string>() : os::stringValue(value);
    if (!query.empty()) query += "&";
    query += key + "=" + encodeQueryValue(text);
  }
  if (query.empty()) return url;
  // "page" gets "?", "page?" gets nothing and "page?a=1" gets "&".
  std::string separator = "?";
  if (!url.empty() && url.back() == '?') separator = "";
  else if (url.find('?') != std::string::npos) separator = "&";
  return url + separator + query;
}
