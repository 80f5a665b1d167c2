// The unconfirmed grabs kept in the courier's defaults: any text read for a courier gives either no
// grab or grabs that are written back to a text reading as the very same grabs, each with a group id,
// and never grabs of a text naming another courier.
// Links: courier_takingorder
#include <string>

#include "QZCTakingOrder/GrabOrder/QZCUnconfirmedGrabs.h"
#include "fuzz/FuzzTarget.h"

FUZZ_TARGET(unconfirmed_grabs) {
  const std::string courier = "10001";
  auto grabs = QZCUnconfirmedGrabs::parse(input, courier);
  if (!grabs) return;
  for (const auto& grab : *grabs) {
    FUZZ_CHECK(!grab.groupId.empty());
    FUZZ_CHECK(grab.tasks <= QZCUnconfirmedGrabs::kMostTasks);
  }
  std::string text = QZCUnconfirmedGrabs::text(courier, *grabs);
  FUZZ_CHECK(QZCUnconfirmedGrabs::parse(text, courier) == grabs);
  FUZZ_CHECK(!QZCUnconfirmedGrabs::parse(text, "10002"));
}
