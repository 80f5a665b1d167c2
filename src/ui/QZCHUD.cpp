#include "ui/QZCHUD.h"

#include <vector>

namespace {
std::vector<std::function<void()>>& lazyBlocks() {
  static std::vector<std::function<void()>> v;
  return v;
}
std::map<long, std::string>& icons() {
  static std::map<long, std::string> m;
  return m;
}
}  // namespace

void qz_setLazyConfigBlock(std::function<void()> block) {
  if (block) lazyBlocks().push_back(std::move(block));
}

void qz_runLazyConfigBlocks() {
  auto blocks = std::move(lazyBlocks());
  lazyBlocks().clear();
  for (auto& b : blocks) b();
}

void qz_setHUDIcon(const std::string& imageName, long type) { icons()[type] = imageName; }

std::optional<std::string> qz_HUDIcon(long type) {
  auto it = icons().find(type);
  if (it == icons().end()) return std::nullopt;
  return it->second;
}

void qz_resetHUDConfiguration() {
  lazyBlocks().clear();
  icons().clear();
}
