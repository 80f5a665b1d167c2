#include "location/LYRUploadLocationManager.h"

#include <cerrno>
#include <cstdlib>

#include "location/LYRUploadInfoBuilder.h"
#include "os/foundation/Saturating.h"

namespace {

constexpr const char* kApplicationDidBecomeActive = "UIApplicationDidBecomeActiveNotification";

os::Queue& tickQueue() {
  static os::Queue* queue = new os::Queue("com.vendrel.upload.location");  // never destroyed: ticks may be queued
  return *queue;
}

// A whole number of the entry, as a number or its decimal text; absent when it is neither or lies out
// of the configuration's range (1e300, "9223372036854775807"): the entry is then invalid and ignored.
std::optional<std::int64_t> integerOf(const os::Value& v) {
  constexpr auto kMax = LYRLocationConfigueItem::kMaxInterval;
  if (v.is_number_integer()) {
    if (v.is_number_unsigned()) {
      auto n = v.get<std::uint64_t>();
      return n <= static_cast<std::uint64_t>(kMax) ? std::optional<std::int64_t>(static_cast<std::int64_t>(n)) : std::nullopt;
    }
    auto n = v.get<std::int64_t>();
    return n >= -kMax && n <= kMax ? std::optional<std::int64_t>(n) : std::nullopt;
  }
  if (v.is_number()) {
    double d = v.get<double>();
    if (!(d >= -static_cast<double>(kMax) && d <= static_cast<double>(kMax))) return std::nullopt;  // NaN too
    return static_cast<std::int64_t>(d);
  }
  if (v.is_string()) {
    const std::string& s = v.get<std::string>();
    if (s.empty() || s.size() > 19) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    long long n = std::strtoll(s.c_str(), &end, 10);
    if (errno == ERANGE || !end || *end != '\0' || n < -kMax || n > kMax) return std::nullopt;
    return n;
  }
  return std::nullopt;
}

}  // namespace

LYRUploadLocationManager& LYRUploadLocationManager::sharedInstance() {
  static LYRUploadLocationManager* manager = new LYRUploadLocationManager();  // lives as long as the process
  return *manager;
}

LYRUploadLocationManager::LYRUploadLocationManager() {
  activeObserver_ = os::NotificationCenter::defaultCenter().addObserverForName(
      kApplicationDidBecomeActive, nullptr, [this](const os::Notification&) { didBecomeActive(); });
}

void LYRUploadLocationManager::setSyncChannel(std::shared_ptr<LYRSyncChannel> channel) {
  std::lock_guard lock(lock_);
  channel_ = std::move(channel);
}

std::optional<std::string> LYRUploadLocationManager::topic() const {
  std::lock_guard lock(lock_);
  return topic_;
}

LYRLocationConfigueItem LYRUploadLocationManager::configueItem() const {
  std::lock_guard lock(lock_);
  return configue_.value_or(LYRLocationConfigueItem::defaultConfigue());
}

void LYRUploadLocationManager::registerTopic(const std::string& topic) {
  std::shared_ptr<LYRSyncChannel> channel;
  unsigned generation;
  {
    std::lock_guard lock(lock_);
    topic_ = topic;
    generation = ++generation_;
    channel = channel_;
  }
  if (channel) {
    channel->observeTopic(kLYRConfigTopic, [this, generation] {
      if (generation == generation_) processConfig();
    });
  }
  processConfig();
}

void LYRUploadLocationManager::processConfig() {
  std::shared_ptr<LYRSyncChannel> channel;
  unsigned generation;
  {
    std::lock_guard lock(lock_);
    channel = channel_;
    generation = generation_;
  }
  if (!channel) return;
  channel->queryLocalTopicData(kLYRConfigTopic, [this, generation](const std::optional<os::Value>& values) {
    if (generation != generation_ || !values || !values->is_array() || values->empty()) return;
    const os::Value& first = (*values)[0];
    std::string topic = this->topic().value_or("");
    const os::Value* entry = nullptr;
    if (first.is_object() && !topic.empty() && first.contains(topic) && first[topic].is_object()) entry = &first[topic];
    else if (first.is_object() && first.contains("trail_default") && first["trail_default"].is_object()) entry = &first["trail_default"];
    if (entry) {
      LYRLocationConfigueItem item;
      item.location_report_interval = integerOf(os::valueForKey(*entry, "location_report_interval")).value_or(0);
      item.location_track_interval = integerOf(os::valueForKey(*entry, "location_track_interval")).value_or(0);
      // An entry that breaks the rule is ignored: the last valid one (else the defaults) stays.
      if (item.isConfigueItemValid()) {
        std::lock_guard lock(lock_);
        configue_ = item;
      }
    }
    bool known;
    {
      std::lock_guard lock(lock_);
      known = configue_.has_value();
    }
    if (known) reportConfigueChagned();
  });
}

void LYRUploadLocationManager::reportConfigueChagned() {
  // A new report interval restarts a running upload; while stopped (signed out) nothing starts.
  if (uploading_ && configueItem().location_report_interval != currentReportInterval_) startUploadLocation();
}

void LYRUploadLocationManager::startUploadLocation() {
  uploading_ = true;
  immediateUploadLocation();
  collector_.stopCollectLocation();
  stopUpload();
  collector_.startCollectLocation();
  startUpload(configueItem().location_report_interval);
}

void LYRUploadLocationManager::stopUploadLocation() {
  uploading_ = false;
  collector_.stopCollectLocation();
  stopUpload();
  // What was collected and not yet sent belongs to the courier who stops (signs out): no later tick,
  // and no fix asked for before, sends it for whoever starts next.
  collector_.popLocations();
  oneShotUpload_ = false;
}

void LYRUploadLocationManager::startUpload(std::int64_t seconds) {
  currentReportInterval_ = seconds;
  if (seconds < 1) return;  // no timer for an interval that could not be valid
  tickQueue().async([this] { tick(); });  // the first tick at once
  timer_ = os::RunLoop::main().scheduleTimer(static_cast<double>(seconds), true, [this](os::Timer&) {
    tickQueue().async([this] { tick(); });
  });
}

void LYRUploadLocationManager::stopUpload() {
  if (timer_) timer_->invalidate();
  timer_ = nullptr;
}

std::vector<LYRLocationItem> LYRUploadLocationManager::locationDatasBeUploaded(const std::vector<LYRLocationItem>& items,
                                                                               std::int64_t trackInterval) {
  std::vector<LYRLocationItem> kept;
  if (items.empty()) return kept;
  kept.push_back(items.front());
  std::int64_t last = items.front().timeStamp;
  for (std::size_t i = 1; i < items.size(); ++i) {
    if (os::saturatingSubtract(items[i].timeStamp, last) >= os::saturatingMultiply(trackInterval, std::int64_t{1000})) {
      kept.push_back(items[i]);
      last = items[i].timeStamp;
    } else if (items[i].isErrorItem()) {
      kept.push_back(items[i]);
    }
  }
  return kept;
}

std::optional<os::Value> LYRUploadLocationManager::locationFragmentsTobeUpload() {
  LYRLocationConfigueItem cfg = configueItem();
  if (!cfg.isConfigueItemValid()) return std::nullopt;
  auto kept = locationDatasBeUploaded(collector_.popLocations(), cfg.location_track_interval);
  if (kept.empty()) return std::nullopt;
  return LYRUploadInfoBuilder::buildUploadInfoDataWithLocationItems(kept);
}

void LYRUploadLocationManager::tick() {
  // The channel is taken before the positions: what is popped goes through the channel of the run it
  // was collected in (a channel may stand for one courier), never through one set after it.
  std::shared_ptr<LYRSyncChannel> channel;
  std::string topic;
  {
    std::lock_guard lock(lock_);
    channel = channel_;
    topic = topic_.value_or("");
  }
  auto records = locationFragmentsTobeUpload();
  if (!records) return;
  if (channel && !topic.empty()) channel->uploadData(*records, topic);
}

void LYRUploadLocationManager::immediateUploadLocation() {
  oneShotUpload_ = true;
  if (oneShotPending_) return;
  oneShotPending_ = true;
  os::location::LocationManager::requestLocation(
      [this](const std::optional<os::location::Location>& fix, const os::ErrorRef& error) {
        auto status = os::location::LocationManager::authorizationStatus();
        LYRLocationItem item;
        if (fix) item = LYRLocationItem::withLocation(*fix);
        else if (status == os::location::AuthorizationStatus::restricted) item = LYRLocationItem::withAuthorizationStatus(1);
        else if (status == os::location::AuthorizationStatus::denied) item = LYRLocationItem::withAuthorizationStatus(2);
        else item = LYRLocationItem::withError(error ? error->code() : 0, error ? error->localizedDescription().value_or("") : "");
        deliverOneShot(item);
      });
}

void LYRUploadLocationManager::immediateGetLocation(std::function<void(const LYRLocationItem&)> block) {
  if (block) oneShotBlocks_.push_back(std::move(block));
  if (oneShotPending_) return;
  bool upload = oneShotUpload_;
  immediateUploadLocation();
  oneShotUpload_ = upload;
}

// One result of a pending request serves every consumer that asked meanwhile: an upload when any
// asked for one, and every block.
void LYRUploadLocationManager::deliverOneShot(const LYRLocationItem& item) {
  oneShotPending_ = false;
  bool upload = oneShotUpload_;
  oneShotUpload_ = false;
  auto blocks = std::move(oneShotBlocks_);
  oneShotBlocks_.clear();
  if (upload) {
    std::shared_ptr<LYRSyncChannel> channel;
    std::string topic;
    {
      std::lock_guard lock(lock_);
      channel = channel_;
      topic = topic_.value_or("");
    }
    if (channel && !topic.empty()) channel->uploadData(LYRUploadInfoBuilder::buildUploadInfoWithLocationItem(item), topic);
  }
  for (const auto& b : blocks) b(item);
}

std::optional<LyrinLocation> LYRUploadLocationManager::syncGetLocation() const {
  auto last = collector_.syncGetLocation();
  if (!last) return std::nullopt;
  return LyrinLocation{last->coordinate.latitude, last->coordinate.longitude};
}

void LYRUploadLocationManager::didBecomeActive() {
  // Positions are reported for a signed-in courier only.
  if (uploading_) immediateUploadLocation();
}

void LYRUploadLocationManager::waitForQueuedTicks() { tickQueue().barrier(); }

void LYRUploadLocationManager::reset() {
  stopUploadLocation();
  collector_.popLocations();
  std::lock_guard lock(lock_);
  configue_.reset();
  topic_.reset();
  channel_.reset();
  ++generation_;
  currentReportInterval_ = 0;
  oneShotPending_ = false;
  oneShotUpload_ = false;
  oneShotBlocks_.clear();
}
