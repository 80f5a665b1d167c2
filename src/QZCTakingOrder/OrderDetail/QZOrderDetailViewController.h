#pragma once
// The order detail page: one order after the courier has handled it. The sender with a call button,
// then either the notice of a cancelled order, or the earnings, the time taken to pick the package
// up, the penalties, the waybill number and the two addresses. The opener sets the order's id (and
// needPopToRootViewController when leaving goes back to the home screen) and pushes the page; the page
// loads the order and builds itself anew from it. It writes nothing.
//
// The reprint: "打印面单" is offered, with label printing on, for an order whose detail carries the
// label data of its electronic waybill, the one whose number is the order's own. A press asks for one
// label, printed only while the courier sees the page (QZPageMoves::whenOnScreen), where "打印中..." and
// a failure can be read. Pressed with no printer connected, it opens the printer page; the label asked
// for prints once the printer is connected and the page is on screen again, with no second press. A
// failure (no paper, the cover open, a fault, the link lost) is said on the page in the printer's words
// and the label stays asked for: once the printer, after a state that keeps it from printing, can print
// again, the label prints when the page is seen, or at the next press; one label for each asked for.
//
// While an action of the order is kept by the keeper (a take package, waybill number or cancellation
// whose outcome is not known yet, QZCOrderActionKinds.h) a line at the foot of the page says so; once it
// settles the page loads the order again and shows it as the service holds it, and the outcome's words
// are told here when the page is seen (unless another page told them first).
//
// Main thread only; the detail and free-call replies arrive on the main queue and hold the page weakly.
#include <memory>
#include <optional>
#include <string>

#include "QZCTakingOrder/OrderDetail/QZOrderDetailViewModel.h"
#include "QZCTakingOrder/OrderDetail/Views/QZOrderDetailListView.h"
#include "QZCTakingOrder/OrderDetail/Views/QZOrderDetailViews.h"
#include "QZCTakingOrder/Order/QZCOrderActionKinds.h"
#include "QZCUser/Keeper/QZCActionWatch.h"
#include "os/ui/ScrollView.h"
#include "ui/QZCInternalBaseNavigationViewController.h"
#include "ui/QZFreePhoneView.h"

class QZOrderDetailViewController : public QZCInternalBaseNavigationViewController,
                                    public QZOrderDetailListViewDelegate,
                                    public QZOrderDetailHeadViewDelegate,
                                    public QZFreePhoneDelegate {
 public:
  static constexpr const char* kPageName = "Page_QZDTakingSDK_OrderDetail";
  static constexpr const char* kTitle = "订单详情";
  // Said after the hold's words on the line at the foot of the page.
  static constexpr const char* kHoldLineSuffix = "，确认后自动更新";

  const std::optional<std::string>& orderId() const { return orderId_; }
  void setOrderId(std::optional<std::string> orderId) { orderId_ = std::move(orderId); }

  std::shared_ptr<QZOrder> order() const { return order_; }
  std::shared_ptr<QZBLEPrinterWayBillDataModel> waybillData() const { return waybillData_; }
  std::shared_ptr<QZOrderDetailViewModel> viewModel() const { return viewModel_; }
  std::shared_ptr<os::ui::ScrollView> scrollView();
  std::shared_ptr<QZOrderDetailHeadView> headView() const { return headView_; }
  std::shared_ptr<QZOrderDetailCancelView> cancelView() const { return cancelView_; }
  std::shared_ptr<QZOrderDetailListView> earningsView() const { return earningsView_; }
  std::shared_ptr<QZOrderDetailListView> takeTimeView() const { return takeTimeView_; }
  std::shared_ptr<QZOrderDetailListView> punishmentView() const { return punishmentView_; }
  std::shared_ptr<QZOrderDetailListView> mailNoView() const { return mailNoView_; }
  std::shared_ptr<QZOrderDetailAddressInfoView> addressInfoView() const { return addressInfoView_; }
  // The line saying an action of the order is being confirmed (hidden while none is).
  std::shared_ptr<os::ui::Label> holdLine() const { return holdLine_; }

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewDidLayoutSubviews() override;
  // Rebuilds the page from the order; nil leaves it empty.
  void displayDetail(const std::shared_ptr<QZOrder>& order);
  // The reprint button is offered only with label printing and the label data of the order's own
  // electronic waybill (its number the order's): a paper waybill, scanned or typed, has no label here.
  bool showBLEPrinterIfNeeded() const;
  // A label asked for and not printed yet: it prints once the printer can print and the page is seen.
  bool printsWhenConnected() const { return printAsked_; }
  void back() override;

  // An amount as the page prints it ("%.02f元", computed in double).
  static std::string moneyText(double amount);
  // "%ld 分钟" or "%ld小时 %ld分钟" of the whole seconds between two times.
  static std::string durationText(long long seconds);
  // The address of the courier rules page (settings "web", "courierRulesPage").
  static std::string courierRulesPage();

  void callFreePhone() override;
  // The other ways to call the sender, which nothing on the page starts: a sheet offering the free
  // call ("免费电话(推荐)") and the phone's own dialler.
  void showCallPhoneSheet();
  void freePhoneClicked();
  void localPhoneClicked();
  std::shared_ptr<QZFreePhoneView> freePhoneView();
  void printWaybillData(os::ui::Button& button) override;
  void gotoPunishRolePage() override;
  void freeCallViewDidCancelCall(QZFreePhoneView* view, const os::telephony::Call* call) override;

 private:
  void load();
  void updateHoldLine();
  void addEarnings(const QZOrder& o, double width, double& bottom);
  void addTakeTime(const QZOrder& o, double width, double& bottom);
  std::shared_ptr<QZOrderDetailListView> section(const std::string& title, double width, double top);
  // The label asked for: printed now when the page is seen and the printer connected; it waits for the
  // page to be seen, or for the printer.
  void printAskedLabel();
  void printerChanged();

  std::optional<std::string> orderId_;
  std::shared_ptr<QZOrder> order_;
  std::shared_ptr<QZBLEPrinterWayBillDataModel> waybillData_;
  std::shared_ptr<QZOrderDetailViewModel> viewModel_;
  std::shared_ptr<QZCOrderDetailService> orderDetailService_;
  std::shared_ptr<os::ui::ScrollView> scrollView_;
  std::shared_ptr<QZOrderDetailHeadView> headView_;
  std::shared_ptr<QZOrderDetailCancelView> cancelView_;
  std::shared_ptr<QZOrderDetailListView> earningsView_, takeTimeView_, punishmentView_, mailNoView_;
  std::shared_ptr<QZOrderDetailAddressInfoView> addressInfoView_;
  std::shared_ptr<QZFreePhoneView> freePhoneView_;
  std::shared_ptr<os::ui::Label> holdLine_;
  // The order's take package, waybill number and cancellation as the page shows them: the hold's line,
  // the order read again once one settles, and what became of one told once the page is seen.
  QZCActionWatch watch_{{kQZCTakePackageKind, kQZCWaybillKind, kQZCCancelKind}};
  double addressHeight_ = 0;
  bool printAsked_ = false;        // a label asked for and not printed yet
  bool printing_ = false;          // the label asked for is on its way to the printer
  bool printWaitsForScreen_ = false;  // it prints once the page is seen
  bool printerWasUnready_ = false;  // since the last try the printer was seen unable to print
  bool observingPrinter_ = false;  // the printer's state is followed (while the page lives)
  std::shared_ptr<void> printerStateWatch_;  // while a label is asked for, a printer in trouble is asked again
};
