// The records the removed keepers of an earlier build kept in the defaults (a duty switch, the automatic
// duty switch, grabs, the manual verification): any text gives either nothing or actions of the named
// courier only, each as the keeper keeps it (a subject of readable length, what it asked an object), and
// never a record of a text naming another courier.
#include <string>

#include "QZCTakingOrder/GrabOrder/QZCDutyActionKind.h"
#include "QZCTakingOrder/GrabOrder/QZCGrabActionKind.h"
#include "QZCUser/Personel/QZCAutoOnlineActionKind.h"
#include "fuzz/FuzzTarget.h"
#include "shell/Business/Auth/DWKManualVerificationKind.h"

namespace {

bool fuzzKeptAsTheKeeperKeepsIt(const QZCKeptAction& action, const std::string& owner) {
  return action.owner == owner && action.asked.is_object() && action.subject.size() <= QZCActionKeeper::kLongestText;
}

}  // namespace

FUZZ_TARGET(keeper_earlier_records) {
  for (const std::string owner : {"10001", "10002"}) {
    if (auto duty = QZCDutyActionKind::earlierRecord(input, owner)) {
      FUZZ_CHECK(fuzzKeptAsTheKeeperKeepsIt(*duty, owner) && duty->subject.empty());
      FUZZ_CHECK(QZCDutyActionKind::askedOnline(*duty).has_value());
    }
    if (auto autoOnline = QZCAutoOnlineActionKind::earlierRecord(input, owner)) {
      FUZZ_CHECK(fuzzKeptAsTheKeeperKeepsIt(*autoOnline, owner) && autoOnline->subject.empty());
    }
    auto grabs = QZCGrabActionKind::earlierRecord(input, owner);
    FUZZ_CHECK(grabs.size() <= QZCGrabActionKind::kMostTasks);
    for (const auto& grab : grabs) {
      FUZZ_CHECK(fuzzKeptAsTheKeeperKeepsIt(grab, owner) && !grab.subject.empty());
      FUZZ_CHECK(grab.subject.size() <= QZCGrabActionKind::kLongestId);
    }
    if (auto manual = DWKManualVerificationKind::earlierRecord(input, owner)) {
      FUZZ_CHECK(fuzzKeptAsTheKeeperKeepsIt(*manual, owner) && manual->subject.empty());
    }
  }
  // A record that names one courier is never another's.
  if (QZCDutyActionKind::earlierRecord(input, "10001")) FUZZ_CHECK(!QZCDutyActionKind::earlierRecord(input, "10002"));
  if (!QZCGrabActionKind::earlierRecord(input, "10001").empty()) {
    FUZZ_CHECK(QZCGrabActionKind::earlierRecord(input, "10002").empty());
  }
}
