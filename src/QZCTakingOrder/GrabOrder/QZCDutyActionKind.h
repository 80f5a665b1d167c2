#pragma once
// The grab list's duty switch ("下班" / "上班") as an action the keeper holds (QZCActionKeeper): kept
// for the signed-in courier before it is sent, subject "" (he has one duty state), what he asked for
// as {"online": true | false}.
//
// Its reader asks the service for the action's courier's duty state (QZCGrabOrderService's duty query):
// the state asked for settles it "done" (without words: the list shows the state); the other state shows
// it not made yet (the same switch again asks the same state, so a tap may send it again: repeats() is a
// switch asking the same state; one asking the other state only reads while this one is held, as it
// could be overtaken by this one carried out late); the keeper ends it "not made" with
// kQZCDutyNotMadeMessage once its stamp window has passed, and the list follows the state read. A read
// the service refuses, one without an answer, or one that cannot be sent, fails as the keeper's header
// says. Every read hands observers a QZCDutyState. The service has no "already done" answer for a switch.
//
// An earlier build kept an unconfirmed switch itself, under "QZCUnconfirmedDuty.<courier id>" in the
// standard defaults ({"courier_id": "10001", "online": false, "sent_at_ms": 1765800000123}): the keeper
// adopts it for its courier when it loads his record, and the key goes.
//
// Main thread only; a read's completion runs on the main queue, in a later turn.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QZCTakingOrder/GrabOrder/QZCGrabOrderService.h"
#include "QZCUser/Keeper/QZCActionKeeper.h"

inline constexpr const char* kQZCDutyActionKind = "duty";
// Said once when a switch whose answer never came ended not made.
inline constexpr const char* kQZCDutyNotMadeMessage = "上下班状态未切换，请重试";
// What the pages show while a switch is held: a line, and what a tap or a read after a lost answer says
// (QZCActionKind::holdWords; the duty button reads the words' title, "确认中").
inline constexpr const char* kQZCDutyHeldLine = "上下班状态确认中";
inline constexpr const char* kQZCDutyHeldMessage = "上下班状态确认中，请稍候";
// The key prefix of an earlier build's own record of an unconfirmed switch.
inline constexpr const char* kQZCUnconfirmedDutyKeyPrefix = "QZCUnconfirmedDuty.";

// The duty states the service holds, as a read found them.
struct QZCDutyState {
  bool online = false;
  bool autoOnline = false;
};

class QZCDutyActionKind : public QZCActionKind {
 public:
  // Registers the kind once per process (later calls do nothing).
  static void ensureRegistered();
  // What a switch to `online` asks, as kept; and what a kept record asked (absent when it does not say).
  static os::Value asked(bool online);
  static std::optional<bool> askedOnline(const QZCKeptAction& action);

  std::string name() const override { return kQZCDutyActionKind; }
  void read(const QZCKeptAction& action, std::function<void(QZCActionRead)> done) override;
  std::string notMadeMessage(const QZCKeptAction& action) const override;
  QZCHoldWords holdWords(const QZCKeptAction&) const override { return {"确认中", kQZCDutyHeldLine, kQZCDutyHeldMessage}; }
  // The same switch again: one asking the same state.
  bool repeats(const QZCKeptAction& action, const os::Value& asked) const override;
  std::vector<QZCKeptAction> recordsToAdopt(const std::string& owner, const std::set<std::string>& held) override;
  void adopted(const std::string& owner) override;
  // The earlier build's record of `owner` as the keeper keeps it; absent when it does not read or names
  // another courier.
  static std::optional<QZCKeptAction> earlierRecord(std::string_view text, const std::string& owner);

 private:
  std::shared_ptr<QZCGrabOrderService> service_ = std::make_shared<QZCGrabOrderService>();
};
