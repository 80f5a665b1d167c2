#include "ui/QZCURLRoute.h"

namespace {
std::shared_ptr<QZCURLRoute>& shared() {
  static std::shared_ptr<QZCURLRoute> instance;
  return instance;
}
}  // namespace

std::shared_ptr<QZCURLRoute> QZCURLRoute::createInstanceWithManagerBlock(
    const std::function<void(QZCURLRouteManager&)>& managerBlock) {
  auto route = std::make_shared<QZCURLRoute>();
  if (managerBlock) managerBlock(route->manager_);
  shared() = route;
  return route;
}

std::shared_ptr<QZCURLRoute> QZCURLRoute::sharedInstance() { return shared(); }
