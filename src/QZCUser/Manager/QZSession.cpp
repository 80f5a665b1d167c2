/*
 * Creates the shared object once and never deletes it, so it stays usable during static
 * destruction at exit.
 */
#include "QZCUser/Manager/QZSession.h"

QZSession& QZSession::sharedInstance() {
  static QZSession* shared = new QZSession();
  return *shared;
}
