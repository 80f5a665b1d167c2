#include "QZCUser/Manager/QZCSessionFacts.h"

#include "os/foundation/ThreadChecker.h"

QZCSessionFacts& QZCSessionFacts::sharedInstance() {
  static QZCSessionFacts instance;
  return instance;
}

void QZCSessionFacts::reset() { profile_.reset(); }

void QZCSessionFacts::setProfile(std::shared_ptr<QZCUserInfo> profile) {
  OS_DCHECK_MAIN_THREAD();
  profile_ = std::move(profile);
}
