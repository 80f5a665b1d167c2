#include "sync/KSYDBHelper.h"

#include "base/QZXLog.h"
#include "os/foundation/AppHome.h"

KSYDBHelper& KSYDBHelper::sharedInstance() {
  static KSYDBHelper helper;
  return helper;
}

std::filesystem::path KSYDBHelper::dbPath() { return os::AppHome::documentsDirectory() / "marlo.db"; }

std::shared_ptr<os::storage::Database> KSYDBHelper::db() {
  if (db_) return db_;
  auto db = os::storage::Database::open(dbPath());
  if (!db) return nullptr;
  // A removed record is overwritten in the file: the outbox holds a courier's positions and records,
  // and none of them stays readable in a free page once it is gone.
  os::ErrorRef error;
  if (!db->exec("PRAGMA secure_delete = ON", &error) ||
      !db->exec("create table if not exists user_data_upload_snapshot (id integer PRIMARY KEY AUTOINCREMENT, "
                "gmt_create TEXT, gmt_modified TEXT, user_id INTEGER, topic TEXT, uuid TEXT, data TEXT, method integer, "
                "business_id integer, status integer, retryCount integer)",
                &error)) {
    QZLogError("KSY outbox: the database could not be prepared: %@", error);
    return nullptr;
  }
  db_ = std::move(db);
  return db_;
}

void KSYDBHelper::removeDB() {
  db_.reset();
  std::error_code ec;
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) std::filesystem::remove(dbPath().string() + suffix, ec);
}

void KSYDBHelper::closeDb() { db_.reset(); }
