#pragma once
// The personal centre's automatic on-duty switch ("自动上班") as an action the keeper holds
// (QZCActionKeeper): kept for the signed-in courier before it is sent (so one pending switch per
// courier, whoever else uses the phone), subject "", what he asked as {"auto_online": true | false}.
//
// The kind knows the automatic switch the service holds for each courier, as last read or answered in
// this process (known()): its own reads, the centre's, the grab list's reads of the duty states and a
// switch's answer (noted before the keeper is told of the answer, so every page that follows the keeper
// shows it). The centre's switch shows it, or while the centre's own switch is out, what was asked. It
// lives in memory only: each courier's, never another's, read again at the next start.
//
// Its reader asks the service for the courier's duty states (QZCPersonelService's query): the state
// asked for settles it "done" (without words: the switch shows it); the other state shows it not made
// yet (a tap asking the same state sends it again; one asking the other only reads while it is held);
// the keeper ends it "not made" with kQZCAutoOnlineNotMadeMessage once its stamp window has passed. A
// read that cannot be sent fails for the network. Every read hands observers the state
// read as a bool. The service has no "already done" answer for the switch.
//
// An earlier build kept an unconfirmed switch itself: "AUTO_ONLINE_STATUS_ASKED" in the standard defaults
// ({"courier_id": "10001", "auto_online": true, "sent_at_ms": 1765800000123}, one for the phone) and
// "AUTO_ONLINE_STATUS_UNSETTLED" (a flag that the stored state might differ from the service's). The
// keeper adopts the first for its courier when it loads his record, and both keys go (the flag says
// nothing the keeper's reads do not).
//
// Main thread only; a read's completion runs on the main queue, in a later turn.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QZCUser/Keeper/QZCActionKeeper.h"
#include "QZCUser/Personel/QZCPersonelService.h"

inline constexpr const char* kQZCAutoOnlineActionKind = "autoOnline";
// Said once when a switch whose answer never came ended not made.
inline constexpr const char* kQZCAutoOnlineNotMadeMessage = "自动上班状态未切换，请重试";
// What the pages show while a switch is held: the switch row's second line, and what a toggle or a read
// after a lost answer says (QZCActionKind::holdWords).
inline constexpr const char* kQZCAutoOnlineHeldLine = "自动上班状态确认中";
inline constexpr const char* kQZCAutoOnlineHeldMessage = "自动上班状态确认中，请稍候";
// An earlier build's own records of an unconfirmed switch.
inline constexpr const char* kQZCAutoOnlineAskedKey = "AUTO_ONLINE_STATUS_ASKED";
inline constexpr const char* kQZCAutoOnlineUnsettledKey = "AUTO_ONLINE_STATUS_UNSETTLED";

class QZCAutoOnlineActionKind : public QZCActionKind {
 public:
  // Registers the kind once per process (later calls do nothing).
  static void ensureRegistered();
  static os::Value asked(bool autoOnline);
  // What a kept record asked (absent when it does not say).
  static std::optional<bool> askedAutoOnline(const QZCKeptAction& action);
  // The automatic switch the service holds for the signed-in courier, as last read or answered; none
  // before the first (nor without a courier).
  static std::optional<bool> known();
  // What a read or an answer showed the service holds for `owner` (the signed-in courier by default).
  static void noteKnown(bool autoOnline, const std::optional<std::string>& owner = std::nullopt);

  std::string name() const override { return kQZCAutoOnlineActionKind; }
  void read(const QZCKeptAction& action, std::function<void(QZCActionRead)> done) override;
  std::string notMadeMessage(const QZCKeptAction& action) const override;
  QZCHoldWords holdWords(const QZCKeptAction&) const override {
    return {"确认中", kQZCAutoOnlineHeldLine, kQZCAutoOnlineHeldMessage};
  }
  // The same switch again: one asking the same state.
  bool repeats(const QZCKeptAction& action, const os::Value& asked) const override;
  std::vector<QZCKeptAction> recordsToAdopt(const std::string& owner, const std::set<std::string>& held) override;
  void adopted(const std::string& owner) override;
  // The earlier build's record as the keeper keeps it for `owner`; absent when it does not read or is
  // another courier's.
  static std::optional<QZCKeptAction> earlierRecord(std::string_view text, const std::string& owner);

 private:
  std::shared_ptr<QZCPersonelService> service_ = std::make_shared<QZCPersonelService>();
  std::map<std::string, bool> known_;  // by courier
};

// Registers the kinds of the courier's own settings (the automatic on-duty switch) once per process.
void QZCPersonelRegisterActionKinds();
