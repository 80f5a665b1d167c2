#include "QZCUser/Manager/QZCSessionFacts.h"

QZCSessionFacts& QZCSessionFacts::sharedInstance() {
  static QZCSessionFacts instance;
  return instance;
}

void QZCSessionFacts::reset() { profile_.reset(); }
