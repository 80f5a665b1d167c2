#pragma once
// The outbox: records the app sends to the server by topic, kept in the table
// "user_data_upload_snapshot" of "marlo.db" until the server acknowledges them. Record ids are never
// reused (AUTOINCREMENT), so an acknowledgement can never mark a later record. Main thread.
#include <cstdint>
#include <string>
#include <vector>

#include "os/foundation/Value.h"

enum KSYDataChangeType : int { KSYDataChangeTypeInsert = 1, KSYDataChangeTypeModify = 2, KSYDataChangeTypeDelete = 3 };
enum KSYUplinkStatus : int { KSYUplinkStatusPending = 0, KSYUplinkStatusUploaded = 1 };

class KSYConstant {
 public:
  static std::string dbPath();
  static bool validDataChangeType(long long type) { return type >= 1 && type <= 3; }
};

class KSYUplinkPersistenceManager {
 public:
  KSYUplinkPersistenceManager();  // opens the outbox (its table made when missing)

  // Stores one pending record; true only once it is committed. A record without a user is refused.
  bool saveUplinkDataWithTopic(const std::string& topic, int method, const std::string& userId, long long businessId,
                               const os::Value& data);
  // Pending records of the user (all topics / one topic), lowest ids first, at most `limit`.
  std::vector<os::Value> getDataNeededUpload(const std::string& userId, int limit);
  std::vector<os::Value> getDataNeededUploadWithTopic(const std::string& topic, const std::string& userId, int limit);
  bool uploadSuccessWithTopic(const std::string& topic, std::int64_t dbId, std::int64_t uuid);
  bool deleteUploadedData();
  // Every record of another user goes, pending or not (overwritten in the file).
  bool deleteDataOfOtherUsers(const std::string& userId);
  // The outbox file goes with every record in it; the next use makes an empty one.
  void removeAll();
};
