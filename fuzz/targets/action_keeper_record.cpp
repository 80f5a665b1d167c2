// The actions and untold outcomes the keeper keeps in the courier's defaults: any text read for a kind
// and courier gives either nothing or a record that is written back to a text reading as the very same
// record, within the keeper's limits, and never a record of a text naming another courier or kind.
// Links: courier_session
#include <string>

#include "QZCUser/Keeper/QZCActionKeeper.h"
#include "fuzz/FuzzTarget.h"

FUZZ_TARGET(action_keeper_record) {
  const std::string kind = "duty", courier = "10001";
  auto record = QZCActionKeeper::parse(input, kind, courier);
  if (!record) return;
  FUZZ_CHECK(record->actions.size() <= QZCActionKeeper::kMostActions);
  FUZZ_CHECK(record->untold.size() <= QZCActionKeeper::kMostActions);
  for (const auto& action : record->actions) {
    FUZZ_CHECK(action.kind == kind && action.owner == courier && action.asked.is_object());
    FUZZ_CHECK(action.subject.size() <= QZCActionKeeper::kLongestText);
  }
  for (const auto& outcome : record->untold) FUZZ_CHECK(!outcome.outcome.empty() && !outcome.message.empty());
  std::string text = QZCActionKeeper::text(kind, courier, *record);
  auto again = QZCActionKeeper::parse(text, kind, courier);
  FUZZ_CHECK(again && QZCActionKeeper::text(kind, courier, *again) == text);
  FUZZ_CHECK(!QZCActionKeeper::parse(text, kind, "10002"));
  FUZZ_CHECK(!QZCActionKeeper::parse(text, "grab", courier));
}
