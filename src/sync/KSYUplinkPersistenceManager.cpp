/*
 * Writes, reads and clears rows of the SQLite table user_data_upload_snapshot through the
 * connection that KSYDBHelper hands out. A record enters as pending, is read back in id order for
 * one user, is switched to uploaded by its id, and can then be swept out by deleteUploadedData.
 * The class holds no connection or statement between calls: each method asks the helper again, and
 * a missing database or a statement that cannot be prepared comes back as false or an empty
 * vector.
 */
#include "sync/KSYUplinkPersistenceManager.h"

#include "base/QZXLog.h"
#include "os/foundation/Clock.h"
#include "os/foundation/DateFormatter.h"
#include "sync/KSYDBHelper.h"

using os::storage::Statement;

std::string KSYConstant::dbPath() { return KSYDBHelper::dbPath().string(); }

namespace {

// Relies on the column order shared by both selects below: id at 0, six text columns at 1 to 6,
// integers at 7 to 9. A change to either select list has to be matched here. A null text column
// leaves its key out of the row, so readers must expect absent keys.
os::Value rowOf(Statement& s) {
  os::Value row = os::Value::object();
  row["id"] = s.int64(0);
  for (int i : {1, 2, 3, 4, 5, 6}) {
    if (!s.isNull(i)) row[s.columnName(i)] = s.text(i);
  }
  row["method"] = s.int64(7);
  row["business_id"] = s.int64(8);
  row["status"] = s.int64(9);
  return row;
}

std::vector<os::Value> readAll(Statement* s) {
  // A null statement gives an empty list, and any step result other than Row ends the loop.
  std::vector<os::Value> out;
  while (s && s->step() == Statement::Result::Row) out.push_back(rowOf(*s));
  return out;
}

}  // namespace

// The call is made for its effect and the handle is dropped; later methods fetch it again and
// check it for null themselves.
KSYUplinkPersistenceManager::KSYUplinkPersistenceManager() { KSYDBHelper::sharedInstance().db(); }

bool KSYUplinkPersistenceManager::saveUplinkDataWithTopic(const std::string& topic, int method, const std::string& userId,
                                                          long long businessId, const os::Value& data) {
  if (userId.empty()) {
    QZLogWarn("KSY outbox: a record of %@ without a bound user is refused", topic);
    return false;
  }
  auto db = KSYDBHelper::sharedInstance().db();
  if (!db) return false;
  // The POSIX locale keeps the fixed pattern from being altered by the user's regional settings.
  static const os::DateFormatter stamp("yyyy-MM-dd HH:mm:ss", "", os::kPOSIXLocale);
  auto s = db->prepare(
      "insert into user_data_upload_snapshot (gmt_create, gmt_modified, user_id, topic, uuid, data, method, "
      "business_id, status) values(?, ?, ?, ?, ?, ?, ?, ?, ?)");
  if (!s) return false;
  // Positions count from 1 and follow the column list of the insert. The && chain stops at the
  // first failed bind, so a partly bound record is not executed. The uuid starts as the literal
  // text "(null)" rather than SQL NULL, and uploadSuccessWithTopic overwrites it.
  bool bound = s->bind(1, stamp.stringFromDate(os::Date::now())) && s->bind(2, "") && s->bind(3, userId) &&
               s->bind(4, topic) && s->bind(5, "(null)") && s->bind(6, data.dump(2)) &&
               s->bind(7, static_cast<std::int64_t>(method)) && s->bind(8, static_cast<std::int64_t>(businessId)) &&
               s->bind(9, static_cast<std::int64_t>(KSYUplinkStatusPending));
  // Outside a transaction SQLite commits the insert before it reports success.
  return bound && s->execute();
}

std::vector<os::Value> KSYUplinkPersistenceManager::getDataNeededUpload(const std::string& userId, int limit) {
  auto db = KSYDBHelper::sharedInstance().db();
  if (!db || userId.empty()) return {};
  // The offset is fixed at 0, so a repeated call returns the same rows until they are marked. With
  // ids 3, 5 and 9 pending and a limit of 2, it yields 3 and 5; once 3 is marked uploaded, it
  // yields 5 and 9.
  auto s = db->prepare(
      "select id, gmt_create, gmt_modified, user_id, topic, uuid, data, method, business_id, status from "
      "user_data_upload_snapshot where status = ? AND user_id = ? order by id limit 0,?");
  if (!s || !s->bind(1, static_cast<std::int64_t>(KSYUplinkStatusPending)) || !s->bind(2, userId) ||
      !s->bind(3, static_cast<std::int64_t>(limit))) {
    return {};
  }
  return readAll(s.get());
}

std::vector<os::Value> KSYUplinkPersistenceManager::getDataNeededUploadWithTopic(const std::string& topic,
                                                                                 const std::string& userId, int limit) {
  if (topic.empty() || userId.empty()) return {};
  auto db = KSYDBHelper::sharedInstance().db();
  if (!db) return {};
  auto s = db->prepare(
      "select id, gmt_create, gmt_modified, user_id, topic, uuid, data, method, business_id, status from "
      "user_data_upload_snapshot where topic = ? AND status = ? AND user_id = ? order by id limit 0,?");
  // The topic takes position 1 here, which moves status, user and limit to 2, 3 and 4.
  if (!s || !s->bind(1, topic) || !s->bind(2, static_cast<std::int64_t>(KSYUplinkStatusPending)) ||
      !s->bind(3, userId) || !s->bind(4, static_cast<std::int64_t>(limit))) {
    return {};
  }
  return readAll(s.get());
}

// The topic is ignored because the id alone identifies the row. Setting uuid and status in one
// statement means a row is not left uploaded with its old uuid.
bool KSYUplinkPersistenceManager::uploadSuccessWithTopic(const std::string&, std::int64_t dbId, std::int64_t uuid) {
  auto db = KSYDBHelper::sharedInstance().db();
  if (!db) return false;
  auto s = db->prepare("UPDATE user_data_upload_snapshot SET uuid = ?, status = ? where id = ?");
  return s && s->bind(1, uuid) && s->bind(2, static_cast<std::int64_t>(KSYUplinkStatusUploaded)) && s->bind(3, dbId) &&
         s->execute();
}

bool KSYUplinkPersistenceManager::deleteUploadedData() {
  auto db = KSYDBHelper::sharedInstance().db();
  if (!db) return false;
  // The status filter spares pending records, and no user filter applies, so uploaded rows of all
  // users go.
  auto s = db->prepare("delete from user_data_upload_snapshot where status = ?");
  return s && s->bind(1, static_cast<std::int64_t>(KSYUplinkStatusUploaded)) && s->execute();
}

bool KSYUplinkPersistenceManager::deleteDataOfOtherUsers(const std::string& userId) {
  auto db = KSYDBHelper::sharedInstance().db();
  if (!db) return false;
  auto s = db->prepare("delete from user_data_upload_snapshot where user_id != ?");
  return s && s->bind(1, userId) && s->execute();
}

void KSYUplinkPersistenceManager::removeAll() { KSYDBHelper::sharedInstance().removeDB(); }
