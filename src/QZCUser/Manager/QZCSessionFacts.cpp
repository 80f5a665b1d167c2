/*
 * Keeps one shared profile pointer, which setProfile replaces and profileOf hands out by courier.
 */
#include "QZCUser/Manager/QZCSessionFacts.h"

#include "os/foundation/ThreadChecker.h"

QZCSessionFacts& QZCSessionFacts::sharedInstance() {
  static QZCSessionFacts instance;
  return instance;
}

void QZCSessionFacts::reset() { profile_.reset(); }

std::shared_ptr<QZCUserInfo> QZCSessionFacts::profileOf(const std::string& courier) const {
  OS_DCHECK_MAIN_THREAD();
  // A profile without a qzUserId matches no courier, since an absent optional never equals a
  // string.
  if (courier.empty() || !profile_ || profile_->qzUserId != courier) return nullptr;
  return profile_;
}

void QZCSessionFacts::setProfile(std::shared_ptr<QZCUserInfo> profile) {
  OS_DCHECK_MAIN_THREAD();
  profile_ = std::move(profile);
}
