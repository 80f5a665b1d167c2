#pragma once
// One courier day: a road (a list of lines) played against a World, checked after each line, or made
// up as it goes from a seed (docs/roads.md).
//
// A road's lines:
//   a step script line (docs/simulator.md)  sent to the app over its control channel ("tap-text 提现",
//                                           "type 5", "key back", "network off", "clock +2", ...)
//   @launch / @kill / @relaunch             the app process started, killed (SIGKILL), or both
//   @kill-after STEP                        the step, then the app killed while what it sent is out (the
//                                           service holds it, and carries it out once the app is gone)
//   @kill-lost STEP                         the step, its action's requests lost on the way in (never
//                                           carried out), the app killed and started anew
//   @pay-as ACCOUNT                         the simulated payment app approves for that fixture account
//   @set KEY VALUE                          a sandbox setting (fault.slow-reply, fault.drop-reply, ...)
//   @release [API] [oldest]                 the sandbox carries out what it holds (of API; the oldest)
//   @time +SECONDS                          the phone's clock and the sandbox's move on together
//   @other-grabs                            another courier (10002) grabs the first open group
//   @grabs-elsewhere ACCOUNT [taken]        that courier grabs the first open group on another phone (and
//                                           takes its packages there): his order to take (or to return)
//   @own-account ACCOUNT bound|unbound      that courier's own payment account (his payment app's, not the
//                                           one he signs in with) bound, or unbound, as on another phone
//   @service-cancels                        the service cancels the courier's latest open order (push)
//   @new-order                              the service creates a new order near him (push)
//   @message                                the service posts him a message (push)
//   @penalty N                              the service fines him N points
//   @operator approve|refuse                the latest verification under review is decided
//   @type-code MOBILE                       the last SMS code sent to MOBILE is typed
//   @settle                                 network on, faults off, every held request released, the
//                                           clocks past every read; then the pages checked exactly
// After each line the tester waits (bounded) until the app is idle but for what the sandbox holds,
// then checks 1-5 against the sandbox's database and the app's screen.
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tools/roads/World.h"

namespace roads {

struct Failure {
  int check = 0;              // 1-5; 0: the tester's own (it could not read or act: never a pass)
  std::string what;           // the check's own words, the same on every road that shows the fault
  std::string detail;         // this road's particulars
  size_t line = 0;            // the road line after which it was seen (1-based)
};

struct Played {
  std::vector<std::string> road;     // the lines played (a made-up day: the lines it made up)
  std::optional<Failure> failure;
  size_t steps = 0, checks = 0;
  std::vector<std::string> transcript;  // per line: the line, its answer and the texts on the screen
  std::vector<std::string> known;       // the known failures seen on the way (DayOptions::known)
  // What the day played, by name (the actions the service carried out, the pages and sheets that came
  // up, the world's events that found something to act on): how often each.
  std::map<std::string, size_t> acts;
};

struct DayOptions {
  bool shots = false;          // a shot of the screen after each of the last lines (a failure's report)
  size_t shotsFrom = 0;        // from this line on (1-based)
  double idleSeconds = 30;     // how long the app may take to settle after a line (real time)
  std::vector<std::string> known;  // failures whose words hold one of these are noted, and the day goes on
};

// Plays `road` in a fresh world in `dir`.
Played playRoad(const Programs& programs, const fs::path& dir, const std::vector<std::string>& road,
                const RoadSettings& settings, const DayOptions& options = {});
// Makes up and plays the day of `seed` in a fresh world in `dir`.
Played playDay(const Programs& programs, const fs::path& dir, std::uint64_t seed, const DayOptions& options = {});

}  // namespace roads
