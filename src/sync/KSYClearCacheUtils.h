#pragma once
// Wipes the sync cache when the app's version changed since the last check (a downgrade too). The
// outbox keeps its pending records across the change (only acknowledged ones go): nothing the app
// stored for the server is lost to an update.
class KSYClearCacheUtils {
 public:
  static void clearAllCacheIfNeeded();
};
