#pragma once
// The outbox database "marlo.db" in the app's Documents, opened on first use (its table made when
// missing, removed records overwritten in the file) and kept open until it is removed. Main thread.
#include <filesystem>
#include <memory>

#include "os/storage/Database.h"

class KSYDBHelper {
 public:
  static KSYDBHelper& sharedInstance();
  static std::filesystem::path dbPath();
  // The open database, or nullptr when it cannot be opened.
  std::shared_ptr<os::storage::Database> db();
  // Deletes the file (the open database, if any, is closed first); the next use makes a new one.
  void removeDB();
  void closeDb();

 private:
  std::shared_ptr<os::storage::Database> db_;
};
