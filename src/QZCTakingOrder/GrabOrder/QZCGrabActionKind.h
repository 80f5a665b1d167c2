#pragma once
// A grab of a task group as an action the keeper holds (QZCActionKeeper): kept for the signed-in
// courier before it is sent, subject the group id, what it asked as {"order_ids": ["9000001", ...],
// "tasks": 1} (the group's order ids as decimal texts and its number of tasks: what the grab list
// needs to open the pick-up page of a one-order group).
//
// Its reader reads the list of open groups, then the courier's own orders (the latest ones, one page of
// the most a page holds): the group's order among his orders settles it "done" ("抢单成功"; the pages
// listing his orders read them again, as after every settling: QZCActionWatch); a group not among them that was no longer open before his orders
// were read went to someone else, or was cancelled: settled "taken" (kQZCGrabTakenMessage); a group
// still open shows it not made yet (a tap may grab again: should the first be carried out after all, the
// service answers the repeat "taken" and his orders settle it); the keeper ends it "not made" with
// kQZCGrabNotMadeMessage once its stamp window has passed. The list unreadable, and the group not among
// his orders: unknown. His orders unreadable, or a read that cannot be sent: the read fails.
// The service's "taken" answer (2001) is its "already done": the group may be his, grabbed from his
// other phone, so it is held and read as above, and "taken" then tells the service's own words.
// Every read hands observers a QZCGrabStateRead with the list read (none when it failed).
//
// An earlier build kept unconfirmed grabs itself, under "QZCUnconfirmedGrabs.<courier id>" in the
// standard defaults ({"courier_id": "10001", "grabs": [{"group_id": "TG1", "order_ids": ["9000001"],
// "tasks": 1, "sent_at_ms": 1765800000123}]}): the keeper adopts each grab that reads for its courier
// when it loads his record, and the key goes.
//
// Main thread only; a read's completion runs on the main queue, in a later turn.
#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QZCTakingOrder/MyOrder/QZCMyOrderService.h"
#include "QZCUser/Keeper/QZCActionKeeper.h"

class QZCGrabOrderViewModel;

inline constexpr const char* kQZCGrabActionKind = "grab";
// The outcome of a grab that went to someone else (or whose group was cancelled).
inline constexpr const char* kQZCGrabTakenOutcome = "taken";
// The service's answer that someone has the group.
inline constexpr const char* kQZCGrabTakenCode = "2001";
// Texts of a grab whose outcome a read told: made, taken, or not made within the stamp window.
inline constexpr const char* kQZCGrabMadeMessage = "抢单成功";
inline constexpr const char* kQZCGrabTakenMessage = "抢单未成功，订单已被抢走或已取消";
inline constexpr const char* kQZCGrabNotMadeMessage = "抢单未成功，请重试";
// What the pages show while a grab is held: its row's line, and what a tap or a read after a lost
// answer says (QZCActionKind::holdWords).
inline constexpr const char* kQZCGrabHeldLine = "抢单结果确认中";
inline constexpr const char* kQZCGrabHeldMessage = "网络异常，抢单结果确认中";
// The key prefix of an earlier build's own record of unconfirmed grabs.
inline constexpr const char* kQZCUnconfirmedGrabsKeyPrefix = "QZCUnconfirmedGrabs.";

// What a grab asked, as kept (read with care: the defaults file is outside input).
struct QZCGrabAsked {
  std::vector<std::string> orderIds;  // decimal texts; a task without an id is left out
  std::size_t tasks = 0;

  os::Value value() const;
  // Unreadable parts are left out: ids that are not short texts, a count that is not a small number.
  static QZCGrabAsked from(const os::Value& asked);
};

// What a read found, for observers.
struct QZCGrabStateRead {
  std::shared_ptr<QZCGrabOrderViewModel> list;  // the open groups read; none when that read failed
};

class QZCGrabActionKind : public QZCActionKind {
 public:
  // Beyond these a kept record's ids count as unreadable.
  static constexpr std::size_t kMostTasks = 1000;
  static constexpr std::size_t kLongestId = 256;

  // Registers the kind once per process (later calls do nothing).
  static void ensureRegistered();

  QZCGrabActionKind();
  std::string name() const override { return kQZCGrabActionKind; }
  void read(const QZCKeptAction& action, std::function<void(QZCActionRead)> done) override;
  std::string notMadeMessage(const QZCKeptAction& action) const override;
  QZCHoldWords holdWords(const QZCKeptAction&) const override { return {"确认中", kQZCGrabHeldLine, kQZCGrabHeldMessage}; }
  // 2001: the group is someone's, maybe his own. Its words are kept for the read that settles it.
  bool isAlreadyDone(const QZCKeptAction& action, const os::ErrorRef& error) const override;
  std::vector<QZCKeptAction> recordsToAdopt(const std::string& owner, const std::set<std::string>& held) override;
  void adopted(const std::string& owner) override;
  // The grabs of the earlier build's record of `owner` that read (at most kMostTasks), as the keeper keeps
  // them; none when the record does not read or names another courier.
  static std::vector<QZCKeptAction> earlierRecord(std::string_view text, const std::string& owner);

 private:
  using TakenAnswers = std::map<std::pair<std::string, std::string>, std::string>;
  // Each read holds what it uses until it is answered, so a kind dropped meanwhile (a test's reset)
  // leaves nothing dangling.
  std::shared_ptr<QZCGrabOrderViewModel> listReader_;
  std::shared_ptr<QZCMyOrderService> myOrders_ = std::make_shared<QZCMyOrderService>();
  // The service's words of a "taken" answer, by owner and group, until a read settles the grab.
  std::shared_ptr<TakenAnswers> takenAnswers_ = std::make_shared<TakenAnswers>();

  static void judge(const QZCKeptAction& action, std::shared_ptr<QZCGrabOrderViewModel> list,
                    std::shared_ptr<QZCMyOrderService> orders, std::shared_ptr<TakenAnswers> taken,
                    std::function<void(QZCActionRead)> done);
};

// Registers the kinds of the grab list (the duty switch and the grab) once per process.
void QZCGrabOrderRegisterActionKinds();
