#pragma once
// The wallet page ("我的钱包"): the wallet header over the funds statement, loaded ten records a page
// under two cursors. The header's action binds the payment account first (bind state) or opens the
// withdrawal page; a withdrawal, a pull and the return from the withdrawal page reload the page.
//
// The header's state follows the bind status by the one rule of QZCMirelleBindStatus (bind first only
// while the pages offer a bind). The withdrawal, the bind and the unbind follow the keeper through the
// page's QZCActionWatch: a held one shows in the header's note (its kind's words) for as long as it
// lasts; once one settles (answered in time or by a read) the figures are read again (and again when
// the network comes back, if that read did not come back), the header follows the status read, and
// the outcome's words are said once the courier sees the wallet (after its loading HUD), unless another
// page showing the thing said them first: a withdrawal page over the wallet, or one settled with no page
// to say it (after he left the wallet and the withdrawal page, or signed out), once.
//
// Loads: each load has a generation; a reload supersedes a load in flight, whose reply is then
// dropped; a page whose cursors did not move ends the paging. Main thread only; replies hold the page
// weakly and arrive on the main queue.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QZCProfile/Common/QZCMirelleBinding.h"
#include "QZCProfile/Wallet/QZMyWalletHeaderView.h"
#include "QZCProfile/Wallet/Service/QZMyWalletService.h"
#include "QZCProfile/Withdraw/Service/QZCUnconfirmedWithdrawal.h"
#include "QZCUser/Keeper/QZCActionWatch.h"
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
                                    public QZLoadMoreDelegate,
                                    public QZCMirelleBindingPage {
 public:
  static constexpr long long kPageSize = 10;
  ~QZMyWalletNewViewController() override;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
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

  // The binding (QZCMirelleBinding): SMS code to his mobile, its check, the server's sign, the payment
  // app's authorisation, then the auth code to the server, which binds the account behind it. While a
  // bind or unbind is held a tap on the header starts no new round (it reads the bind status). What is
  // said of a held one is said once the courier sees the wallet.
  void bindMirelleWithAuthCode(const std::string& authCode);
  std::shared_ptr<QZPopVerifyMobileView> verifyMobileView() const;
  // After a successful binding: the withdraw state from then on, and the summary read again.
  void didBindPaymentAccount();
  // A bind or unbind is held (its answer lost): the header's note says so.
  bool isBindingUnconfirmed() const {
    auto hold = watch_.holdOf(kQZCMirelleBindActionKind, "");
    return hold && !hold->action.inFlight;
  }

  QZCInternalBaseNavigationViewController& mirelleBindingPage() override { return *this; }
  void mirelleBindingAnswered(QZMirelleOperationType operation) override;
  void mirelleBindingEvent(const char* control) override;
  bool mirelleBindingShowsLoadingWhileAuthorising() const override { return true; }

 private:
  void addObserve();
  void configureHeader();
  // The settled outcome as a success ("wentThrough") or an error HUD on the page.
  void sayOutcome(const std::string& state, const std::string& text);
  // The header's state from a bind status read.
  void applyBindStatus(const os::Value& status);
  // The keeper's word on a withdrawal, a bind or an unbind: the hold in the header, the status once settled.
  void actionKeeperChanged(const QZCActionWatch::Change& change);
  // Says the keeper's untold outcomes of the withdrawal, the bind and the unbind, each in turn.
  void sayOutcomes(const std::vector<QZCActionOutcome>& outcomes);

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
  QZCActionWatch watch_{{kQZCWithdrawalKind, kQZCMirelleBindActionKind, kQZCMirelleUnbindActionKind}};
  std::unique_ptr<QZCMirelleBinding> binding_;
  bool loadingWithHUD_ = false;  // the bind status and the first page, under the loading HUD
};
