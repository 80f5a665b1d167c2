#pragma once
// The second step of the shell's sign-in: a courier whose account has no work mobile picks his courier
// company, types his mobile, receives an SMS code and confirms it; the server binds the mobile to the
// account. A mobile bound to another account is taken over only when the courier agrees and the server
// releases it. Then the identification page follows in its mobile-verify mode.
//
// The same page serves a courier further on the road whom the server refuses for want of a bound mobile
// (his number taken over by another account): a verification submission or a registration answered
// "2006", and the module's changed-device check (through the module's entry service, whose handler the
// shell sets at launch). Opened for that (openForNoMobileBound), it binds the same way; once bound, the
// binding page leaves and the page that was refused takes its road up again. Only the binding page
// leaves, also when its answer comes late: a page opened over it meanwhile stays where it is.
// Main thread only; answers and the resend countdown hold the page weakly and stop when it goes.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Error.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/Button.h"
#include "os/ui/PickerView.h"
#include "os/ui/TextField.h"
#include "shell/Business/Auth/DWKAuthHeadView.h"
#include "shell/Business/Auth/DWKAuthService.h"
#include "shell/UI/Base/DWKViewController.h"

inline constexpr long kDWKBindCompanyFieldTag = 10003;
inline constexpr long kDWKBindMobileFieldTag = 10000;
inline constexpr long kDWKBindCodeFieldTag = 10002;
inline constexpr long kDWKBindSendButtonTag = 10001;
// The server's answer that the account has no work mobile bound ("请先绑定手机号").
inline constexpr long long kDWKNoMobileBoundCode = 2006;

class DWKBindMobileViewController : public DWKViewController,
                                    public os::ui::TextFieldDelegate,
                                    public os::ui::PickerViewDataSource,
                                    public os::ui::PickerViewDelegate {
 public:
  DWKBindMobileViewController();
  ~DWKBindMobileViewController() override;

  void setName(std::optional<std::string> name) { name_ = std::move(name); }
  const std::optional<std::string>& name() const { return name_; }
  void setAccountId(long long id) { accountId_ = id; }
  long long accountId() const { return accountId_; }
  // Runs once the mobile is bound, instead of the identification page opening.
  void setBoundBlock(std::function<void()> block) { boundBlock_ = std::move(block); }
  bool hasBoundBlock() const { return static_cast<bool>(boundBlock_); }

  // Whether the error is the server's answer that the account has no work mobile bound.
  static bool isNoMobileBoundError(const os::ErrorRef& error);
  // When `error` says that the signed-in account has no work mobile bound, pushes a binding page over
  // `page` (showing `name`) and returns true; once the mobile is bound, the binding page leaves (popped when
  // it is on top, else taken from beneath the page over it) and `resume` runs while `page` lives. Any
  // other error: nothing happens, false.
  static bool openForNoMobileBound(const std::shared_ptr<os::ui::ViewController>& page, const os::ErrorRef& error,
                                   const std::optional<std::string>& name, std::function<void()> resume);

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  // A touch ending on the page outside the fields closes the keyboard (the number pad has no return
  // key) or the company picker: the one first responder among the mobile, code and company fields
  // resigns.
  void touchesEnded(const os::ui::TouchSet& touches) override;

  void loadDataSource();
  void showPickerView();
  void toolBarCanelClick();
  void finishBtnClick();
  void sendSMSCode();
  void authIdentifier();
  void resetResendSMSCodeTimer();

  std::shared_ptr<os::ui::TextField> field(long tag) const;
  std::shared_ptr<os::ui::Button> sendButton() const;
  std::shared_ptr<os::ui::Button> authButton() const { return authButton_; }
  std::shared_ptr<os::ui::PickerView> cpChoosePickerView() const { return cpChoosePickerView_; }
  const std::vector<std::shared_ptr<DWKSupportCPModel>>& cpListDataSource() const { return cpListDataSource_; }
  unsigned secondsLeft() const { return secondsLeft_; }
  bool timerRunning() const { return timer_ != nullptr; }
  std::string className() const override { return "DWKBindMobileViewController"; }

  // TextFieldDelegate
  bool textFieldShouldChangeCharactersInRange(os::ui::TextField& f, os::ui::TextRange range,
                                              const std::string& replacement) override;
  void textFieldDidBeginEditing(os::ui::TextField& f) override;
  // Picker
  long numberOfComponentsInPickerView(os::ui::PickerView&) override { return 1; }
  long pickerViewNumberOfRowsInComponent(os::ui::PickerView&, long) override {
    return static_cast<long>(cpListDataSource_.size());
  }
  std::optional<std::string> pickerViewTitleForRow(os::ui::PickerView& p, long row, long component) override;

 private:
  void buildScreen();
  void updateAuthButton();
  void onTimer();
  void stopTimer();
  void mobileBound();
  void openIdentification();
  void keyboardWillShow(const os::Notification& note);
  void keyboardWillHide(const os::Notification& note);
  static os::ui::AnimationOptions keyboardAnimationOptions(const os::Notification& note);
  std::weak_ptr<DWKBindMobileViewController> weakSelf();

  std::optional<std::string> name_;
  long long accountId_ = 0;
  std::function<void()> boundBlock_;
  std::vector<std::shared_ptr<DWKSupportCPModel>> cpListDataSource_;
  std::optional<size_t> confirmedCompany_;  // the row last confirmed with "确定": the one shown
  std::shared_ptr<DWKAuthHeadView> headView_;
  std::shared_ptr<os::ui::View> contactView_, contentView_;
  std::shared_ptr<os::ui::Button> authButton_;
  std::shared_ptr<os::ui::PickerView> cpChoosePickerView_;
  std::shared_ptr<DWKAuthService> xqAuthService_;
  os::TimerRef timer_;
  unsigned secondsLeft_ = 0;
  std::vector<std::shared_ptr<os::ObserverToken>> observers_;
};
