#pragma once
// The profile details page ("个人资料"): the signed-in courier's profile in two groups of rows; the
// mobile, the payment account and the ID card are shown masked until a tap reveals them (once). The
// payment row follows the bind status the payment-account service reports. Opened by name from the
// personal centre (page role). Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/ui/Label.h"
#include "os/ui/TableView.h"
#include "ui/QZCInternalBaseNavigationViewController.h"

struct QZPostmanInfoItem {
  std::string title;
  std::optional<std::string> detail;  // as shown
  bool needToDesensitization = false;
  int itemType = 0;  // 2 mobile, 3 payment account, 4 ID card, 0 other
  bool hasRefreshed = false;
  bool tall = false;  // the payment row under a payment sign-in or a closed function: 72 high
};

class QZPostmanInfoNewViewController : public QZCInternalBaseNavigationViewController,
                                       public os::ui::TableViewDataSource,
                                       public os::ui::TableViewDelegate {
 public:
  void viewDidLoad() override;
  void tidyDataSource();
  // Rows from the bind status (null when it could not be had) and the profile.
  void generateDataSourceWithDic(const os::Value& status);

  static std::optional<std::string> mobileDesensitization(const std::optional<std::string>& mobile);
  static std::optional<std::string> mirelleAccountDesensitization(const std::optional<std::string>& account);
  static std::optional<std::string> identityCardDesensitization(const std::optional<std::string>& card);

  long numberOfSectionsInTableView(os::ui::TableView& t) override;
  long tableViewNumberOfRowsInSection(os::ui::TableView& t, long section) override;
  os::ui::TableViewCellRef tableViewCellForRowAtIndexPath(os::ui::TableView& t, const os::ui::IndexPath& indexPath) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(os::ui::TableView& t, const os::ui::IndexPath& indexPath) override;
  std::optional<double> tableViewHeightForHeaderInSection(os::ui::TableView& t, long section) override;
  void tableViewDidSelectRowAtIndexPath(os::ui::TableView& t, const os::ui::IndexPath& indexPath) override;

  std::shared_ptr<os::ui::TableView> infoTableView() const { return infoTableView_; }
  const std::vector<std::vector<QZPostmanInfoItem>>& dataSource() const { return dataSource_; }
  bool isLoading() const { return loading_; }

 private:
  std::shared_ptr<os::ui::TableView> infoTableView_;
  std::vector<std::vector<QZPostmanInfoItem>> dataSource_;
  bool loading_ = false;
};
