/*
 * Compares what was done in a courier's name with what the couriers asked for, and words the first
 * mismatch. carriedBeyondAsked pairs carried-out actions with taps, then explains the first one
 * left over as another courier's or as one too many. heldNeverAsked tests a single held value
 * against his first one and his requests. Both return nothing when all is accounted for.
 */
#include "tools/roads/Asked.h"

namespace roads {

std::optional<Beyond> carriedBeyondAsked(const std::string& kind, const std::vector<Asked>& asked,
                                         const std::vector<CarriedAction>& carried) {
  // An empty value in the tap fits whatever was carried out; otherwise the two must be equal.
  auto fits = [](const Asked& a, const CarriedAction& c) { return a.value.empty() || a.value == c.value; };
  // Each carried out by a tap of his own first (in the service's order); what is left is beyond his.
  std::vector<bool> used(asked.size(), false);
  std::vector<const CarriedAction*> beyond;
  for (const auto& c : carried) {
    bool matched = false;
    for (size_t i = 0; i < asked.size() && !matched; ++i) {
      // A tap pays for one action only: with two taps for "1" and three carried out, the third
      // finds both used and is left over.
      if (!used[i] && asked[i].user == c.user && fits(asked[i], c)) used[i] = matched = true;
    }
    if (!matched) beyond.push_back(&c);
  }
  if (beyond.empty()) return std::nullopt;
  const CarriedAction& c = *beyond.front();
  std::string value = c.value.empty() ? "" : " (" + c.value + ")";
  // Another courier's tap that nothing carried out for him asked for the same: his, carried out in this
  // one's name.
  for (size_t i = 0; i < asked.size(); ++i) {
    // Only a tap still unused counts here, since a used one already explains an action of its own
    // courier's.
    if (used[i] || asked[i].user == c.user || !fits(asked[i], c)) continue;
    return Beyond{kind + " carried out for a courier who never asked for it (another courier's)",
                  "carried out for " + c.user + value + ", asked by " + asked[i].user};
  }
  int taps = 0, done = 0;
  for (const auto& a : asked) taps += a.user == c.user && fits(a, c);
  for (const auto& d : carried) done += d.user == c.user && d.value == c.value;
  return Beyond{kind + " carried out more often than its courier asked for it",
                c.user + value + ": asked " + std::to_string(taps) + " times, carried out " + std::to_string(done)};
}

std::optional<Beyond> heldNeverAsked(const std::string& what, const std::string& user, const std::string& held,
                                     const std::string& first, const std::vector<Asked>& asked) {
  if (held == first) return std::nullopt;
  std::string others;
  for (const auto& a : asked) {
    if (a.value != held) continue;
    // One request of his own for this value settles it, even when others asked for it too.
    if (a.user == user) return std::nullopt;
    others += (others.empty() ? "" : ", ") + a.user;
  }
  return Beyond{what + " that he never asked for", user + " holds " + (held.empty() ? "none" : held) + " (his first: " +
                                                       (first.empty() ? "none" : first) + ")" +
                                                       (others.empty() ? "" : "; asked for by " + others)};
}

}  // namespace roads
