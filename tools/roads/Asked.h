#pragma once
// Check 1 for the actions a courier asks for with one tap each (docs/roads.md): the duty switch (the
// state he tapped), the bind, the unbind and the change of mobile. The service carries each out at most
// as often as its courier asked for it, and only as he asked: one carried out in a courier's name that
// he never asked for (the other courier's, sent in his session after a sign-in) or beyond his taps (sent
// twice) is a fault.
// Threads: one thread (the tester's).
#include <optional>
#include <string>
#include <vector>

namespace roads {

// A tap that asked for an action: whose (his user id), and what it asked ("1"/"0" for the duty; empty:
// the action has no value to tell apart).
struct Asked {
  std::string user, value;
};

// An action the service carried out (verdict ok): in whose name, with what value, as `carried_out` holds it.
struct CarriedAction {
  std::string user, value;
};

struct Beyond {
  std::string what;    // the same words on every road that shows the fault
  std::string detail;  // this road's particulars
};

// The first action carried out beyond what was asked (`kind`: its name in the words, "a duty switch"),
// taken in the service's order; none when each was asked by its own courier, one tap each.
std::optional<Beyond> carriedBeyondAsked(const std::string& kind, const std::vector<Asked>& asked,
                                         const std::vector<CarriedAction>& carried);

// What the service holds for him now (his mobile) is his from the start or one he asked for (a number he
// typed); else another's (the other courier's new number bound in his name).
std::optional<Beyond> heldNeverAsked(const std::string& what, const std::string& user, const std::string& held,
                                     const std::string& first, const std::vector<Asked>& asked);

}  // namespace roads
