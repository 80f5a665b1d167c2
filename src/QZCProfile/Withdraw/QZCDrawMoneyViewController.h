#pragma once
// The withdrawal page ("提现"): an amount under a strict keystroke rule, checked in integer cents
// against the withdrawable balance and the daily limit the wallet handed over, then sent once.
//
// Sent once: the first tap disables submit before anything else; nothing re-sends on its own; after
// an accepted withdrawal submit stays disabled until the page goes. Before sending, the page reads the
// server's facts (balance, newest withdrawal record). A withdrawal whose reply never came is the
// courier's held withdrawal (QZCUnconfirmedWithdrawal, read by the action keeper by itself), kept across
// pages and a relaunch: this
// page, and every withdrawal page opened while it is unconfirmed, shows it as being confirmed, locks
// the amount and sends nothing new until the server's state has settled it: it went through (the page
// says so and closes), or it did not and can no longer be carried out (only then may the courier submit
// again). The device's clock decides nothing.
//
// An answer may come while another page covers this one (a late grab's pick-up page, say). How a
// withdrawal went, answered in time or settled after its answer was lost, is the keeper's untold outcome
// for the courier, which the page's QZCActionWatch takes and says once the page is seen, each in turn,
// and only then does a success close the page; closing never takes the page on top with it. Taken out
// of the stack before he has seen it, the page leaves the outcome with the keeper, and the wallet says
// it once seen. The hold shows in the kind's words ("提现 5.00 元结果确认中"), and so does a held bind or
// unbind of the account the money goes to; once a bind or an unbind settles, the binding is read again,
// and with none bound the line says "未绑定" and "提现" is not offered. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "QZCProfile/Common/QZCAccountActionKinds.h"
#include "QZCProfile/Withdraw/Service/QZCUnconfirmedWithdrawal.h"
#include "QZCProfile/Withdraw/Service/QZCWithdrawService.h"
#include "QZCUser/Keeper/QZCActionWatch.h"
#include "os/ui/Button.h"
#include "os/ui/Label.h"
#include "os/ui/TextField.h"
#include "os/foundation/NotificationCenter.h"
#include "ui/QZCInternalBaseNavigationViewController.h"

inline constexpr const char* kQZWithdrawPageName = "Page_QZDTakingSDK_WithDraw";
// After "Mirello账号 " once a read of the binding shows no account bound (an unbinding settled while the
// page is open): "提现" is no longer offered.
inline constexpr const char* kQZCDrawMoneyUnboundText = "未绑定";

class QZCDrawMoneyViewController : public QZCInternalBaseNavigationViewController, public os::ui::TextFieldDelegate {
 public:
  // idle: the courier may type and submit; reading: the facts before the attempt are read; requesting:
  // the withdrawal is on its way; checking: the courier's withdrawal is unconfirmed (its reply was lost,
  // here or on an earlier page) and nothing can be sent until it is settled; done: it went through.
  enum class State { idle, reading, requesting, checking, done };

  QZCDrawMoneyViewController();
  ~QZCDrawMoneyViewController() override;

  const std::optional<std::string>& totalDeposit() const { return totalDeposit_; }
  void setTotalDeposit(std::optional<std::string> v) { totalDeposit_ = std::move(v); }
  const std::optional<std::string>& withdrawLimit() const { return withdrawLimit_; }
  void setWithdrawLimit(std::optional<std::string> v) { withdrawLimit_ = std::move(v); }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillLayoutSubviews() override;
  void back() override;

  bool textFieldShouldChangeCharactersInRange(os::ui::TextField& f, os::ui::TextRange range,
                                              const std::string& replacement) override;
  void textFieldDidBeginEditing(os::ui::TextField& f) override;
  void withdrawTextFieldTextChanged();
  void submitButtonClick();
  // The submit button rides on the keyboard while it is up, and returns above the bottom edge.
  void keyboardWillShow(const os::Notification& note);
  void keyboardWillHide(const os::Notification& note);
  bool isKeyboardShow() const { return isKeyboardShow_; }
  double submitButtonOffsetY() const { return submitButtonOffsetY_; }

  std::shared_ptr<os::ui::Label> mirelleAccountLabel() const { return mirelleAccountLabel_; }
  std::shared_ptr<os::ui::TextField> withdrawTextField() const { return withdrawTextField_; }
  std::shared_ptr<os::ui::Label> withdrawLimitLabel() const { return withdrawLimitLabel_; }
  std::shared_ptr<os::ui::Button> submitButton() const { return submitButton_; }
  // "提现 N 元结果确认中…" while the courier's withdrawal is unconfirmed; hidden otherwise.
  std::shared_ptr<os::ui::Label> unconfirmedLabel() const { return unconfirmedLabel_; }
  std::shared_ptr<QZCWithdrawService> withdrawService() const { return withdrawService_; }
  State state() const { return state_; }

  // "Mirello账号 " and the masked payment account.
  static std::string mirelleAccountDesensitization(const std::optional<std::string>& account);
  static std::string mobileDesensitization(const std::string& mobile);

 private:
  void loadCompenents();
  void finishAccepted();
  // What the page says (a success, which closes the page once said, or an error HUD).
  struct Word {
    bool wentThrough = false;
    std::string text;
  };
  // Says the page's own word (a check before sending) once the courier sees it.
  void tell(Word word);
  void say(const Word& word);
  void send(const QZCWithdrawFacts& before);
  void backToIdle();
  void showUnconfirmed();
  // The keeper's word on the courier's withdrawal: another page's out or held locks this one; the held
  // one settled frees it (or the page is done); the balance as read.
  void withdrawalChanged(const QZCActionWatch::Change& change);
  // "Mirello账号" and the account the withdrawal goes to, or "确认中" while a bind or an unbind of it
  // is being confirmed (it follows the keeper).
  void updateAccountLine();
  // Reads the bind status again (a bind or an unbind settled) and follows it: the account line, and
  // "提现" offered only while an account is bound.
  void readBinding();
  void applyBindStatus(const os::Value& status);
  bool unbound_ = false;  // a read since the page opened shows no account bound
  QZCActionWatch withdrawalWatch_{{kQZCWithdrawalKind}};
  QZCActionWatch accountWatch_{{kQZCMirelleBindActionKind, kQZCMirelleUnbindActionKind}};
  void updateSubmitEnabled();
  void moveSubmitButton(const os::Notification& note, double y);

  std::optional<std::string> totalDeposit_, withdrawLimit_;
  std::shared_ptr<os::ui::Label> mirelleAccountLabel_, withdrawDescriptionLabel_, withdrawLimitLabel_, unconfirmedLabel_;
  std::shared_ptr<os::ui::View> withdrawView_;
  std::shared_ptr<os::ui::TextField> withdrawTextField_;
  std::shared_ptr<os::ui::Button> submitButton_;
  std::shared_ptr<QZCWithdrawService> withdrawService_;
  bool isHaveDian_ = false;
  bool isKeyboardShow_ = false;
  double submitButtonOffsetY_ = 0;
  State state_ = State::idle;
  std::int64_t attemptCents_ = 0;
};
