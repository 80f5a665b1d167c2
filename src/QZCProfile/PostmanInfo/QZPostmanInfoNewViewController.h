#pragma once
// The profile details page ("个人资料"): the signed-in courier's profile in two groups of rows. The
// mobile, the payment account and the ID card are shown masked until a tap reveals them (once); every
// row offers the copy menu, which copies what the row shows. The mobile row starts the mobile change;
// the payment row binds (SMS check, then the payment app) or unbinds the payment account, following
// the bind status the payment-account service reports (the one rule of QZCMirelleBindStatus). Five quick
// taps on the version line offer to upload the logs. Opened by name from the personal centre (page role).
//
// A change of mobile, a bind or an unbind held by the action keeper (its answer lost, after a relaunch
// too) shows in its row for as long as it lasts, through the page's QZCActionWatch: the row's button
// reads the kind's title ("确认中"; a row without a button shows it as its value), and a tap on it only
// reads the state again and says the kind's words. Once settled the rows follow the state read (the
// new number, masked as every mobile here; the payment row of the bind status), and the outcome's words
// are said once the courier sees the page (after its loading HUD), unless the page that asked, or
// another page showing the bind state, said them first.
//
// Main thread only: service results, the payment app's result and notifications all arrive on it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Error.h"
#include "os/foundation/NotificationCenter.h"
#include "os/ui/Button.h"
#include "os/ui/Label.h"
#include "os/ui/MenuController.h"
#include "os/ui/TableView.h"
#include "QZCProfile/Common/QZCMirelleBinding.h"
#include "ui/QZCInternalBaseNavigationViewController.h"

class QZPopVerifyMobileView;
class QZPostmanInfoCell;

enum QZPostmanInfoItemType : long { QZPostmanInfoItemTypeOther = 0, QZPostmanInfoItemTypeMobile = 2,
                                    QZPostmanInfoItemTypeMirelle = 3, QZPostmanInfoItemTypeIdentityCard = 4 };

struct QZPostmanInfoItem {
  std::string title;
  std::optional<std::string> detail;  // as shown
  // A hold's words, shown in place of the detail while the action is held (the detail stays what the
  // service holds).
  std::optional<std::string> heldDetail;
  std::optional<std::string> actionButtonTitle;
  bool isMirelleItem = false;     // the row has a button
  bool hasBindedMirelle = false;  // button rows: value beside the button (YES) or the bind button and note; 50 / 72 high
  std::function<void(QZPostmanInfoCell& cell)> buttonClickAction;
  bool needToDesensitization = false;
  long itemType = QZPostmanInfoItemTypeOther;
  bool hasRefreshed = false;

  static QZPostmanInfoItem initItemWithTitle(std::string title, std::optional<std::string> detail, bool isMirelleItem,
                                             bool hasBindedMirelle);
  static QZPostmanInfoItem initItemWithTitle(std::string title, std::optional<std::string> detail,
                                             std::optional<std::string> actionButtonTitle, bool isMirelleItem,
                                             bool hasBindedMirelle);
};

class QZPostmanInfoCell : public os::ui::TableViewCell {
 public:
  QZPostmanInfoCell(os::ui::TableViewCellStyle style, std::string reuseIdentifier);
  static double cellHeightWithItem(const QZPostmanInfoItem& item) { return item.hasBindedMirelle ? 50 : 72; }
  void configCellWithItem(const QZPostmanInfoItem& item);
  void mirelleButtonClick(os::ui::Button& sender);
  bool canBecomeFirstResponder() const override { return true; }
  void layoutSubviews() override;

  std::shared_ptr<os::ui::Label> titleLabel() const { return titleLabel_; }
  std::shared_ptr<os::ui::Label> detailLabel() const { return detailLabel_; }
  std::shared_ptr<os::ui::Button> mirelleButton() const { return mirelleButton_; }
  std::shared_ptr<os::ui::Label> descriptionLabel() const { return descriptionLabel_; }
  bool isMirelleCell() const { return isMirelleCell_; }
  bool hasBindedMirelle() const { return hasBindedMirelle_; }
  const QZPostmanInfoItem& postmanItem() const { return postmanItem_; }

 private:
  std::shared_ptr<os::ui::Label> titleLabel_, detailLabel_, descriptionLabel_;
  std::shared_ptr<os::ui::Button> mirelleButton_;
  bool isMirelleCell_ = false, hasBindedMirelle_ = false;
  QZPostmanInfoItem postmanItem_;
};

class QZPostmanInfoNewViewController : public QZCInternalBaseNavigationViewController,
                                       public os::ui::TableViewDataSource,
                                       public os::ui::TableViewDelegate,
                                       public os::ui::TableViewMenuDelegate,
                                       public QZCMirelleBindingPage {
 public:
  ~QZPostmanInfoNewViewController() override;
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void addObserve();
  void tidyDataSource(bool showsLoading = true);
  // Rows from the bind status (null when it could not be had) and the profile.
  void generateDataSourceWithDic(const os::Value& status);
  void setUpTableViewFooterView();
  void onVersionTap();
  void changeMobile();
  void bindMirelleWithAuthCode(const std::string& authCode);
  void unBindMirelleWithAuthCode(const std::string& authCode);
  void updateDisplayMobile();
  void keyboardWillShow(const os::Notification& note);
  void keyboardWillHide(const os::Notification& note);

  static std::optional<std::string> mobileDesensitization(const std::optional<std::string>& mobile);
  static std::optional<std::string> mirelleAccountDesensitization(const std::optional<std::string>& account);
  static std::optional<std::string> identityCardDesensitization(const std::optional<std::string>& card);
  static bool isValidEmail(const std::string& text);
  // "Version <short version>(<sdk version>)", or without the brackets when there is no sdk version.
  static std::string versionText();

  long numberOfSectionsInTableView(os::ui::TableView& t) override;
  long tableViewNumberOfRowsInSection(os::ui::TableView& t, long section) override;
  os::ui::TableViewCellRef tableViewCellForRowAtIndexPath(os::ui::TableView& t, const os::ui::IndexPath& indexPath) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(os::ui::TableView& t, const os::ui::IndexPath& indexPath) override;
  std::optional<double> tableViewHeightForHeaderInSection(os::ui::TableView& t, long section) override;
  void tableViewDidSelectRowAtIndexPath(os::ui::TableView& t, const os::ui::IndexPath& indexPath) override;
  bool tableViewShouldShowMenuForRowAtIndexPath(os::ui::TableView& t, const os::ui::IndexPath& indexPath) override;
  bool tableViewCanPerformAction(os::ui::TableView& t, os::ui::EditAction action, const os::ui::IndexPath& indexPath) override;
  void tableViewPerformAction(os::ui::TableView& t, os::ui::EditAction action, const os::ui::IndexPath& indexPath) override;

  std::shared_ptr<os::ui::TableView> infoTableView() const { return infoTableView_; }
  const std::vector<std::vector<QZPostmanInfoItem>>& dataSource() const { return dataSource_; }
  std::shared_ptr<QZPopVerifyMobileView> verifyMobileView() const;
  std::shared_ptr<os::ui::Label> versionLabel() const { return versionLabel_; }
  bool isLoading() const { return loading_; }
  // A binding or an unbinding is held (its answer lost): being confirmed from the bind status.
  bool isMirelleUnconfirmed() const {
    auto hold = watch_.holdOf(kQZCMirelleBindActionKind, "");
    return hold && !hold->action.inFlight;
  }

  QZCInternalBaseNavigationViewController& mirelleBindingPage() override { return *this; }
  void mirelleBindingAnswered(QZMirelleOperationType operation) override;

 private:
  std::shared_ptr<os::ui::TableView> infoTableView_;
  std::vector<std::vector<QZPostmanInfoItem>> dataSource_;
  std::shared_ptr<os::ui::Label> versionLabel_;
  bool loading_ = false;

  // The keeper's word on a change of mobile, a bind or an unbind: the holds in the rows, the state once
  // settled, the outcome said once the courier sees the page.
  void actionKeeperChanged(const QZCActionWatch::Change& change);
  // Shows in the mobile and payment rows whether their action is held.
  void markHolds();
  // Says the untold outcomes of the change of mobile and of a bind or unbind.
  void tellOutcomes(const std::vector<QZCActionOutcome>& outcomes);
  QZCActionWatch watch_{{kQZCMobileChangeActionKind, kQZCMirelleBindActionKind, kQZCMirelleUnbindActionKind}};
  std::unique_ptr<QZCMirelleBinding> binding_;
};
