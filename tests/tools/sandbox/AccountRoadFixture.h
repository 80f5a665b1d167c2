#pragma once
// What the account centre's road tests share: nothing of one test left for the next (the keeper's
// actions and outcomes, a card left up), and a look at the change of mobile the keeper holds.
#include <optional>

#include "QZCProfile/Common/QZCAccountActionKinds.h"
#include "QZCUser/Keeper/QZCActionKeeper.h"
#include "tests/src/QZCUser/KeptActions.h"
#include "ui/QZShowWindow.h"

namespace accountroad {

// Nothing kept by the action keeper, in memory or in the defaults (its kinds register again when a page
// asks for them): no action or untold outcome one test left is read or said in the next. And no card
// left up: it keeps its window, and so the pages in it, alive, and a page left over from another test
// (shown, never told it went) would say this test's outcomes.
inline void resetBetweenTests() {
  QZShowWindow::reset();
  keepertest::forgetKeptActions();
}

// The signed-in courier's change of mobile the keeper holds (the number itself is kept only as a digest).
struct HeldMobileChange {
  std::optional<QZCKeptAction> mobile() const {
    QZCMobileChangeActionKind::ensureRegistered();
    auto held = QZCActionKeeper::shared().held(kQZCMobileChangeActionKind, "");
    if (held && held->inFlight) return std::nullopt;  // out now: not held yet
    return held;
  }
};

}  // namespace accountroad
