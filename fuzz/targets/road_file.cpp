// A road file of the random courier days (courier-roads replay FILE) as anyone may hand it over: any
// bytes. Nothing crashes; a road read holds only lines the tester can play, and written out it reads
// back the same.
// Links: roads_core
#include <string>

#include "fuzz/FuzzTarget.h"
#include "tools/roads/Road.h"

FUZZ_TARGET(road_file) {
  std::string error;
  auto road = roads::parseRoad(input, &error);
  if (!road) {
    FUZZ_CHECK(error.rfind("line ", 0) == 0);
    return;
  }
  for (const auto& line : road->lines) FUZZ_CHECK(!roads::lineProblem(line));
  auto again = roads::parseRoad(roads::roadText(*road), &error);
  FUZZ_CHECK(again && again->lines == road->lines && again->settings == road->settings);
}
