/*
 * Runs a scan page over the camera picture and hands on the text of the first accepted code.
 * viewDidLoad sets the scan window, builds the overlay through setDefaultScanType and only then
 * the camera, whose crop needs effectiveRect_. A read goes through resultText and refusalOf; an
 * accepted one opens the paper page when showType_ is 1, or else goes to the delegate before the
 * page pops. isStop_ blocks further reads and stopAnimate_ ends the line's sweep;
 * removeScanAlertView clears both when the page appears or the overlay is tapped.
 */
#include "scan/QZZBarScanController.h"

#include <cmath>

#include "QZCUser/Skein/QZSkein.h"
#include "base/QZXLog.h"
#include "os/foundation/ClassRegistry.h"
#include "os/foundation/Device.h"
#include "os/foundation/Text.h"
#include "os/foundation/UTF8.h"
#include "os/ui/AlertView.h"
#include "os/ui/Application.h"
#include "os/ui/BarButtonItem.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/NavigationController.h"
#include "os/ui/NavigationItem.h"
#include "os/ui/Screen.h"
#include "ui/QZCURLRouteProtocols.h"
#include "ui/QZXColorCategory.h"
#include "ui/QZXImageCategory.h"

using os::ui::Rect;

namespace {

// Tags by which mask() finds the overlay's parts again, so each has to be unique within hideView_.
constexpr int kTopMask = 500, kLeftMask = 501, kRightMask = 502, kBottomMask = 503;
constexpr int kCorner1 = 504, kCorner2 = 505, kCorner3 = 506, kCorner4 = 507;
constexpr int kCentreView = 508, kScanLine = 509;
constexpr double kLineSweep = 1.9;

Rect screenBounds() { return os::ui::Screen::main().bounds; }

// A picture that cannot be loaded counts as size zero.
os::ui::Size imageSize(const char* name) {
  auto image = os::ui::Image::named(name);
  return image ? image->size() : os::ui::Size{};
}

}  // namespace

QZZBarScanController::QZZBarScanController() = default;

QZZBarScanController::~QZZBarScanController() {
  // The reader is stopped and loses its delegate before the page goes, so it has no way left to
  // report to it.
  if (readerView_) {
    readerView_->stop();
    readerView_->setReaderDelegate({});
  }
  scanDelegate_.reset();
  setBackButton(nullptr);
}

// ------------------------------------------------------------------------------------ loading

void QZZBarScanController::viewDidLoad() {
  QZInternalBaseViewController::viewDidLoad();
  // The button actions hold the page weakly: the page owns the buttons, and a strong reference
  // would form a cycle that keeps it from being destroyed.
  auto weak = weak_from_this_as<QZZBarScanController>();
  // The bar's back item (the bar is hidden while the scanner shows; the visible back is the next one).
  auto barBack = std::make_shared<os::ui::Button>(Rect(0, 0, 44, 44));
  barBack->setImage(os::ui::Image::named("BackButtonNormal"), os::ui::ControlState::normal);
  barBack->setImage(os::ui::Image::named("BackButtonHighlighted"), os::ui::ControlState::highlighted);
  barBack->addTarget(this, [weak](os::ui::Control&) { if (auto s = weak.lock()) s->onBack(); },
                     os::ui::ControlEvent::touchUpInside);
  navigationItem()->setLeftBarButtonItem(os::ui::BarButtonItem::withCustomView(barBack));

  // The base's back button gives way to the scanner's own, over the camera picture.
  if (auto old = backButton()) old->removeFromSuperview();
  auto back = std::make_shared<os::ui::Button>();
  auto backImage = os::ui::Image::named("ocrBack");
  back->setImage(backImage, os::ui::ControlState::normal);
  // Sized to its picture, or 30 by 30 if the picture is missing.
  back->setFrame(Rect(17, 17, backImage ? backImage->size().width : 30, backImage ? backImage->size().height : 30));
  back->addTarget(this, [weak](os::ui::Control&) { if (auto s = weak.lock()) s->onBack(); },
                  os::ui::ControlEvent::touchUpInside);
  view()->addSubview(back);
  setBackButton(back);

  stopAnimate_ = false;
  isStop_ = false;
  // Zero marks the pictures as not yet measured; buildCardHideView reads their sizes when it finds
  // the corner size at zero.
  cornerImageSize_ = scanNetImageSize_ = os::ui::Size{};

  // flashButton_ stays null on a device without torch and flash, which is why its later uses test
  // it.
  if (canShowFlash()) {
    auto image = os::ui::Image::named("ocr_flash-off");
    os::ui::Size size = image ? image->size() : os::ui::Size{30, 30};
    flashButton_ = std::make_shared<os::ui::Button>(Rect(screenBounds().width() - size.width - 20, 17, size.width, size.height));
    flashButton_->setImage(image, os::ui::ControlState::normal);
    flashButton_->addTarget(this, [weak](os::ui::Control&) { if (auto s = weak.lock()) s->doFlash(); },
                            os::ui::ControlEvent::touchUpInside);
    view()->addSubview(flashButton_);
  }

  // The scan window: centred, twice as wide as high, 10 points from each side.
  double w = screenBounds().width(), h = screenBounds().height();
  // On a 375 by 667 screen the window is 355 by 177.5 at (10, 244.75): 333.5 is the middle, less a
  // quarter of 355.
  Rect window(10, h / 2 - (w - 20) / 4, w - 20, (w - 20) / 2);
  qrRect_ = barcodeRect_ = window;

  // Without any configured type the page starts as type 0. The order matters: setDefaultScanType
  // picks effectiveRect_ from the rectangles just set, and setupCamera turns it into the crop.
  firstScanType_ = typeArr_.empty() ? 0 : typeArr_.front();
  setDefaultScanType(firstScanType_);
  setupCamera();
}

// Made on first use and added to the view hidden. The y of 366 is only a start value;
// layOutTipAndButton moves the label below the window and shows it.
std::shared_ptr<os::ui::Label> QZZBarScanController::tipLabel() {
  if (!tipLabel_) {
    tipLabel_ = std::make_shared<os::ui::Label>(Rect(0, 366, screenBounds().width(), 16));
    tipLabel_->setBackgroundColor(os::ui::Color::clear());
    tipLabel_->setFont(os::ui::Font::systemFont(16));
    tipLabel_->setTextAlignment(os::ui::TextAlignment::center);
    tipLabel_->setTextColor(os::ui::Color::white());
    tipLabel_->setHidden(true);
    view()->addSubview(tipLabel_);
  }
  return tipLabel_;
}

// Made on first use, also hidden and without its final place. A radius of 35 on a 70 by 70 button
// makes it a circle.
std::shared_ptr<os::ui::Button> QZZBarScanController::manualInputButton() {
  if (!manualInputButton_) {
    manualInputButton_ = std::make_shared<os::ui::Button>(Rect(0, 0, 70, 70));
    manualInputButton_->layer().setCornerRadius(35);
    manualInputButton_->layer().setMasksToBounds(true);
    manualInputButton_->setBackgroundImage(qzx_imageWithColor(qzx_colorWithRGB(0x000000, 0.3)), os::ui::ControlState::normal);
    manualInputButton_->setTitle(std::string("手动输入"), os::ui::ControlState::normal);
    manualInputButton_->setTitleColor(qzx_colorWithRGB(0xFFFFFF), os::ui::ControlState::normal);
    manualInputButton_->titleLabel()->setFont(os::ui::Font::systemFont(13));
    auto weak = weak_from_this_as<QZZBarScanController>();
    manualInputButton_->addTarget(this, [weak](os::ui::Control&) { if (auto s = weak.lock()) s->gotoBackMailNumberPage(); },
                                  os::ui::ControlEvent::touchUpInside);
    manualInputButton_->setHidden(true);
    view()->addSubview(manualInputButton_);
  }
  return manualInputButton_;
}

// Type 0 is the barcode layout and type 1 the QR layout. Any other number is recorded in
// selScanType_ but leaves the overlay and effectiveRect_ as they are.
void QZZBarScanController::setDefaultScanType(long type) {
  if (type == 0) {
    enterBarcodeTab();
    effectiveRect_ = barcodeRect_;
  } else if (type == 1) {
    enterQRTab();
    effectiveRect_ = qrRect_;
  }
  selScanType_ = type;
}

// Moves the tip and the manual input button to their places for the given window, then builds or
// moves the overlay. Both controls stay hidden until the first animation has ended, so they are
// not seen travelling from their start frames.
void QZZBarScanController::layOutTipAndButton(bool qr) {
  Rect window = qr ? qrRect_ : barcodeRect_;
  auto tip = tipLabel();
  auto button = manualInputButton();
  auto weak = weak_from_this_as<QZZBarScanController>();
  os::ui::View::animate(
      0.2, 0, os::ui::AnimationOption::allowUserInteraction,
      [&] {
        Rect f = tip->frame();
        // 18 below the window: 244.75 + 177.5 + 18 = 440.25 on a 667 high screen.
        f.origin.y = window.y() + window.height() + 18;
        // The QR layout gives the tip two lines of 16, hence the height of 32.
        if (qr) {
          tip->setNumberOfLines(2);
          f.size.height = 32;
        }
        tip->setFrame(f);
        tip->setText(std::string("将码放入框内，即可自动扫描"));
        Rect b = button->frame();
        // Centred, with its lower edge 20 above the screen's: a 70 high button starts at y 577 on
        // a 667 high screen.
        b.origin.x = (screenBounds().width() - b.width()) / 2;
        b.origin.y = screenBounds().height() - 20 - b.height();
        button->setFrame(b);
      },
      [weak](bool) {
        auto self = weak.lock();
        if (!self) return;
        self->tipLabel()->setHidden(false);
        self->manualInputButton()->setHidden(false);
      });
  buildCardHideView(window, 6);
  if (scanNetView_) scanNetView_->setHidden(false);
}

void QZZBarScanController::enterBarcodeTab() { layOutTipAndButton(false); }

void QZZBarScanController::enterQRTab() { layOutTipAndButton(true); }

// Null before the overlay is built or for a tag it does not hold. placeCardViews uses the result
// unchecked, so it may run only once all tagged views are in hideView_.
std::shared_ptr<os::ui::View> QZZBarScanController::mask(int tag) const {
  return hideView_ ? hideView_->viewWithTag(tag) : nullptr;
}

// Lays four dimmed masks, the clear centre and the corner pictures around the window, with
// whole-number sizes. With the window of 355 by 177.5 at (10, 244.75) on 375 by 667 and a gap of
// 6, t and b are 244, m is 173 and r is 15. The centre then covers y 244 to 417 and the bottom
// mask starts at 416.25.
void QZZBarScanController::placeCardViews(const Rect& window, double gap) {
  Rect screen = screenBounds();
  double W = screen.width(), H = screen.height();
  double x = window.x(), y = window.y(), w = window.width(), h = window.height(), g = gap;
  double t = std::trunc(y);
  double b = std::trunc(H - y - h);
  double m = std::trunc(H - b - t - g);
  double r = std::trunc(W - x - w + 5);
  double cw = cornerImageSize_.width, ch = cornerImageSize_.height;
  mask(kTopMask)->setFrame(Rect(0, 0, W, t));
  // The gap raises the mask's top edge, and the height of b + 2 * g makes it reach past the
  // screen's lower edge, so no undimmed strip remains there.
  mask(kBottomMask)->setFrame(Rect(0, y + h - g, W, b + 2 * g));
  mask(kLeftMask)->setFrame(Rect(0, y, x, m));
  mask(kRightMask)->setFrame(Rect(x + w, y, r, m));
  hideCenterView_->setFrame(Rect(x, t, w, m));
  // One size, measured from "scan_1", serves all four corners; the right and lower ones subtract
  // it to end at the window's edges.
  mask(kCorner1)->setFrame(Rect(x, t, cw, ch));
  mask(kCorner2)->setFrame(Rect(x + w - cw, t, cw, ch));
  mask(kCorner3)->setFrame(Rect(x, y + h - g - ch + 2, cw, ch));
  mask(kCorner4)->setFrame(Rect(x + w - cw, y + h - g - ch + 2, cw, ch));
}

// Builds the overlay on the first call and only moves it on later ones, so the views, the tap
// recognizer and the line's sweep are not created twice.
void QZZBarScanController::buildCardHideView(const Rect& window, double gap) {
  // Comes first because placeCardViews needs the corner size and the line's start frame needs its
  // height.
  if (cornerImageSize_.width == 0 && cornerImageSize_.height == 0) {
    cornerImageSize_ = imageSize("scan_1");
    scanNetImageSize_ = imageSize("scan_baseline");
  }
  double lineHeight = scanNetImageSize_.height;
  if (hideView_) {
    // A change of type: the line goes back above the window and the card moves to its new place.
    scanNetView_->setFrame(Rect(0, -lineHeight, window.width(), lineHeight));
    os::ui::View::animate(0.2, 0, os::ui::AnimationOption::allowUserInteraction, [&] { placeCardViews(window, gap); });
    return;
  }
  hideView_ = std::make_shared<os::ui::View>(screenBounds());
  hideView_->setBackgroundColor(os::ui::Color::clear());
  for (int tag : {kTopMask, kBottomMask, kLeftMask, kRightMask}) {
    auto m = std::make_shared<os::ui::View>();
    m->setBackgroundColor(qzx_colorWithRGB(0x000000, 0.5));
    m->setTag(tag);
    hideView_->addSubview(m);
  }
  hideCenterView_ = std::make_shared<os::ui::View>();
  hideCenterView_->setTag(kCentreView);
  hideCenterView_->setBackgroundColor(os::ui::Color::clear());
  // The line starts above the centre view and ends below it; clipping hides it outside the window.
  hideCenterView_->setClipsToBounds(true);
  hideView_->addSubview(hideCenterView_);
  // Starts one line height above the window, so it slides in from the edge.
  scanNetView_ = std::make_shared<os::ui::ImageView>(Rect(0, -lineHeight, window.width(), lineHeight));
  scanNetView_->setImage(os::ui::Image::named("scan_baseline"));
  scanNetView_->setTag(kScanLine);
  hideCenterView_->addSubview(scanNetView_);
  const std::pair<const char*, int> corners[] = {{"scan_1", kCorner1}, {"scan_2", kCorner2}, {"scan_3", kCorner3}, {"scan_4", kCorner4}};
  for (const auto& [name, tag] : corners) {
    auto corner = std::make_shared<os::ui::ImageView>(os::ui::Image::named(name));
    corner->setTag(tag);
    hideView_->addSubview(corner);
    corners_.push_back(corner);
  }
  // Needs every tagged view added above, and has to precede scanNetAnimate, which reads the centre
  // view's frame.
  placeCardViews(window, gap);
  hideView_->setUserInteractionEnabled(true);
  auto tap = std::make_shared<os::ui::TapGestureRecognizer>();
  auto weak = weak_from_this_as<QZZBarScanController>();
  tap->addTarget([weak](os::ui::GestureRecognizer&) { if (auto s = weak.lock()) s->removeScanAlertView(); });
  hideView_->addGestureRecognizer(tap);
  // Index 0 puts the overlay behind the buttons already on the page. The camera view is later
  // inserted at 0 as well and so ends up behind the overlay.
  view()->insertSubview(hideView_, 0);
  scanNetAnimate(hideCenterView_->frame(), scanNetView_);
}

// Moves the line down through the window once in kLineSweep seconds; the completion puts it back
// on top and calls this again, which makes the loop. Setting stopAnimate_ ends it at the next
// completion.
void QZZBarScanController::scanNetAnimate(const Rect& window, const std::shared_ptr<os::ui::ImageView>& line) {
  if (!line) return;
  double lineHeight = line->frame().height();
  std::weak_ptr<QZZBarScanController> weak = weak_from_this_as<QZZBarScanController>();
  std::weak_ptr<os::ui::ImageView> weakLine = line;
  os::ui::View::animate(
      kLineSweep, 0, os::ui::AnimationOption::allowUserInteraction,
      [&] {
        Rect f = line->frame();
        // One line height below the window, so the line has left it entirely before it jumps back.
        f.origin.y = window.height() + lineHeight;
        line->setFrame(f);
      },
      [weak, weakLine, window](bool) {
        auto self = weak.lock();
        auto l = weakLine.lock();
        // The loop also ends when the page or the line is gone, as both are held weakly.
        if (!self || !l || self->stopAnimate_) return;
        Rect f = l->frame();
        f.origin.y = -f.height();
        l->setFrame(f);
        self->scanNetAnimate(window, l);
      });
}

// Makes the page read again: isStop_ lets results through and the sweep is started anew, since its
// loop ended while stopAnimate_ was set. Both viewWillAppear and a tap on the overlay come here.
void QZZBarScanController::removeScanAlertView() {
  stopAnimate_ = false;
  isStop_ = false;
  if (scanNetView_ && !scanNetView_->isAnimating() && hideCenterView_) {
    scanNetAnimate(hideCenterView_->frame(), scanNetView_);
  }
}

void QZZBarScanController::clearAllBumpAnimations() {
  // The cast gives the list one element type, as the line is an ImageView. Views not yet built are
  // null and skipped.
  for (const auto& v : {std::static_pointer_cast<os::ui::View>(scanNetView_), hideCenterView_, hideView_, view()}) {
    if (v) v->layer().removeAllAnimations();
  }
}

void QZZBarScanController::setupCamera() {
  readerView_ = std::make_shared<os::camera::ReaderView>(view()->bounds());
  readerView_->setTracksSymbols(false);
  readerView_->setReaderDelegate(std::static_pointer_cast<os::camera::ReaderViewDelegate>(shared_from_this_as<QZZBarScanController>()));
  readerView_->setTorchMode(0);
  // Goes below everything else on the page, so the overlay and the buttons stay visible over the
  // picture.
  view()->insertSubview(readerView_, 0);
  // The crop is in the camera's axes, turned against the screen's.
  double ws = std::trunc(screenBounds().width()), hs = std::trunc(screenBounds().height());
  // Fractions of the screen with x and y swapped: the window of 355 by 177.5 at (10, 244.75) on
  // 375 by 667 gives about (0.367, 0.027, 0.266, 0.947).
  readerView_->setScanCrop(Rect(effectiveRect_.y() / hs, effectiveRect_.x() / ws, effectiveRect_.height() / hs,
                                effectiveRect_.width() / ws));
}

// ------------------------------------------------------------------------------------ appearing

void QZZBarScanController::viewWillAppear(bool animated) {
  QZInternalBaseViewController::viewWillAppear(animated);
  if (flashButton_) flashButton_->setHidden(false);
  if (!readerView_) setupCamera();
  readerView_->start();
  // Coming back from the paper page finds both stops still set; without this the camera would run
  // but every read would be ignored.
  removeScanAlertView();
  QZSkein::updatePage(this, kQZZBarScanPageName);
  os::ui::Application::sharedApplication().setStatusBarHidden(true);
  // Only a visible bar is hidden; viewWillDisappear shows it again for the next page.
  if (auto nav = navigationController(); nav && !nav->isNavigationBarHidden()) nav->setNavigationBarHidden(true, animated);
}

void QZZBarScanController::viewDidAppear(bool animated) {
  QZInternalBaseViewController::viewDidAppear(animated);
  // Asked at each appearance, so the hint returns until access is granted. The page stays open,
  // and manual input still works.
  if (userHasDeniedCameraAccess()) {
    auto alert = std::make_shared<os::ui::AlertView>(
        std::string(""), std::string("请在iPhone的“设置-隐私-相机”选项中，允许Pobblet访问你的相机"),
        std::weak_ptr<os::ui::AlertViewDelegate>(), std::string("好"), std::vector<std::string>{});
    alert->show();
  }
  if (auto nav = navigationController()) {
    if (auto gesture = nav->interactivePopGestureRecognizer()) {
      // The old setting is kept for viewWillDisappear to restore. With the swipe off, the page
      // cannot be left past onBack, which tells the delegate.
      swipeToPopEnabled_ = gesture->isEnabled();
      gesture->setEnabled(false);
    }
  }
}

void QZZBarScanController::viewWillDisappear(bool animated) {
  QZInternalBaseViewController::viewWillDisappear(animated);
  if (readerView_) {
    readerView_->stop();
    readerView_->flushCache();
  }
  // Keeps the sweep's completion from starting another pass while the page is out of sight.
  stopAnimate_ = true;
  auto nav = navigationController();
  if (nav) nav->setNavigationBarHidden(false, animated);
  os::ui::Application::sharedApplication().setStatusBarHidden(false);
  if (nav) {
    // The gesture belongs to the navigation controller and is shared with its other pages, so it
    // gets its earlier setting back.
    if (auto gesture = nav->interactivePopGestureRecognizer()) gesture->setEnabled(swipeToPopEnabled_);
  }
}

// Restricted, denied and any value above authorized count as refused; every other status passes
// without the hint.
bool QZZBarScanController::userHasDeniedCameraAccess() {
  auto status = os::camera::authorizationStatus();
  return status == os::camera::AuthorizationStatus::restricted || status == os::camera::AuthorizationStatus::denied ||
         static_cast<int>(status) > static_cast<int>(os::camera::AuthorizationStatus::authorized);
}

// ------------------------------------------------------------------------------------ results

std::optional<std::string> QZZBarScanController::resultText(const os::camera::SymbolSet& symbols) {
  // Only the first symbol counts. An empty set and bytes that are not valid UTF-8 both give
  // nullopt; the caller tells them apart by looking at the set.
  if (symbols.empty() || !os::text::isValidUTF8(symbols.front().data)) return std::nullopt;
  return symbols.front().data;
}

bool QZZBarScanController::hasInvisibleCharacters(const std::string& text) {
  return os::text::firstInvisibleCharacter(text).has_value();
}

// Control characters are tested first, so a text with both kinds gets their message. nullopt means
// the text is accepted.
std::optional<std::string> QZZBarScanController::refusalOf(const std::string& text) {
  if (hasControlCharacters(text)) return std::string(kControlCharactersRefusal);
  if (hasInvisibleCharacters(text)) return std::string(kInvisibleCharactersRefusal);
  return std::nullopt;
}

// Scans the UTF-8 bytes without decoding. 0xC2 and 0xE2 occur only as lead bytes in valid UTF-8,
// which resultText has checked, so a match cannot begin in the middle of another character.
bool QZZBarScanController::hasControlCharacters(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, bytes from 0x80 up would be negative and pass for values below 0x20
    // without this cast.
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // At the end of the text next is 0, which fits neither range below.
    auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    // U+0085 is C2 85 and is caught; the no-break space U+00A0 is C2 A0 and is not.
    if (c == 0xC2 && next >= 0x80 && next <= 0x9F) return true;  // U+0080 to U+009F
    if (c == 0xE2 && next == 0x80 && i + 2 < text.size()) {
      auto last = static_cast<unsigned char>(text[i + 2]);
      if (last == 0xA8 || last == 0xA9) return true;  // U+2028, U+2029
    }
  }
  return false;
}

void QZZBarScanController::readerViewDidReadSymbols(os::camera::ReaderView&, const os::camera::SymbolSet& symbols,
                                                    const os::ui::ImageRef&) {
  // The first result ends the page's work; later frames of the same code (or another) change nothing.
  if (isStop_) return;
  std::optional<std::string> text = resultText(symbols);
  // Bytes that are no UTF-8 text would leave an empty number and no word of why.
  std::optional<std::string> refusal = text              ? refusalOf(*text)
                                       : symbols.empty() ? std::nullopt
                                                         : std::optional<std::string>(kNotUTF8Refusal);
  if (refusal) {
    // Not a number the server could take, and the field would hide what is wrong with it (a one-line
    // field cuts the rest, a zero-width character shows nothing): refused here.
    const std::string& read = text ? *text : symbols.front().data;
    // The camera can deliver the same code frame after frame, so the toast and the log entry come
    // once until a different text is refused. isStop_ stays false and scanning goes on.
    if (read != lastRefused_) {
      lastRefused_ = read;
      QZLogWarn("扫描内容不是运单号，已拒绝 (%lu 字节): %@", static_cast<unsigned long>(read.size()), *refusal);
      showToastWithMessage(*refusal, 2, 2);
    }
    return;
  }
  if (showType_ == 1) {
    stopAnimate_ = true;
    // Stays set while the paper page is on top, so further frames cannot push a second one.
    isStop_ = true;
    if (auto page = makePaperPage(text)) {
      if (auto nav = navigationController()) nav->pushViewController(page, true);
    }
    return;
  }
  os::Value result = os::Value::object();
  result[kQZZBarScanResultKey] = text.value_or("");
  // isStop_ has to be still false here: didFind sets it itself and would return without telling
  // the delegate otherwise.
  didFind(result);
  if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

// Tells the delegate at most once until removeScanAlertView clears isStop_; a call in between only
// stops the line.
void QZZBarScanController::didFind(const os::Value& result) {
  stopAnimate_ = true;
  if (isStop_) return;
  isStop_ = true;
  if (auto delegate = scanDelegate_.lock()) delegate->didFind(result, *this);
}

// Makes the paper page by its registered name and hands it the order, the scanned number and the
// page to return to. The number is nullopt when the user chose to type it in.
std::shared_ptr<os::ui::ViewController> QZZBarScanController::makePaperPage(const std::optional<std::string>& number) {
  auto object = os::ClassRegistry::shared().make(kQZZBarScanPaperPageClass, kQZCPageClassRole);
  auto page = std::dynamic_pointer_cast<os::ui::ViewController>(object);
  auto target = std::dynamic_pointer_cast<QZZBarScanResultPage>(object);
  // One object has to be both a view controller, to be pushed, and a QZZBarScanResultPage, to take
  // the data. If it is not registered or lacks either, the failure is logged and the callers push
  // nothing.
  if (!page || !target) {
    QZLogError("扫码后无法打开回单页: %s 未注册", kQZZBarScanPaperPageClass);
    return nullptr;
  }
  target->setOrderInfo(orderInfo_);
  target->setZbarScanResult(number);
  target->setPopToViewController(popTo_);
  return page;
}

void QZZBarScanController::gotoBackMailNumberPage() {
  QZSkein::eventHit(std::string(kQZZBarScanPageName), std::string("Input"));
  stopAnimate_ = true;
  // Set before leaving, so a code still in the picture cannot produce a second navigation.
  isStop_ = true;
  auto nav = navigationController();
  if (!nav) return;
  // With showType_ 1 the number is typed on the paper page; otherwise the page pops without a
  // result for the delegate.
  if (showType_ == 1) {
    if (auto page = makePaperPage(std::nullopt)) nav->pushViewController(page, true);
  } else {
    nav->popViewControllerAnimated(true);
  }
}

void QZZBarScanController::onBack() {
  // Has to precede the clearing: removing the animation can run the sweep's completion, which
  // would start the next pass if the stop were not set.
  stopAnimate_ = true;
  clearAllBumpAnimations();
  // The delegate hears of the exit before the page is popped.
  if (auto delegate = scanDelegate_.lock()) delegate->exitScan(*this);
  if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

// ------------------------------------------------------------------------------------ torch

bool QZZBarScanController::canShowFlash() {
  auto* camera = os::camera::defaultVideoDevice();
  return camera && camera->hasTorch() && camera->hasFlash();
}

void QZZBarScanController::doFlash() {
  state_ = !state_;
  setTorchState(state_);
}

// Sets torch and flash together. The device is changed only between lockForConfiguration and
// unlockForConfiguration, and if the lock is not granted, button and device stay as they were.
void QZZBarScanController::setTorchState(bool on) {
  state_ = on;
  auto* camera = os::camera::defaultVideoDevice();
  if (!camera || !camera->hasTorch() || !camera->hasFlash()) return;
  if (!camera->lockForConfiguration()) return;
  if (flashButton_) flashButton_->setImage(os::ui::Image::named(on ? "ocr_flash-on" : "ocr_flash-off"), os::ui::ControlState::normal);
  camera->setTorchMode(on ? os::camera::TorchMode::on : os::camera::TorchMode::off);
  camera->setFlashMode(on ? os::camera::FlashMode::on : os::camera::FlashMode::off);
  camera->unlockForConfiguration();
}

// ------------------------------------------------------------------------------------ unreached

std::string QZZBarScanController::machineName(const std::string& hardware) {
  // An identifier outside the table is returned unchanged: "iPhone3,1" becomes "iPhone_4", but
  // "iPhone5,1" stays "iPhone5,1".
  static const std::pair<const char*, const char*> names[] = {
      {"i386", "ios_Simulator"},      {"x86_64", "ios_Simulator"},   {"iPhone1,1", "iPhone_1G"},
      {"iPhone1,2", "iPhone_3G"},     {"iPhone2,1", "iPhone_3GS"},   {"iPhone3,1", "iPhone_4"},
      {"iPod1,1", "iPod_Touch_1G"},   {"iPod2,1", "iPod_Touch_2G"},  {"iPod3,1", "iPod_Touch_3G"},
      {"iPod4,1", "iPod_Touch_4G"},   {"iPad1,1", "iPad_1"},         {"iPad2,1", "iPad_2"}};
  for (const auto& [raw, name] : names) {
    if (hardware == raw) return name;
  }
  return hardware;
}

std::string QZZBarScanController::getMachine() { return machineName(os::deviceDescription().machine); }

// Excludes listed models only, compared by the names machineName gives, so a device missing from
// its table counts as supported.
bool QZZBarScanController::canSurpportSkarn() {
  static const char* const old[] = {"iPhone_1G", "iPhone_3G", "iPhone_3GS", "iPod_Touch_1G", "iPod_Touch_2G",
                                    "iPod_Touch_3G", "iPad_1", "iPad_2"};
  std::string machine = getMachine();
  for (const char* m : old) {
    if (machine == m) return false;
  }
  return true;
}

bool QZZBarScanController::canSurpport() {
  if (!canSurpportSkarn() || getMachine() == "iPod_Touch_4G") return false;
  // atof reads just the leading number: "5.1.1" gives 5.1 and fails, "6.0" passes, and text
  // without a number gives 0 and fails.
  return std::atof(os::deviceDescription().systemVersion.c_str()) >= 6;
}

// Tells the delegate only; unlike onBack it neither stops the sweep nor pops the page.
void QZZBarScanController::exitSkarn() {
  if (auto delegate = scanDelegate_.lock()) delegate->exitScan(*this);
}

void QZZBarScanController::showScanView() {
  if (flashButton_) flashButton_->setHidden(false);
}
