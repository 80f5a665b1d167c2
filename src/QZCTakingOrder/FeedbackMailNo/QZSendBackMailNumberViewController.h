#pragma once
// The paper waybill page: the courier picks the courier company from a wheel, types or scans the
// waybill number, confirms, and the number goes to the server with the company's code. Opened by the
// scanner in the pick-up flow (with the scanned number, or empty after "手动输入"), and by the chooser
// and the factory while label printing is offered.
//
// The chosen company is kept by its code, so a newer company list that arrives while the page is open
// keeps it when it is still there (and clears it when it is gone). The number is sent as typed; only
// blanks count as no number. The submission is an action of the one keeper (QZCActionKeeper, kind
// "waybill" of QZCOrderActionKinds.h), stored for the courier before it is sent, and never sent again
// by the page on its own: a second tap while one is in flight does nothing; one that never left the
// phone (no network, the service unreachable) is a plain failure with its message; and when no answer
// comes after it may have reached the server (time-out, connection lost) the keeper holds it beyond
// this page, after a relaunch too, until the order's state settles it: a number the server took (now or
// later) shows only as the success it was; "not stored" is said only once the request can no longer be
// carried out. The service's "运单号已回传" (2308) settles it the same way, by reading the order: a number
// the order holds is the success it was; an order finished with another number (its electronic waybill,
// say) refuses this one, which is said as the refusal it is, naming the number the order holds, and the
// order's detail (showing that number) takes this page's place. While any action of the order is kept
// the commit says so (the kind's line, "回传结果确认中", in grey: QZCActionWatch), reads the order and
// sends nothing, on this page and on any later page of the order; a tap then says the kept kind's words.
//
// After a success the order's detail replaces this page (and the scanner under it) above the home
// screen, so neither its back button nor the back gesture leads to this page of a done order. A
// success that comes while another page covers this one (the scanner) is told once the courier is back
// here, and the move to the detail waits for it too: it never takes the page on top away.
//
// Main thread only; the service answers on the main queue and its blocks hold the page weakly.
#include <memory>
#include <optional>
#include <string>

#include "QZCTakingOrder/CollectOrder/Service/QZCCollectOrderService.h"
#include "QZCTakingOrder/FeedbackMailNo/QZFeedBackMailNoBaseViewController.h"
#include "QZCTakingOrder/Order/QZCOrderActionKinds.h"
#include "QZCUser/Keeper/QZCActionWatch.h"
#include "os/foundation/NotificationCenter.h"
#include "os/ui/Button.h"
#include "os/ui/Label.h"
#include "os/ui/PickerView.h"
#include "os/ui/TextField.h"
#include "scan/QZZBarScanController.h"

class QZSendBackMailNumberViewController : public QZFeedBackMailNoBaseViewController,
                                           public QZZBarScanResultPage,
                                           public QZZBarScanControllerDelegate,
                                           public os::ui::PickerViewDataSource,
                                           public os::ui::PickerViewDelegate,
                                           public os::ui::TextFieldDelegate {
 public:
  static constexpr const char* kTitle = "回传运单号";
  static constexpr const char* kPageName = "Page_QZDTakingSDK_mailNo";
  static constexpr const char* kDefaultListResource = "DefaultCPListInfo";
  // Said when a lost submission can no longer have been stored.
  static constexpr const char* kNotStoredMessage = QZCOrderActions::kWaybillNotStoredMessage;
  // The commit's title, ready to send.
  static constexpr const char* kCommitTitle = "确认回传";

  // ---- Set by the opener ----
  using QZFeedBackMailNoBaseViewController::setOrderInfo;
  void setOrderInfo(std::shared_ptr<QZCTrellisModel> order) override;
  const std::optional<std::string>& zbarScanResult() const { return zbarScanResult_; }
  void setZbarScanResult(std::optional<std::string> number) override { zbarScanResult_ = std::move(number); }
  std::shared_ptr<os::ui::ViewController> popToViewController() const { return popTo_; }
  void setPopToViewController(std::shared_ptr<os::ui::ViewController> page) override { popTo_ = std::move(page); }

  // ---- State ----
  std::shared_ptr<QZXCPListInfo> cpListInfo() const { return cpListInfo_; }
  // Replaces the list; the chosen company is found again by its code (cleared when gone).
  void setCPListInfo(std::shared_ptr<QZXCPListInfo> list);
  long selectedRow() const { return selectedRow_; }
  long currentRow() const { return currentRow_; }
  std::shared_ptr<QZCCollectOrderService> collectOrderService();
  bool isSubmitting() const { return submitting_; }
  // Whether an action of the order (the waybill submission above all) is kept by the keeper: its
  // outcome is not known yet.
  bool isResultUnconfirmed() const;

  // ---- Views ----
  std::shared_ptr<os::ui::View> selectCPContainerView() const { return selectCPContainerView_; }
  std::shared_ptr<os::ui::PickerView> CPPickerView() const { return picker_; }
  std::shared_ptr<os::ui::TextField> selectedCPNameTextField() const { return cpNameField_; }
  std::shared_ptr<os::ui::TextField> mailNumberTextField() const { return mailNumberField_; }
  static constexpr const char* kControlCharactersInNumber = "运单号不能含有换行等控制字符";
  static constexpr const char* kInvisibleCharactersInNumber = "运单号不能含有零宽空格等看不见的字符";
  // The page's words for a number holding control or invisible characters; absent for any other.
  static std::optional<std::string> numberRefusalOf(const std::string& text);
  std::shared_ptr<os::ui::Label> cpNameLabel() const { return cpNameLabel_; }
  std::shared_ptr<os::ui::Label> mailNoLabel() const { return mailNoLabel_; }
  std::shared_ptr<os::ui::Button> commitButton() const { return commitButton_; }
  std::shared_ptr<os::ui::Button> scanButton() const { return scanButton_; }
  std::shared_ptr<os::ui::Button> selectCPButton() const { return selectCPButton_; }
  std::shared_ptr<os::ui::Button> okSelectCPButton() const { return okButton_; }
  std::shared_ptr<os::ui::Button> cancelSelectCPButton() const { return cancelButton_; }
  bool isCPPanelShown() const { return panelShown_; }

  // ---- Page ----
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidLayoutSubviews() override;
  void back() override;
  // A touch on the page outside the fields closes the keyboard and the wheel.
  void touchesBegan(const os::ui::TouchSet& touches) override;

  void pressedScanCodeButton();
  void pressedSelectCPButton();
  void pressedCancelSelectCPButton();
  void pressedOKSelectCPButton();
  void pressedSubmitButton();
  void showSelectCPContainerView(bool show);
  void navigateToOrderDetailPage(const std::optional<std::string>& orderId);

  void didFind(const os::Value& result, QZZBarScanController& sender) override;
  void exitScan(QZZBarScanController& sender) override;

  long numberOfComponentsInPickerView(os::ui::PickerView&) override { return 1; }
  long pickerViewNumberOfRowsInComponent(os::ui::PickerView&, long) override;
  std::optional<std::string> pickerViewTitleForRow(os::ui::PickerView&, long row, long) override;
  void pickerViewDidSelectRow(os::ui::PickerView&, long row, long) override { currentRow_ = row; }
  void textFieldDidBeginEditing(os::ui::TextField& field) override;
  bool textFieldShouldReturn(os::ui::TextField& field) override;
  // The number field takes no control or invisible characters (typed or pasted): the page says why
  // (numberRefusalOf) and the field keeps what it held. A submission checks the whole number again.
  bool textFieldShouldChangeCharactersInRange(os::ui::TextField& field, os::ui::TextRange range,
                                              const std::string& replacement) override;

 private:
  void buildViews();
  void loadCompanyList();
  void selectCPByPostmanInfo();
  void choose(long row);
  void updateOKButton();
  void send();
  // Reads the held order at a tap while its state is unknown (the keeper reports).
  void confirmSubmission();
  void keeperReported(const QZCActionWatch::Change& change);
  // The courier waits for the keeper's read on its way (loading indicator); its end says an outcome
  // still unknown.
  void waitForRead();
  void endWait(const QZCActionWatch::ReadEnd& end);
  // Says what became of the order's actions, once the page is seen.
  void toldOutcomes(const std::vector<QZCActionOutcome>& outcomes);
  // The commit says what is kept for the order, or "确认回传".
  void updateCommitTitle();
  std::string orderIdText() const;
  void succeeded(const std::shared_ptr<QZOrder>& order);

  std::optional<std::string> zbarScanResult_;
  std::shared_ptr<os::ui::ViewController> popTo_;
  std::shared_ptr<QZXCPListInfo> cpListInfo_;
  std::optional<std::string> selectedCode_;
  long selectedRow_ = -1;
  long currentRow_ = 0;
  std::shared_ptr<QZCCollectOrderService> collectOrderService_;
  bool hasViewDidLayoutSubviewsCalled_ = false;
  bool submitting_ = false;
  bool waiting_ = false;  // the courier waits for the keeper's read (loading indicator)
  bool panelShown_ = false;

  std::shared_ptr<os::ui::View> selectCPContainerView_;
  std::shared_ptr<os::ui::PickerView> picker_;
  std::shared_ptr<os::ui::TextField> cpNameField_, mailNumberField_;
  std::shared_ptr<os::ui::Label> cpNameLabel_, mailNoLabel_;
  std::shared_ptr<os::ui::Button> commitButton_, scanButton_, selectCPButton_, okButton_, cancelButton_;
  QZCActionWatch watch_{{kQZCWaybillKind, kQZCTakePackageKind, kQZCCancelKind}};
};
