#pragma once
// The outbox database "marlo.db" in the app's Documents, opened on first use and kept open for the
// life of the process. Main thread.
#include <filesystem>
#include <memory>

#include "os/storage/Database.h"

class KSYDBHelper {
 public:
  static KSYDBHelper& sharedInstance();
  static std::filesystem::path dbPath();
  // The open database, or nullptr when it cannot be opened.
  std::shared_ptr<os::storage::Database> db();
  // Deletes the file (the open database, if any, is closed first).
  void removeDB();
  void closeDb();

 private:
  std::shared_ptr<os::storage::Database> db_;
};
