#pragma once
// The wallet page ("我的钱包"): the wallet header over the funds statement, loaded ten records a page
// under two cursors. The header's action binds the payment account first (bind state) or opens the
// withdrawal page; a withdrawal, a pull and the return from the withdrawal page reload the page.
//
// Loads: each load has a generation; a reload supersedes a load in flight, whose reply is then
// dropped; a page whose cursors did not move ends the paging. Main thread only; replies hold the page
// weakly and arrive on the main queue.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QZCProfile/Wallet/QZMyWalletHeaderView.h"
#include "QZCProfile/Wallet/Service/QZMyWalletService.h"
#include "base/QZCConfirmRetry.h"
#include "os/foundation/NotificationCenter.h"
#include "os/ui/TableView.h"
#include "ui/QZCInternalBaseNavigationViewController.h"
#include "ui/QZLoadMoreController.h"
#include "ui/QZPopVerifyMobileView.h"

inline constexpr const char* kQZWalletPageName = "Page_QZDTakingSDK_Wallet";

class QZMyWalletNewViewController : public QZCInternalBaseNavigationViewController,
                                    public QZMyWalletHeaderViewDelegate,
                                    public os::ui::TableViewDataSource,
                                    public os::ui::TableViewDelegate,
                                    public QZLoadMoreDelegate {
 public:
  static constexpr long long kPageSize = 10;
  ~QZMyWalletNewViewController() override;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  std::shared_ptr<QZMyWalletHeaderView> walletHeaderView();
  std::shared_ptr<os::ui::TableView> myWalletTableView();
  const std::vector<std::shared_ptr<QZIncome>>& dataSource() const { return dataSource_; }
  std::shared_ptr<QZAccoutIncome> accountIncome() const { return accountIncome_; }
  std::shared_ptr<QZLoadMoreController> loadMoreController();
  bool accountListLoading() const { return accountListLoading_; }
  bool accountListHasMore() const { return accountListHasMore_; }
  unsigned long headerType() const { return headerType_; }

  void getCurrentAcountMirelleStatus();
  // Loads the page after the cursors; with `reload` it supersedes any load in flight and configures the
  // header from the reply.
  void tidyDataSourceAndNeedShowLoaing(bool showLoading, bool reload = false);
  void loadMoreDataSource();
  // Empties the list and loads from cursors 0 and 0, configuring the header (after a withdrawal, on a
  // pull, on the return from the withdrawal page).
  void reloadFromStart();
  void gotoCommonQuestion();
  void withDrawSucceed(const os::Notification& notification);
  // The courier's unconfirmed withdrawal appeared or was settled: the header shows it; once settled the
  // page says the outcome in the notification's words (a success or an error HUD, as the withdrawal
  // page does), and reads its figures again. It says it at once when it is on screen; under another
  // page (its help, say) it keeps the words and says them once when it is shown again; under the
  // withdrawal page it says nothing, that page says it itself.
  void unconfirmedWithdrawalChanged(const os::Notification& notification);
  // A withdrawal page of its stack went before the courier saw how his withdrawal went: the wallet says
  // it, now or once it is shown again.
  void withdrawalOutcomeUntold(const os::Notification& notification);
  // The outcome kept to be said when the page is shown again (its state and words); none once said.
  std::optional<std::pair<std::string, std::string>> untoldOutcome() const { return untoldOutcome_; }
  // The SMS-code popup follows the keyboard: 20 points above it when both fit, touching it otherwise;
  // its upper edge at half the screen's height once the keyboard goes.
  void keyboardWillShow(const os::Notification& note);
  void keyboardWillHide(const os::Notification& note);

  void myWalletHeaderViewDidTapActionView(QZMyWalletHeaderView& header, os::ui::Button& button) override;
  void myWalletHeaderViewDidTapSentFeeButton(QZMyWalletHeaderView& header, os::ui::Button& button) override;
  void myWalletHeaderViewDidTapRewardButton(QZMyWalletHeaderView& header, os::ui::Button& button) override;

  long tableViewNumberOfRowsInSection(os::ui::TableView& t, long section) override;
  os::ui::TableViewCellRef tableViewCellForRowAtIndexPath(os::ui::TableView& t, const os::ui::IndexPath& indexPath) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(os::ui::TableView& t, const os::ui::IndexPath& indexPath) override;
  void scrollViewDidScroll(os::ui::ScrollView& s) override;
  void loadMoreControllerWillBeginLoading(QZLoadMoreController& controller) override;

  // The binding: SMS code to his mobile, its check, the server's sign, the payment app's
  // authorisation, then the auth code to the server, which binds the account behind it.
  //
  // The code card shows once the service has taken the send (or may have: its answer never came); a
  // send it refused, or that never left the phone, says why and starts no countdown. A binding whose
  // answer never came (it may have been made, or be made later) is confirmed from the bind status:
  // read at once and again after a growing wait until it shows the account bound (then the withdraw
  // header, the account name in the profile, and "绑定成功") or the request is older than the gateway
  // accepts; meanwhile a tap on the header starts no new round. The service's "already bound" answer
  // settles it alike. What is said then is said once the courier sees the wallet.
  void requestSMSCode();
  void verifySMSCode(const std::string& code);
  void mirelleSign();
  void mirelleAuth(const std::string& info);
  void bindMirelleWithAuthCode(const std::string& authCode);
  std::shared_ptr<QZPopVerifyMobileView> verifyMobileView() const { return verifyMobileView_; }
  // After a successful binding: the withdraw state from then on, and the summary read again.
  void didBindPaymentAccount();
  // A binding is being confirmed from the bind status.
  bool isBindingUnconfirmed() const { return bindAskedAt_.has_value(); }

 private:
  void addObserve();
  void configureHeader();
  // The settled outcome as a success ("wentThrough") or an error HUD on the page.
  void sayOutcome(const std::string& state, const std::string& text);
  // Says it now when the courier sees the page, else keeps it (the latest one) until he does.
  void sayOrKeep(const std::string& state, const std::string& text);
  // A withdrawal page is in the navigation stack above the wallet (it says a settled outcome itself).
  bool withdrawalPageAbove();
  // Sends the code to his mobile; the first send shows the card once the service took it.
  void sendCode(bool first);
  void showCodeCard(const std::string& mobile);
  // Reads the bind status to settle a binding left unknown.
  void confirmBinding();
  // Says a settled outcome on the page once the courier sees it.
  void tell(bool success, const std::string& text);

  std::shared_ptr<QZMyWalletHeaderView> walletHeaderView_;
  std::shared_ptr<os::ui::TableView> myWalletTableView_;
  std::vector<std::shared_ptr<QZIncome>> dataSource_;
  std::shared_ptr<QZAccoutIncome> accountIncome_;
  std::shared_ptr<QZLoadMoreController> loadMoreController_;
  bool accountListLoading_ = false;
  bool accountListHasMore_ = false;
  unsigned long headerType_ = QZMyWalletHeaderTypeBindFirst;
  unsigned long long generation_ = 0;
  bool withdrawalOpen_ = false;
  std::optional<std::pair<std::string, std::string>> untoldOutcome_;
  std::shared_ptr<QZPopVerifyMobileView> verifyMobileView_;
  std::shared_ptr<void> unconfirmedHold_;
  bool sendingCode_ = false;
  std::optional<double> bindAskedAt_;  // when the unconfirmed binding was sent (seconds since 1970)
  bool readingBinding_ = false;
  std::unique_ptr<QZCConfirmRetry> bindRetry_;  // the unconfirmed withdrawal is confirmed while the wallet lives
};
