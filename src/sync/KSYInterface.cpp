#include "sync/KSYInterface.h"

#include <mutex>

namespace {
struct SyncManagerState {
  std::mutex mutex;
  bool debug = false;
  std::optional<std::string> group;
  KSYLongConnectionProviderProtocol* provider = nullptr;
  std::vector<std::string> topics;
  std::optional<std::string> userId;
};
SyncManagerState& state() {
  static SyncManagerState s;
  return s;
}
}  // namespace

void KSYInterface::debugMode(bool enabled) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().debug = enabled;
}
void KSYInterface::initializedWithGroup(const std::string& group, KSYLongConnectionProviderProtocol* provider) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().group = group;
  state().provider = provider;
}
void KSYInterface::initTopics(const std::vector<std::string>& topics) {
  std::lock_guard<std::mutex> lock(state().mutex);
  for (const auto& t : topics) {
    bool known = false;
    for (const auto& k : state().topics) known = known || k == t;
    if (!known) state().topics.push_back(t);
  }
}
void KSYInterface::bindUserWithUserId(const std::string& userId) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().userId = userId;
}
bool KSYInterface::isDebugMode() {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().debug;
}
std::optional<std::string> KSYInterface::group() {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().group;
}
KSYLongConnectionProviderProtocol* KSYInterface::longConnectionProvider() {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().provider;
}
std::vector<std::string> KSYInterface::topics() {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().topics;
}
std::optional<std::string> KSYInterface::userId() {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().userId;
}
void KSYInterface::reset() {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().debug = false;
  state().group.reset();
  state().provider = nullptr;
  state().topics.clear();
  state().userId.reset();
}
