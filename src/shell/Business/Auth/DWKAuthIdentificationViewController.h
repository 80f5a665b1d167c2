#pragma once
// The last step of the shell's sign-in: where the courier stands in real-name verification, and the
// one next step that fits (start work: registration and the hand-over; verify by hand; or wait for the
// review). In mobile-verify mode (right after mobile binding) it first asks the server to identify the
// courier automatically. A registration refused for want of a bound mobile (his number went to another
// account) opens the mobile binding page; once bound, the registration goes again. Main thread only;
// answers are applied only while the page exists.
//
// A manual submission of the account held by the keeper (QZCActionKeeper, kind DWKManualVerificationKind:
// sent, its outcome not known yet) shows on the page for as long as it lasts: a line under the action
// button, and "确认中" on the actions that would open the form, which read the status instead. When it
// settles the page follows: under review, the review (nothing offers the form); not made, the courier is
// told once (by this page or the form, whichever he sees first).
#include <any>
#include <memory>
#include <optional>
#include <string>

#include "QZCUser/Keeper/QZCActionWatch.h"
#include "shell/Business/Auth/DWKManualVerificationKind.h"
#include "os/ui/Button.h"
#include "os/ui/Label.h"
#include "os/ui/ScrollView.h"
#include "shell/Business/Auth/DWKAuthService.h"
#include "shell/Business/Auth/DWKAuthenticateService.h"
#include "shell/Business/Auth/DWKAuthStatusView.h"
#include "shell/UI/Base/DWKViewController.h"

class DWKAuthIdentificationViewController : public DWKViewController {
 public:
  DWKAuthIdentificationViewController();

  void setName(std::optional<std::string> name) { name_ = std::move(name); }
  const std::optional<std::string>& name() const { return name_; }
  void setIsMobileVerify(bool verify) { isMobileVerify_ = verify; }
  bool isMobileVerify() const { return isMobileVerify_; }
  long long accountId() const { return accountId_; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void leftButtonClicked(os::ui::Control* sender) override;

  void loadDataSource();      // automatic identification
  void refreshStatusView();   // review status
  void initSDK();             // start work: registration, then the hand-over
  void manualAuthenticate();
  void wrongAuthenticate();
  void pushToAuthViewController();

  std::shared_ptr<DWKAuthStatusView> statusView() const { return statusView_; }
  std::shared_ptr<os::ui::ScrollView> statusScrollView() const { return statusScrollView_; }
  std::shared_ptr<os::ui::Button> actionButton() const { return actionButton_; }
  std::shared_ptr<os::ui::Button> errorBtn() const { return errorBtn_; }
  // The line shown while a manual submission of the account is held.
  std::shared_ptr<os::ui::Label> confirmingLabel() const { return confirmingLabel_; }
  // The company badge over the verified identity (a DWKAuthCompanyIconView), while one is shown.
  std::shared_ptr<os::ui::View> logoView() const { return logoView_; }
  const DWKAuthPostmanInfo& postmanInfo() const { return postmanInfo_; }
  // The review status last received (absent before the first answer).
  std::shared_ptr<DWKReviewModel> reviewModel() const { return reviewModel_; }
  std::shared_ptr<DWKAuthenticateService> authService() const { return authService_; }
  std::shared_ptr<DWKAuthService> xqAuthService() const { return xqAuthService_; }
  std::string className() const override { return "DWKAuthIdentificationViewController"; }

 private:
  enum class Action { none, start, manual, reauthenticate };
  void showSuccess();
  void showFailed();
  void showRefused(const std::optional<std::string>& remark);
  void showReviewing(const std::optional<std::string>& remark);
  void setAction(Action action, const std::string& title);
  // The hold of a submission in the page: the line, and "确认中" in place of the title of an action that
  // opens the form.
  void showHold();
  bool isSubmissionUnconfirmed() const;
  // The keeper's change of the kind, as the page's watch gives it.
  void submissionChanged(const QZCActionWatch::Change& change);

  std::optional<std::string> name_;
  bool isMobileVerify_ = false;
  long long accountId_ = 0;
  DWKAuthPostmanInfo postmanInfo_;
  Action action_ = Action::none;
  std::string actionTitle_;
  bool waitingForConfirmation_ = false;  // the courier waits for a read of his submission's outcome
  bool refreshing_ = false;              // the page's own status read is out (its loading HUD shown)
  std::shared_ptr<os::ui::ScrollView> statusScrollView_;
  std::shared_ptr<DWKAuthStatusView> statusView_;
  std::shared_ptr<os::ui::Button> actionButton_, errorBtn_;
  std::shared_ptr<os::ui::Label> confirmingLabel_;
  std::shared_ptr<os::ui::View> logoView_;
  std::shared_ptr<DWKReviewModel> reviewModel_;
  std::shared_ptr<DWKAuthenticateService> authService_;
  std::shared_ptr<DWKAuthService> xqAuthService_;
  // The submission as the page shows it; an outcome nobody told yet is said once the courier sees the
  // page and its own status read is back.
  QZCActionWatch watch_{{kDWKManualVerificationKind}};
};
