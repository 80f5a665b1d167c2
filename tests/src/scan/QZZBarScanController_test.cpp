// The barcode scanner page over the camera stand-in: its scan window, the codes zbar reads from
// pictures made by zint, the two hand-over modes, manual input, back, the torch and a denied camera.
#include <gtest/gtest.h>

#include "QZCUser/TRELLIS/QZCTrellisModel.h"
#include "os/camera/Camera.h"
#include "os/foundation/ClassRegistry.h"
#include "os/foundation/Device.h"
#include "os/ui/AlertView.h"
#include "os/ui/Application.h"
#include "os/ui/Screen.h"
#include "os/ui/Testing.h"
#include "os/ui/Window.h"
#include "scan/QZZBarScanController.h"
#include "tests/src/ui/UITestSupport.h"
#include "tests/support/ui/CodePictures.h"
#include "ui/QZCURLRouteProtocols.h"
#include "tests/support/ThreadWait.h"

using os::ui::Rect;

namespace {

// Stands in for the paper waybill page: what the scanner hands it.
class PaperPage : public QZInternalBaseViewController, public QZZBarScanResultPage {
 public:
  void setOrderInfo(std::shared_ptr<QZCTrellisModel> order) override { order_ = std::move(order); }
  void setZbarScanResult(std::optional<std::string> number) override { number_ = std::move(number); }
  void setPopToViewController(std::shared_ptr<os::ui::ViewController> page) override { popTo_ = std::move(page); }
  std::shared_ptr<QZCTrellisModel> order_;
  std::optional<std::string> number_;
  std::shared_ptr<os::ui::ViewController> popTo_;
};

class Listener : public QZZBarScanControllerDelegate {
 public:
  void didFind(const os::Value& result, QZZBarScanController& sender) override {
    // The picture as the courier sees it when the code is read, before the page closes.
    if (!snapshotName.empty()) uitest::keepSnapshot(*sender.view()->window(), snapshotName);
    heard.push_back("found:" + result.value(kQZZBarScanResultKey, std::string("?")));
  }
  void exitScan(QZZBarScanController& sender) override {
    // The scanner is still on top when the exit is heard.
    heard.push_back(sender.navigationController() && sender.navigationController()->topViewController().get() == &sender
                        ? "exit-on-top"
                        : "exit");
  }
  std::vector<std::string> heard;
  std::string snapshotName;
};

class ScannerTest : public uitest::StackTest {
 protected:
  void SetUp() override {
    os::camera::sim::reset();
    uitest::StackTest::SetUp();
    os::ClassRegistry::shared().registerClass<PaperPage>(kQZZBarScanPaperPageClass);
    os::ClassRegistry::shared().addRole(kQZZBarScanPaperPageClass, kQZCPageClassRole);
    listener_ = std::make_shared<Listener>();
  }
  void TearDown() override {
    scanner_.reset();
    os::ClassRegistry::shared().unregisterClass(kQZZBarScanPaperPageClass);
    uitest::StackTest::TearDown();
    os::camera::sim::reset();
    os::ui::Application::sharedApplication().setStatusBarHidden(false);
    os::RunLoop::main().reset();
  }
  void open(long showType) {
    scanner_ = std::make_shared<QZZBarScanController>();
    scanner_->setScanDelegate(listener_);
    scanner_->setShowType(showType);
    order_ = std::make_shared<QZCTrellisModel>();
    scanner_->setOrderInfo(order_);
    scanner_->setBackMailNumberPagePopToViewController(root_);
    scanner_->setTitle(std::string(""));
    nav_->pushViewController(scanner_, true);
    settle();
    ASSERT_EQ(nav_->topViewController(), scanner_);
  }
  // The camera sees the picture `frames` times; waits until the scanner's reader has decoded them.
  void cameraSees(const os::ui::ImageRef& picture, int frames = 1) {
    auto reader = scanner_->readerView();
    uint64_t before = reader->decodedFrames();
    os::camera::sim::showPicture(picture);
    for (int i = 1; i < frames; ++i) os::camera::sim::deliverFrame();
    // Frames that arrive while one is decoded wait (the newest only), and none is decoded once the
    // scanner has gone from the screen.
    ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return reader->decodedFrames() > before; }, testsupport::kThreadWaitSeconds));
    os::camera::sim::waitForDecoding();
    os::RunLoop::main().drain();
    settle();
  }
  static os::camera::SymbolSet symbols(std::vector<std::string> texts) {
    os::camera::SymbolSet set;
    for (auto& t : texts) set.push_back({os::camera::SymbolType::code128, "CODE-128", t, 1, {}});
    return set;
  }

  std::shared_ptr<Listener> listener_;
  std::shared_ptr<QZZBarScanController> scanner_;
  std::shared_ptr<QZCTrellisModel> order_;
};

TEST_F(ScannerTest, TheScanWindowMasksAndCropFollowTheScreen) {
  os::ui::Screen small = os::ui::Screen::main();
  small.bounds = Rect(0, 0, 320, 568);
  os::ui::Screen::setMain(small);
  open(0);
  EXPECT_EQ(scanner_->barcodeRect(), Rect(10, 209, 300, 150));
  EXPECT_EQ(scanner_->effectiveRect(), scanner_->barcodeRect());
  EXPECT_EQ(scanner_->selScanType(), 0);
  auto hide = scanner_->hideView();
  ASSERT_TRUE(hide);
  EXPECT_EQ(hide->viewWithTag(500)->frame(), Rect(0, 0, 320, 209));
  EXPECT_EQ(hide->viewWithTag(503)->frame(), Rect(0, 353, 320, 221));  // y + h - 6, 209 + 12
  EXPECT_EQ(hide->viewWithTag(501)->frame(), Rect(0, 209, 10, 144));
  EXPECT_EQ(hide->viewWithTag(502)->frame(), Rect(310, 209, 15, 144));
  EXPECT_EQ(scanner_->hideCenterView()->frame(), Rect(10, 209, 300, 144));
  double cw = hide->viewWithTag(504)->frame().width(), ch = hide->viewWithTag(504)->frame().height();
  EXPECT_EQ(hide->viewWithTag(507)->frame(), Rect(310 - cw, 209 + 150 - 6 - ch + 2, cw, ch));
  // The reader lies under the masks, and reads the window in the camera's axes.
  auto& subviews = scanner_->view()->subviews();
  ASSERT_GE(subviews.size(), 2u);
  EXPECT_EQ(subviews[0], scanner_->readerView());
  EXPECT_EQ(subviews[1], hide);
  Rect crop = scanner_->readerView()->scanCrop();
  EXPECT_DOUBLE_EQ(crop.x(), 209.0 / 568);
  EXPECT_DOUBLE_EQ(crop.y(), 10.0 / 320);
  EXPECT_DOUBLE_EQ(crop.width(), 150.0 / 568);
  EXPECT_DOUBLE_EQ(crop.height(), 300.0 / 320);
  // The tip sits 18 under the window; the manual button 20 above the bottom, both shown after 0.2 s.
  EXPECT_EQ(scanner_->tipLabel()->text(), std::optional<std::string>("将码放入框内，即可自动扫描"));
  EXPECT_EQ(scanner_->tipLabel()->frame().y(), 209 + 150 + 18);
  EXPECT_EQ(scanner_->manualInputButton()->frame(), Rect(125, 568 - 20 - 70, 70, 70));
  EXPECT_FALSE(scanner_->tipLabel()->isHidden());
  EXPECT_FALSE(scanner_->manualInputButton()->isHidden());
  // The scan line sweeps the window every 1.9 s while the scanner shows.
  EXPECT_TRUE(scanner_->scanNetView()->isAnimating());
  os::RunLoop::main().advance(4);
  EXPECT_TRUE(scanner_->scanNetView()->isAnimating());
  // The bar, the status bar and the swipe-back are away while it shows.
  EXPECT_TRUE(nav_->isNavigationBarHidden());
  EXPECT_TRUE(os::ui::Application::sharedApplication().isStatusBarHidden());
  EXPECT_FALSE(nav_->interactivePopGestureRecognizer()->isEnabled());
  os::ui::Screen::setMain(os::ui::Screen());
}

TEST_F(ScannerTest, HandBackDeliversTheFirstTextOnceAndCloses) {
  open(0);
  uitest::keepSnapshot(*window_, "barcode_scanner_empty");
  auto picture = testsupport::codeOnPhoneScreen(testsupport::makeBarcode("20", "YT1234567890123"));
  auto reader = scanner_->readerView();
  listener_->snapshotName = "barcode_scanner";
  os::camera::sim::showPicture(picture);
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return reader->decodedFrames() >= 1; }, testsupport::kThreadWaitSeconds));
  os::camera::sim::deliverFrame();
  os::camera::sim::deliverFrame();
  os::camera::sim::waitForDecoding();
  os::RunLoop::main().drain();
  settle();
  EXPECT_EQ(listener_->heard, std::vector<std::string>{"found:YT1234567890123"});
  EXPECT_EQ(nav_->topViewController(), root_);
  // Gone from the screen: the reader stopped, the bars are back.
  EXPECT_FALSE(reader->isRunning());
  EXPECT_FALSE(nav_->isNavigationBarHidden());
  EXPECT_FALSE(os::ui::Application::sharedApplication().isStatusBarHidden());
  EXPECT_TRUE(nav_->interactivePopGestureRecognizer()->isEnabled());
}

TEST_F(ScannerTest, TextsAreHandedOnAsReadAndBadUTF8IsRefused) {
  struct Case {
    std::vector<std::string> read;
    std::optional<std::string> expected;  // absent: refused, nothing handed on
  } cases[] = {
      {{"http://a.example/w?id=1"}, "http://a.example/w?id=1"},
      {{"https://a.example/x"}, "https://a.example/x"},
      // A network code is passed on as it is: nothing is rewritten or copied for other apps.
      {{"ssid:Home;pwd:secret;x"}, "ssid:Home;pwd:secret;x"},
      {{"ssid:NoSeparators"}, "ssid:NoSeparators"},
      {{"SF1234567890", "YT000"}, "SF1234567890"},  // the first of the set
      {{"bad\xff\xfe"}, std::nullopt},
      {{"YT6000\xff" "000077", "YT6000000077"}, std::nullopt},  // the first of the set decides
  };
  for (const auto& c : cases) {
    listener_->heard.clear();
    open(0);
    scanner_->readerViewDidReadSymbols(*scanner_->readerView(), symbols(c.read), nullptr);
    settle();
    if (c.expected) {
      EXPECT_EQ(listener_->heard, std::vector<std::string>{"found:" + *c.expected}) << c.read[0];
    } else {
      EXPECT_TRUE(listener_->heard.empty()) << c.read[0];
      EXPECT_EQ(nav_->topViewController(), scanner_) << c.read[0];
      EXPECT_TRUE(os::ui::driver::findByText(window_, QZZBarScanController::kNotUTF8Refusal)) << c.read[0];
      nav_->popToViewController(root_, false);
      settle();
    }
  }
}

TEST_F(ScannerTest, PaperModeOpensOnePaperPageWithTheNumberHowEverManyFramesDecode) {
  open(1);
  cameraSees(testsupport::codeOnPhoneScreen(testsupport::makeBarcode("20", "YT7000000001")), 4);
  auto paper = std::dynamic_pointer_cast<PaperPage>(nav_->topViewController());
  ASSERT_TRUE(paper);
  EXPECT_EQ(paper->number_, std::optional<std::string>("YT7000000001"));
  EXPECT_EQ(paper->order_, order_);
  EXPECT_EQ(paper->popTo_, root_);
  EXPECT_EQ(nav_->viewControllers().size(), 3u);  // root, scanner under the paper page, paper page
  EXPECT_TRUE(listener_->heard.empty());
  // A result handed straight to the scanner after it stopped changes nothing either.
  scanner_->readerViewDidReadSymbols(*scanner_->readerView(), symbols({"YT7000000002"}), nullptr);
  settle();
  EXPECT_EQ(nav_->viewControllers().size(), 3u);
}

TEST_F(ScannerTest, ManualInputAndBack) {
  // Paper mode: an empty paper page.
  open(1);
  scanner_->manualInputButton()->sendActionsForControlEvents(os::ui::ControlEvent::touchUpInside);
  settle();
  auto paper = std::dynamic_pointer_cast<PaperPage>(nav_->topViewController());
  ASSERT_TRUE(paper);
  EXPECT_FALSE(paper->number_);
  EXPECT_EQ(paper->popTo_, root_);
  nav_->popToViewController(root_, false);
  settle();
  // Hand-back mode: back to the opener, with no result.
  open(0);
  scanner_->manualInputButton()->sendActionsForControlEvents(os::ui::ControlEvent::touchUpInside);
  settle();
  EXPECT_EQ(nav_->topViewController(), root_);
  EXPECT_TRUE(listener_->heard.empty());
  // Back: the delegate hears the exit before the scanner leaves.
  open(0);
  ASSERT_TRUE(scanner_->backButton());
  EXPECT_EQ(scanner_->backButton()->frame().origin, (os::ui::Point{17, 17}));
  ASSERT_TRUE(os::ui::driver::tap(scanner_->backButton()));
  settle();
  EXPECT_EQ(listener_->heard, std::vector<std::string>{"exit-on-top"});
  EXPECT_EQ(nav_->topViewController(), root_);
}

TEST_F(ScannerTest, TheTorchSwitchesTorchAndFlashTogether) {
  open(0);
  auto flash = scanner_->flashButton();
  ASSERT_TRUE(flash);
  Rect screen = os::ui::Screen::main().bounds;
  EXPECT_EQ(flash->frame().x(), screen.width() - flash->frame().width() - 20);
  auto* camera = os::camera::defaultVideoDevice();
  ASSERT_TRUE(os::ui::driver::tap(flash));
  EXPECT_TRUE(scanner_->state());
  EXPECT_EQ(camera->torchMode(), os::camera::TorchMode::on);
  EXPECT_EQ(camera->flashMode(), os::camera::FlashMode::on);
  EXPECT_EQ(flash->imageForState(os::ui::ControlState::normal)->name(), "ocr_flash-on");
  ASSERT_TRUE(os::ui::driver::tap(flash));
  EXPECT_EQ(camera->torchMode(), os::camera::TorchMode::off);
  EXPECT_EQ(flash->imageForState(os::ui::ControlState::normal)->name(), "ocr_flash-off");
  nav_->popViewControllerAnimated(false);
  settle();
  // A camera without torch and flash: no switch, and the torch calls do nothing.
  os::camera::sim::setCameraEquipment(true, false);
  open(0);
  EXPECT_FALSE(scanner_->flashButton());
  scanner_->setTorchState(true);
  EXPECT_EQ(camera->torchMode(), os::camera::TorchMode::off);
}

TEST_F(ScannerTest, ADeniedCameraIsExplainedAndTheCourierCanStillTypeTheNumber) {
  for (auto status : {os::camera::AuthorizationStatus::notDetermined, os::camera::AuthorizationStatus::authorized,
                      os::camera::AuthorizationStatus::restricted, os::camera::AuthorizationStatus::denied}) {
    os::camera::sim::setAuthorizationStatus(status);
    bool denied = status == os::camera::AuthorizationStatus::restricted || status == os::camera::AuthorizationStatus::denied;
    EXPECT_EQ(QZZBarScanController::userHasDeniedCameraAccess(), denied);
  }
  open(1);
  auto alert = std::dynamic_pointer_cast<os::ui::AlertView>(
      os::ui::driver::findByText(window_, "请在iPhone的“设置-隐私-相机”选项中，允许Pobblet访问你的相机"));
  auto shown = os::ui::driver::findByText(window_, "好");
  ASSERT_TRUE(shown);
  uitest::keepSnapshot(*window_, "barcode_scanner_denied");
  ASSERT_TRUE(os::ui::driver::tap(shown));
  settle();
  EXPECT_FALSE(os::ui::driver::findByText(window_, "好"));
  EXPECT_EQ(nav_->topViewController(), scanner_);
  scanner_->gotoBackMailNumberPage();
  settle();
  EXPECT_TRUE(std::dynamic_pointer_cast<PaperPage>(nav_->topViewController()));
  (void)alert;
}

}  // namespace

namespace {

TEST(ScannerDevice, MachineNamesAndTheModelsWithoutAScanner) {
  const std::pair<const char*, const char*> names[] = {{"x86_64", "ios_Simulator"}, {"iPhone2,1", "iPhone_3GS"},
                                                       {"iPod4,1", "iPod_Touch_4G"}, {"iPad2,1", "iPad_2"},
                                                       {"iPhone8,1", "iPhone8,1"}};
  for (const auto& [raw, name] : names) EXPECT_EQ(QZZBarScanController::machineName(raw), name) << raw;
  struct Case {
    const char* machine;
    const char* system;
    bool skarn, scanner;
  } cases[] = {{"iPhone8,1", "12.4", true, true}, {"iPhone2,1", "12.4", false, false},
               {"iPod4,1", "12.4", true, false}, {"iPhone8,1", "5.1", true, false}};
  for (const auto& c : cases) {
    os::DeviceInfo info = os::deviceDescription();
    info.machine = c.machine;
    info.systemVersion = c.system;
    os::setDevice(info);
    EXPECT_EQ(QZZBarScanController::canSurpportSkarn(), c.skarn) << c.machine;
    EXPECT_EQ(QZZBarScanController::canSurpport(), c.scanner) << c.machine << " " << c.system;
  }
  os::resetDevice();
}

}  // namespace

namespace {

os::ui::ImageRef qrOnPhoneScreen(const std::string& text) {
  return testsupport::codeOnPhoneScreen(testsupport::makeQRCode(text));
}

TEST_F(ScannerTest, AQRCodeOfUTF8ChineseIsHandedOnAsWritten) {
  open(0);
  cameraSees(qrOnPhoneScreen("运单YT12345678"));
  EXPECT_EQ(listener_->heard, std::vector<std::string>{"found:运单YT12345678"});
}

// A code holding control characters (two lines) is refused on the scanner with a clear word, once
// while the camera keeps seeing it; nothing is handed on and the scanner stays for the next code.
TEST_F(ScannerTest, ATextWithControlCharactersIsRefusedOnTheScannerAndNothingIsHandedOn) {
  const std::vector<std::string> bad = {"YT5000000001\nSF1234567890", "YT500\t0000001", "YT5000000001\r",
                                        "YT\u2028500", "YT\u0085500", std::string("YT5\0" "00", 5), "YT\x7f" "5"};
  for (const auto& text : bad) {
    EXPECT_TRUE(QZZBarScanController::hasControlCharacters(text)) << text;
  }
  const std::vector<std::string> good = {"YT5000000001", "运单YT12345678", "http://a.example/w?id=1", "ssid:Home;pwd:x"};
  for (const auto& text : good) {
    EXPECT_FALSE(QZZBarScanController::hasControlCharacters(text)) << text;
  }
  for (long mode : {0L, 1L}) {
    listener_->heard.clear();
    os::camera::sim::reset();  // the camera no longer sees the last round's code
    open(mode);
    cameraSees(qrOnPhoneScreen("YT5000000001\nSF1234567890"), 3);
    EXPECT_TRUE(listener_->heard.empty());
    EXPECT_EQ(nav_->topViewController(), scanner_) << mode;
    EXPECT_TRUE(os::ui::driver::findByText(window_, QZZBarScanController::kControlCharactersRefusal));
    EXPECT_FALSE(scanner_->isStop());
    uitest::keepSnapshot(*window_, "barcode_scanner_refused_two_lines");
    // The next code, a plain number, goes on as usual.
    os::RunLoop::main().advance(2.5);
    cameraSees(testsupport::codeOnPhoneScreen(testsupport::makeBarcode("20", "YT5000000001")));
    if (mode == 0) {
      EXPECT_EQ(listener_->heard, std::vector<std::string>{"found:YT5000000001"});
    } else {
      auto paper = std::dynamic_pointer_cast<PaperPage>(nav_->topViewController());
      ASSERT_TRUE(paper);
      EXPECT_EQ(paper->number_, std::optional<std::string>("YT5000000001"));
    }
    nav_->popToViewController(root_, false);
    settle();
  }
}

// A QR code whose bytes are no UTF-8 text (a byte 0xFF amid the number, as qrencode writes it in 8-bit
// mode) reaches the scanner as those bytes: it says why it takes nothing and stays open for the next
// code, as it does for control characters.
TEST_F(ScannerTest, AQRCodeWhoseBytesAreNotUTF8IsRefusedOnTheScannerAndItStaysOpen) {
  const std::string bytes = "YT6000\xff" "000077";
  for (long mode : {0L, 1L}) {
    listener_->heard.clear();
    os::camera::sim::reset();
    open(mode);
    cameraSees(qrOnPhoneScreen(bytes), 3);
    EXPECT_TRUE(listener_->heard.empty()) << mode;
    EXPECT_EQ(nav_->topViewController(), scanner_) << mode;
    EXPECT_TRUE(os::ui::driver::findByText(window_, QZZBarScanController::kNotUTF8Refusal)) << mode;
    EXPECT_FALSE(scanner_->isStop());
    uitest::keepSnapshot(*window_, "barcode_scanner_refused_not_utf8");
    os::RunLoop::main().advance(2.5);
    EXPECT_FALSE(os::ui::driver::findByText(window_, QZZBarScanController::kNotUTF8Refusal)) << mode;
    cameraSees(testsupport::codeOnPhoneScreen(testsupport::makeBarcode("20", "YT6000000077")));
    if (mode == 0) {
      EXPECT_EQ(listener_->heard, std::vector<std::string>{"found:YT6000000077"});
    } else {
      auto paper = std::dynamic_pointer_cast<PaperPage>(nav_->topViewController());
      ASSERT_TRUE(paper);
      EXPECT_EQ(paper->number_, std::optional<std::string>("YT6000000077"));
    }
    nav_->popToViewController(root_, false);
    settle();
  }
}

// A code whose number holds a character that shows nothing (a zero-width space, a direction mark, a
// byte order mark, a soft hyphen, a word joiner) looks right and is refused by the server: the scanner
// refuses it with a clear word, as it does control characters, and hands nothing on.
TEST_F(ScannerTest, ATextWithInvisibleCharactersIsRefusedOnTheScannerAndNothingIsHandedOn) {
  const std::vector<std::string> bad = {"YT\u200B5000000001", "YT5000000001\u200C", "\u200DYT5000000001",
                                        "YT500\u200E0000001", "YT500\u202E0000001", "\uFEFFYT5000000001",
                                        "YT50\u00AD00000001", "YT50\u206000000001", "YT5\uFE0F000000001",
                                        "YT5\u3164000000001"};
  for (const auto& text : bad) {
    EXPECT_TRUE(QZZBarScanController::hasInvisibleCharacters(text)) << text;
    EXPECT_EQ(QZZBarScanController::refusalOf(text), std::optional<std::string>(QZZBarScanController::kInvisibleCharactersRefusal)) << text;
  }
  const std::vector<std::string> good = {"YT5000000001", "运单YT12345678", "SF 1234-5678", "ЯТ123", "١٢٣"};
  for (const auto& text : good) {
    EXPECT_FALSE(QZZBarScanController::hasInvisibleCharacters(text)) << text;
    EXPECT_FALSE(QZZBarScanController::refusalOf(text)) << text;
  }
  for (long mode : {0L, 1L}) {
    listener_->heard.clear();
    os::camera::sim::reset();
    open(mode);
    cameraSees(qrOnPhoneScreen("YT\u200B5000000002"), 3);
    EXPECT_TRUE(listener_->heard.empty()) << mode;
    EXPECT_EQ(nav_->topViewController(), scanner_) << mode;
    EXPECT_TRUE(os::ui::driver::findByText(window_, QZZBarScanController::kInvisibleCharactersRefusal)) << mode;
    EXPECT_FALSE(scanner_->isStop());
    uitest::keepSnapshot(*window_, "barcode_scanner_refused_zero_width_space");
    os::RunLoop::main().advance(2.5);
    cameraSees(testsupport::codeOnPhoneScreen(testsupport::makeBarcode("20", "YT5000000002")));
    if (mode == 0) {
      EXPECT_EQ(listener_->heard, std::vector<std::string>{"found:YT5000000002"});
    } else {
      auto paper = std::dynamic_pointer_cast<PaperPage>(nav_->topViewController());
      ASSERT_TRUE(paper);
      EXPECT_EQ(paper->number_, std::optional<std::string>("YT5000000002"));
    }
    nav_->popToViewController(root_, false);
    settle();
  }
}

}  // namespace
