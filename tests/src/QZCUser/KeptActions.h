#pragma once
// Nothing kept by the action keeper, in memory or in the standard defaults: no action one test left held
// is read in the next (the kinds register again when a page or a test asks for them). For the fixtures
// of every test program whose pages begin kept actions.
#include "QZCUser/Keeper/QZCActionKeeper.h"
#include "os/foundation/UserDefaults.h"
#include "os/foundation/Value.h"

namespace keepertest {

inline void forgetKeptActions() {
  QZCActionKeeper::shared().resetForTests();
  auto& defaults = os::UserDefaults::standardUserDefaults();
  const os::Value all = defaults.dictionaryRepresentation();
  for (const auto& item : all.items()) {
    if (item.key().rfind(QZCActionKeeper::kDefaultsKeyPrefix, 0) == 0) defaults.removeObjectForKey(item.key());
  }
  defaults.synchronize();
}

}  // namespace keepertest
