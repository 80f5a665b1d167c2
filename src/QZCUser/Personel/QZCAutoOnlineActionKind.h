#pragma once
// The personal centre's automatic on-duty switch ("自动上班") as an action the keeper holds
// (QZCActionKeeper): kept for the signed-in courier before it is sent (so one pending switch per
// courier, whoever else uses the phone), subject "", what he asked as {"auto_online": true | false}.
//
// Its reader asks the service for the courier's duty states (QZCPersonelService's query) and stores the
// automatic switch the service holds in the standard defaults under kQZCAutoOnlineStatusDefaultsKey,
// which the centre's switch shows (and the grab list stores at its own reads of the duty state):
// the state asked for settles it "done" (without words: the switch shows it); the other state shows it
// not made yet (a tap asking the same state sends it again; one asking the other only reads while it is
// held); the keeper ends it "not made" with kQZCAutoOnlineNotMadeMessage once its stamp window has
// passed. A read that cannot be sent fails for the network. Every read hands observers the state
// read as a bool. The service has no "already done" answer for the switch.
//
// An earlier build kept an unconfirmed switch itself: "AUTO_ONLINE_STATUS_ASKED" in the standard defaults
// ({"courier_id": "10001", "auto_online": true, "sent_at_ms": 1765800000123}, one for the phone) and
// "AUTO_ONLINE_STATUS_UNSETTLED" (a flag that the stored state might differ from the service's). The
// keeper adopts the first for its courier when it loads his record, and both keys go (the flag says
// nothing the keeper's reads do not).
//
// Main thread only; a read's completion runs on the main queue, in a later turn.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QZCUser/Keeper/QZCActionKeeper.h"
#include "QZCUser/Personel/QZCPersonelService.h"

inline constexpr const char* kQZCAutoOnlineActionKind = "autoOnline";
// Where the automatic switch the service holds is stored for the centre's switch.
inline constexpr const char* kQZCAutoOnlineStatusDefaultsKey = "AUTO_ONLINE_STATUS_KEY";
// Said once when a switch whose answer never came ended not made.
inline constexpr const char* kQZCAutoOnlineNotMadeMessage = "自动上班状态未切换，请重试";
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

  std::string name() const override { return kQZCAutoOnlineActionKind; }
  void read(const QZCKeptAction& action, std::function<void(QZCActionRead)> done) override;
  std::string notMadeMessage(const QZCKeptAction& action) const override;
  // The same switch again: one asking the same state.
  bool repeats(const QZCKeptAction& action, const os::Value& asked) const override;
  std::vector<QZCKeptAction> recordsToAdopt(const std::string& owner, const std::set<std::string>& held) override;
  void adopted(const std::string& owner) override;
  // The earlier build's record as the keeper keeps it for `owner`; absent when it does not read or is
  // another courier's.
  static std::optional<QZCKeptAction> earlierRecord(std::string_view text, const std::string& owner);

 private:
  std::shared_ptr<QZCPersonelService> service_ = std::make_shared<QZCPersonelService>();
};

// Registers the kinds of the courier's own settings (the automatic on-duty switch) once per process.
void QZCPersonelRegisterActionKinds();
