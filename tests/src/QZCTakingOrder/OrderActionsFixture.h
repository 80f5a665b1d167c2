#pragma once
// The one keeper as a new installation has it, for tests of the order's actions: nothing in memory, no
// kind registered (the pages register the order kinds again as they are made), and nothing kept under
// its keys in the standard defaults.
#include "QZCUser/Keeper/QZCActionKeeper.h"
#include "os/foundation/UserDefaults.h"

namespace orderactionstest {

inline void resetKeeper() {
  QZCActionKeeper::shared().resetForTests();
  auto& defaults = os::UserDefaults::standardUserDefaults();
  const os::Value all = defaults.dictionaryRepresentation();
  for (const auto& item : all.items()) {
    if (item.key().rfind(QZCActionKeeper::kDefaultsKeyPrefix, 0) == 0) defaults.removeObjectForKey(item.key());
  }
  defaults.synchronize();
}

}  // namespace orderactionstest
