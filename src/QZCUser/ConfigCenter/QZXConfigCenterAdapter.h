#pragma once
// The remote configuration centre: settings that change without a release, grouped under major keys
// ("kHostPatchConfig", "kFerrowConfig", ...), each a JSON object of sub-keys. Parts register the keys
// they care about, read sub-keys with their own defaults and may observe a key to hear of every
// update. The key list and one file per key live under Documents/ConfigCenter/1.0.0/1408; the centre
// asks the gateway ("vendrel.pardo.configcenter.query") once at start and again for every new key.
//
// Main thread only: the gateway's replies and the archive download's callback arrive on the main queue.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Value.h"

class QZCTrellisSessionManager;
namespace os {
class Queue;
namespace net {
class HttpTask;
}
}  // namespace os

// Told of every update of a major key, with the key's whole configuration (an object). Called on the
// main thread.
class QZXConfigChangeObserver {
 public:
  virtual ~QZXConfigChangeObserver() = default;
  virtual void update(const std::string& majorKey, const os::Value& data) = 0;
};

class QZXConfigCenterAdapter {
 public:
  static QZXConfigCenterAdapter& shareInstance();
  static std::string appVersion() { return "1.0.0"; }
  static std::string channelId() { return "1408"; }

  // Loads the stored keys and configurations, adds the keys registered before, and asks the gateway.
  // Runs once per process; later calls return at once.
  void initialize();
  bool isInitialized() const { return initializeCompleted_; }
  // Back to a new process's state (tests): nothing loaded, registered or observed. Files stay.
  void reset();

  // Appends the observer to the key's list (the same observer may stand twice and is then told twice);
  // tells it at once when the key has a configuration; then registers the key. Held strongly until
  // unregistered.
  void registerObserver(const std::string& majorKey, const std::shared_ptr<QZXConfigChangeObserver>& observer);
  // Removes every occurrence of the observer from the key's list.
  void unregisterObserver(const std::string& majorKey, const QZXConfigChangeObserver* observer);

  // The key's configuration (an object), absent when it has none.
  std::optional<os::Value> queryConfigWithKey(const std::string& majorKey) const;
  // The sub-key's value; the default when the key has no configuration or no such sub-key.
  os::Value queryConfigWithKey(const std::string& majorKey, const std::string& subKey, const os::Value& defaultValue) const;
  // The same lookup.
  os::Value queryWithMajorKey(const std::string& majorKey, const std::string& subKey, const os::Value& defaultValue) const;

  // Sends the query (the versions held, as "detail") once initialised; nothing before.
  void syncConfig();
  // Writes every configuration whose version is above the one last reported to the server, each file
  // by a temporary file and a rename, so a stored version always comes with its data.
  void saveConfig();
  // Waits until the files asked for so far are written (they are written on a queue of their own).
  static void waitForWrites();
  // Applies a reply's data object (whole update or merge per key), tells the observers and saves.
  void processRemoteConfig(const os::Value& data);
  // Tells the key's observers, in the order they registered, with its current configuration.
  void notifyAllWithKey(const std::string& majorKey);

  // The JSON object of a file; absent when it is missing or not JSON.
  static std::optional<os::Value> readConfigFile(const std::filesystem::path& file);
  // Documents/ConfigCenter/<appVersion>/<channelId>, and its "majorkey" file.
  static std::filesystem::path getConfigInstallPath();
  static std::filesystem::path majorKeyFile();

  // The registered keys in their sorted order (empty before initialize).
  const std::vector<std::string>& majorKeys() const { return majorKeyArray_; }
  // Case-insensitive order with runs of digits compared by value ("k1" < "K2" < "k10").
  static bool majorKeyLess(const std::string& a, const std::string& b);

 private:
  QZXConfigCenterAdapter();
  void loadConfig();
  void saveMajorKeys();
  static os::Queue& writeQueue();
  void sortMajorKeyArray();
  void updateMajorKey(const std::string& majorKey);
  void updateConfigWithJson(const std::optional<os::Value>& newConfig);
  void processNewConfigEntry(const os::Value& entry, const std::string& majorKey);
  void readResource(const std::string& url);
  static bool saveContent(const std::string& content, const std::filesystem::path& file);

  std::shared_ptr<QZCTrellisSessionManager> sessionManager_;
  std::map<std::string, std::vector<std::shared_ptr<QZXConfigChangeObserver>>> observers_;
  std::map<std::string, os::Value> globalConfiguration_;
  os::Value configurationVersions_ = os::Value::object();
  std::vector<std::string> majorKeyArray_;
  std::vector<std::string> tmpMajorKeyArray_;
  bool initializeCompleted_ = false;
  unsigned generation_ = 0;  // replies of queries sent before a reset are dropped
  std::vector<std::shared_ptr<os::net::HttpTask>> queries_;  // sent and perhaps not yet answered
};
