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
// still open tells nothing while the grab may still be carried out (the keeper ends it "not made" with
// kQZCGrabNotMadeMessage once its stamp window has passed). His orders unreadable: the read fails.
// The service's "taken" answer (2001) is its "already done": the group may be his, grabbed from his
// other phone, so it is held and read as above, and "taken" then tells the service's own words.
// Every read hands observers a QZCGrabStateRead with the list read (none when it failed).
//
// Main thread only; a read's completion runs on the main queue, in a later turn.
#include <cstddef>
#include <map>
#include <memory>
#include <string>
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
