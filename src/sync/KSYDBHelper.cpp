#include "sync/KSYDBHelper.h"

#include "os/foundation/AppHome.h"

KSYDBHelper& KSYDBHelper::sharedInstance() {
  static KSYDBHelper helper;
  return helper;
}

std::filesystem::path KSYDBHelper::dbPath() { return os::AppHome::documentsDirectory() / "marlo.db"; }

std::shared_ptr<os::storage::Database> KSYDBHelper::db() {
  if (!db_) db_ = os::storage::Database::open(dbPath());
  return db_;
}

void KSYDBHelper::removeDB() {
  db_.reset();
  std::error_code ec;
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) std::filesystem::remove(dbPath().string() + suffix, ec);
}

void KSYDBHelper::closeDb() { db_.reset(); }
