/*
 * Keeps the favourite waybill-return method in the user defaults; reads go to the defaults and
 * refresh cache_, while writes update both.
 */
#include "QZCTakingOrder/FeedbackMailNo/QZLocalConfiguration.h"

#include "os/foundation/UserDefaults.h"

QZLocalConfiguration& QZLocalConfiguration::sharedInstance() {
  static QZLocalConfiguration instance;
  return instance;
}

QZTakingPackageMethod QZLocalConfiguration::favoriteTakingPackageType() {
  os::Value stored = os::UserDefaults::standardUserDefaults().objectForKey(kFavoriteKey);
  // A missing or non-numeric entry counts as 0, meaning no favourite.
  cache_ = stored.is_number() ? stored.get<int64_t>() : 0;
  return cache_;
}

void QZLocalConfiguration::setFavoriteTakingPackageType(QZTakingPackageMethod method) {
  // 0 stands for no favourite, so it cannot overwrite a stored choice.
  if (method == 0) return;
  cache_ = method;
  auto& defaults = os::UserDefaults::standardUserDefaults();
  defaults.setObject(os::Value(method), kFavoriteKey);
  defaults.synchronize();
}
