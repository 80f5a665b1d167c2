#pragma once
// The withdrawal page ("提现"): an amount under a strict keystroke rule, checked in integer cents
// against the withdrawable balance and the daily limit the wallet handed over, then sent once.
//
// Sent once: the first tap disables submit before anything else; nothing re-sends on its own; after
// an accepted withdrawal submit stays disabled until the page goes. Before sending, the page reads the
// server's facts (balance, newest withdrawal record); a reply that never came is an unknown outcome:
// the amount is locked and the facts are read again. A new withdrawal record of the amount means it
// went through (the page says so and closes); no new record and the balance not lowered means it did
// not, and only then may the courier submit again; anything else leaves the page locked, pointing him
// to the statement. The device's clock decides nothing. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "QZCProfile/Withdraw/Service/QZCWithdrawService.h"
#include "os/ui/Button.h"
#include "os/ui/Label.h"
#include "os/ui/TextField.h"
#include "os/foundation/NotificationCenter.h"
#include "ui/QZCInternalBaseNavigationViewController.h"

inline constexpr const char* kQZWithdrawPageName = "Page_QZDTakingSDK_WithDraw";

class QZCDrawMoneyViewController : public QZCInternalBaseNavigationViewController, public os::ui::TextFieldDelegate {
 public:
  // idle: the courier may type and submit; reading: the facts before the attempt are read; requesting:
  // the withdrawal is on its way; checking: its reply was lost and the facts are read again;
  // undecided: the facts do not tell, and nothing can be sent from this page; done: accepted.
  enum class State { idle, reading, requesting, checking, undecided, done };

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
  std::shared_ptr<QZCWithdrawService> withdrawService() const { return withdrawService_; }
  State state() const { return state_; }

  // "Mirello账号 " and the masked payment account.
  static std::string mirelleAccountDesensitization(const std::optional<std::string>& account);
  static std::string mobileDesensitization(const std::string& mobile);

 private:
  void loadCompenents();
  void finishAccepted();
  void send();
  void backToIdle();
  void checkUnknownOutcome();
  void updateSubmitEnabled();
  void moveSubmitButton(const os::Notification& note, double y);

  std::optional<std::string> totalDeposit_, withdrawLimit_;
  std::shared_ptr<os::ui::Label> mirelleAccountLabel_, withdrawDescriptionLabel_, withdrawLimitLabel_;
  std::shared_ptr<os::ui::View> withdrawView_;
  std::shared_ptr<os::ui::TextField> withdrawTextField_;
  std::shared_ptr<os::ui::Button> submitButton_;
  std::shared_ptr<QZCWithdrawService> withdrawService_;
  bool isHaveDian_ = false;
  bool isKeyboardShow_ = false;
  double submitButtonOffsetY_ = 0;
  State state_ = State::idle;
  QZCWithdrawFacts factsBefore_;  // the server's facts read just before the attempt
  std::int64_t attemptCents_ = 0;
  double recheckDelay_ = 0;       // seconds before the next reading of the facts after a failed one
};
