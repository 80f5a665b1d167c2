#pragma once
// QZZBarScanController: the full-screen camera page that reads a waybill barcode or QR code and hands
// its text on. Two modes, chosen by the opener through showType:
//   - hand back (0, any value but 1): the text goes to scanDelegate under "hyresultstring" and the
//     scanner pops itself;
//   - open the paper page (1): the scanner pushes a new paper waybill page for orderInfo with the text
//     as its number (the page registered as "QZSendBackMailNumberViewController", which implements
//     QZZBarScanResultPage) and stays under it.
// Both offer "手动输入" for couriers who type the number instead.
//
// The first result ends the page's work: every later frame is ignored in both modes, so one code
// opens one paper page, never several. A decoded text is handed on exactly as read (a Wi-Fi code
// included: nothing goes on the shared pasteboard). Data that is not valid UTF-8 (a QR code's bytes in
// another character set), a text with control characters (a code holding two lines, a tab, a line
// separator) or with invisible format characters (a zero-width space) is no waybill number: the
// scanner says so (kNotUTF8Refusal, kControlCharactersRefusal, kInvisibleCharactersRefusal; once per
// code read) and keeps scanning; nothing is handed on.
//
// Main thread only; the reader view calls back on the main thread.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/camera/ReaderView.h"
#include "os/foundation/Value.h"
#include "os/ui/Button.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "ui/QZInternalBaseViewController.h"

class QZCTrellisModel;
class QZZBarScanController;

inline constexpr const char* kQZZBarScanResultKey = "hyresultstring";
inline constexpr const char* kQZZBarScanPageName = "Page_QZDTakingSDK_scan";
// The page that takes over in the open-the-paper-page mode, made by name.
inline constexpr const char* kQZZBarScanPaperPageClass = "QZSendBackMailNumberViewController";

// How a page hears the scanner. Both calls are optional: a delegate hears only what it overrides.
class QZZBarScanControllerDelegate {
 public:
  virtual ~QZZBarScanControllerDelegate() = default;
  // The result, once per appearance, in the hand-back mode: {"hyresultstring": text}.
  virtual void didFind(const os::Value& result, QZZBarScanController& sender) { (void)result, (void)sender; }
  // The courier left with the back control.
  virtual void exitScan(QZZBarScanController& sender) { (void)sender; }
};

// What the paper waybill page takes from the scanner.
class QZZBarScanResultPage {
 public:
  virtual ~QZZBarScanResultPage() = default;
  virtual void setOrderInfo(std::shared_ptr<QZCTrellisModel> order) = 0;
  virtual void setZbarScanResult(std::optional<std::string> number) = 0;
  virtual void setPopToViewController(std::shared_ptr<os::ui::ViewController> page) = 0;
};

class QZZBarScanController : public QZInternalBaseViewController, public os::camera::ReaderViewDelegate {
 public:
  QZZBarScanController();
  ~QZZBarScanController() override;

  // ---- Set by the opener ----
  std::shared_ptr<QZZBarScanControllerDelegate> scanDelegate() const { return scanDelegate_.lock(); }
  void setScanDelegate(const std::weak_ptr<QZZBarScanControllerDelegate>& d) { scanDelegate_ = d; }
  long showType() const { return showType_; }
  void setShowType(long type) { showType_ = type; }
  std::shared_ptr<QZCTrellisModel> orderInfo() const { return orderInfo_; }
  void setOrderInfo(std::shared_ptr<QZCTrellisModel> order) { orderInfo_ = std::move(order); }
  std::shared_ptr<os::ui::ViewController> backMailNumberPagePopToViewController() const { return popTo_; }
  void setBackMailNumberPagePopToViewController(std::shared_ptr<os::ui::ViewController> page) { popTo_ = std::move(page); }
  // The scan types to offer (0 barcode, 1 QR); the first is chosen at load. Empty: barcode.
  void setTypeArr(std::vector<long> types) { typeArr_ = std::move(types); }

  // ---- Page ----
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  void readerViewDidReadSymbols(os::camera::ReaderView& reader, const os::camera::SymbolSet& symbols,
                                const os::ui::ImageRef& image) override;
  // Delivers a result to the delegate, once.
  void didFind(const os::Value& result);
  void gotoBackMailNumberPage();
  void onBack();
  void doFlash();
  void setTorchState(bool on);
  static bool canShowFlash();
  // Whether the person has refused the app the camera (restricted, denied or any later status).
  static bool userHasDeniedCameraAccess();
  // The text a decoded frame gives: its first symbol's data, when that is valid UTF-8.
  static std::optional<std::string> resultText(const os::camera::SymbolSet& symbols);
  // What the scanner says of a code whose data is not valid UTF-8 text.
  static constexpr const char* kNotUTF8Refusal = "扫描内容含有无法识别的字符，不是运单号，请重新扫描或手动输入";
  // What the scanner says of a code whose text holds control characters.
  static constexpr const char* kControlCharactersRefusal = "扫描内容含有换行等控制字符，不是运单号，请重新扫描或手动输入";
  // Whether valid UTF-8 text holds a C0 or C1 control character, DEL, or a line or paragraph separator.
  static bool hasControlCharacters(const std::string& text);
  // What the scanner says of a code whose text holds a character that shows nothing (a zero-width
  // space, a direction mark, a byte order mark): the number looks right and the server refuses it.
  static constexpr const char* kInvisibleCharactersRefusal =
      "扫描内容含有零宽空格等看不见的字符，不是运单号，请重新扫描或手动输入";
  // Whether the text holds an invisible format character (os::text::firstInvisibleCharacter).
  static bool hasInvisibleCharacters(const std::string& text);
  // The scanner's words for a text that is no waybill number however it looks (control or invisible
  // characters); absent for any other text.
  static std::optional<std::string> refusalOf(const std::string& text);

  void setDefaultScanType(long type);
  void enterBarcodeTab();
  void enterQRTab();
  void buildCardHideView(const os::ui::Rect& window, double gap);
  void scanNetAnimate(const os::ui::Rect& window, const std::shared_ptr<os::ui::ImageView>& line);
  void removeScanAlertView();
  void clearAllBumpAnimations();
  void setupCamera();

  // ---- Reached by nothing in the app ----
  // The device model by its hardware name ("x86_64" and "i386": "ios_Simulator", the early phones and
  // pods by name; any other name unchanged).
  static std::string getMachine();
  static std::string machineName(const std::string& hardware);
  // No for the first phones and pods and the first two pads (and, for canSurpport, the fourth pod and
  // systems below 6).
  static bool canSurpportSkarn();
  static bool canSurpport();
  void exitSkarn();
  void showScanView();
  void buildContainerView(os::ui::View& view) { (void)view; }

  // ---- Inner state, for tests ----
  std::shared_ptr<os::camera::ReaderView> readerView() const { return readerView_; }
  std::shared_ptr<os::ui::View> hideView() const { return hideView_; }
  std::shared_ptr<os::ui::View> hideCenterView() const { return hideCenterView_; }
  std::shared_ptr<os::ui::ImageView> scanNetView() const { return scanNetView_; }
  std::shared_ptr<os::ui::Button> flashButton() const { return flashButton_; }
  std::shared_ptr<os::ui::Button> manualInputButton();
  std::shared_ptr<os::ui::Label> tipLabel();
  os::ui::Rect qrRect() const { return qrRect_; }
  os::ui::Rect barcodeRect() const { return barcodeRect_; }
  os::ui::Rect effectiveRect() const { return effectiveRect_; }
  long selScanType() const { return selScanType_; }
  bool state() const { return state_; }
  bool stopAnimate() const { return stopAnimate_; }
  bool isStop() const { return isStop_; }

 private:
  void layOutTipAndButton(bool qr);
  std::shared_ptr<os::ui::ViewController> makePaperPage(const std::optional<std::string>& number);
  std::shared_ptr<os::ui::View> mask(int tag) const;
  void placeCardViews(const os::ui::Rect& window, double gap);

  std::weak_ptr<QZZBarScanControllerDelegate> scanDelegate_;
  long showType_ = 0;
  std::shared_ptr<QZCTrellisModel> orderInfo_;
  std::shared_ptr<os::ui::ViewController> popTo_;
  std::vector<long> typeArr_;

  std::shared_ptr<os::camera::ReaderView> readerView_;
  os::ui::Rect qrRect_, barcodeRect_, effectiveRect_;
  long firstScanType_ = 0, selScanType_ = 0;
  std::shared_ptr<os::ui::View> hideView_, hideCenterView_;
  std::shared_ptr<os::ui::ImageView> scanNetView_;
  std::vector<std::shared_ptr<os::ui::ImageView>> corners_;
  os::ui::Size cornerImageSize_, scanNetImageSize_;
  std::shared_ptr<os::ui::Button> flashButton_, manualInputButton_;
  std::shared_ptr<os::ui::Label> tipLabel_;
  bool state_ = false;
  bool stopAnimate_ = false;
  bool isStop_ = false;
  bool swipeToPopEnabled_ = true;
  std::string lastRefused_;  // the last text refused, said once while the camera keeps seeing it
};
