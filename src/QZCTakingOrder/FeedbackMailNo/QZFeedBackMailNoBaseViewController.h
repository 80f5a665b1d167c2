#pragma once
// The base of the waybill-return pages (paper, electronic, and the chooser between them): the order
// whose number is being returned, the factory that picks the page for a method, and the back that
// leaves every waybill-return page of the stack together. Main thread only.
#include <memory>

#include "QZCTakingOrder/FeedbackMailNo/QZLocalConfiguration.h"
#include "QZCTakingOrder/Order/QZOrder.h"
#include "os/foundation/NotificationCenter.h"
#include "os/ui/Button.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "printer/QZBLEPrinterWayBillDataModel.h"
#include "ui/QZCInternalBaseNavigationViewController.h"

class QZFeedBackMailNoBaseViewController : public QZCInternalBaseNavigationViewController {
 public:
  std::shared_ptr<QZOrder> orderInfo() const { return orderInfo_; }
  void setOrderInfo(std::shared_ptr<QZOrder> order) { orderInfo_ = std::move(order); }

  // 2: a new paper page, 3: a new electronic page, anything else: a new chooser.
  static std::shared_ptr<QZFeedBackMailNoBaseViewController> feedbackMailNoViewWithType(QZTakingPackageMethod method);
  // The same for the stored favourite.
  static std::shared_ptr<QZFeedBackMailNoBaseViewController> feedbackMailNoView();

  // Back to the nearest page below that is not a waybill-return page (the root is never examined);
  // one level when there is none.
  void back() override;
  // "更换": a new chooser holding this page's order, pushed with animation.
  void onFeadBackMethodSwitchButtonClick();

 private:
  std::shared_ptr<QZOrder> orderInfo_;
};

// The electronic waybill page: the default printer's state on a card, the order's waybill data fetched
// once from the server and printed on the label printer, then the order's detail. Reached only while
// label printing is offered. Main thread only; the printer and the service answer on the main queue
// and their blocks hold the page weakly.
class QZFeedBackMailNoWithBillwayViewController : public QZFeedBackMailNoBaseViewController {
 public:
  static constexpr const char* kTitle = "回传电子面单";
  static constexpr double kCardHeight = 302;
  QZFeedBackMailNoWithBillwayViewController();
  ~QZFeedBackMailNoWithBillwayViewController() override;

  // 0 none, 1 found, 2 unreachable, 3 connected, 4 connecting: the printer adaptor's.
  int64_t printerStatus() const;
  // At 3, while the printer's latest answer keeps labels from printing (no paper, cover open, a fault),
  // the card says that state with its own picture instead of "打印机正常连接"; printing stays offered, and
  // a press asks the printer again.
  std::string imageForPrinterStatus() const;
  std::string textForPrinterStatus() const;
  double mainContentViewHight() const { return kCardHeight; }
  const std::optional<QZBLEPrinterWayBillDataModel>& wayBillData() const { return wayBillData_; }

  std::shared_ptr<os::ui::View> mainContentView() const { return mainContentView_; }
  std::shared_ptr<os::ui::ImageView> printerStatusIcon() const { return printerStatusIcon_; }
  std::shared_ptr<os::ui::Label> printerStatusLabel() const { return printerStatusLabel_; }
  std::shared_ptr<os::ui::Button> connectPrinterButton() const { return connectPrinterButton_; }
  std::shared_ptr<os::ui::Button> printButton() const { return printButton_; }

  void viewDidLoad() override;
  void updateViewWithPrinterStatus();
  void connectPrinter();
  void printBillway();
  void pritWayBill(const std::optional<QZBLEPrinterWayBillDataModel>& data);

 private:
  void setupMainContentView();
  void setupPrintButton();

  std::optional<QZBLEPrinterWayBillDataModel> wayBillData_;
  std::shared_ptr<os::ui::View> mainContentView_;
  std::shared_ptr<os::ui::ImageView> printerStatusIcon_;
  std::shared_ptr<os::ui::Label> printerStatusLabel_;
  std::shared_ptr<os::ui::Button> connectPrinterButton_, printButton_;
  std::shared_ptr<os::ObserverToken> statusObserver_;
  std::shared_ptr<void> printerStateWatch_;  // the card says the printer's state while it lasts
};

// The chooser between the paper and the electronic waybill, one half each.
class QZFeedBackMailMethodSelectionViewController : public QZFeedBackMailNoBaseViewController {
 public:
  static constexpr const char* kTitle = "选择回传运单方式";
  QZFeedBackMailMethodSelectionViewController();

  std::shared_ptr<os::ui::View> manualFeadBackSelectionView() const { return manual_; }
  std::shared_ptr<os::ui::View> billWayFeadBackSelectionView() const { return billway_; }

  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;
  void setUIStyle();
  void onManualSelectionButtonClick();
  void onBillwaySelectionButtonClick();

 private:
  std::shared_ptr<os::ui::View> selectionMethodView(const std::string& title, const std::vector<std::string>& details,
                                                    const os::ui::Color& background, void (QZFeedBackMailMethodSelectionViewController::*action)());
  void layOutHalves();

  std::shared_ptr<os::ui::View> manual_, billway_, divider_;
};
