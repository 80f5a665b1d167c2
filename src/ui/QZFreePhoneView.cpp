/*
 * Shows a full-screen prompt announcing a free call and takes it down when the call arrives.
 * Building lays out the views, starts the repeating picture timer and observes the application
 * becoming active. Showing adds the prompt to a view and only then starts listening for calls. An
 * incoming call or the activation notice leads to dismiss(), which removes the prompt and stops
 * timer, delayed frames, observer and call handler. The cancel button only informs the delegate.
 */
#include "ui/QZFreePhoneView.h"

#include "os/foundation/Format.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/Text.h"
#include "os/ui/Application.h"
#include "os/ui/Layer.h"
#include "os/ui/Screen.h"
#include "ui/QZXColorCategory.h"
#include "ui/QZXImageCategory.h"
#include "ui/QZFonts.h"

using namespace os::ui;

namespace {
using qz::faceOr;

std::shared_ptr<Label> whiteLabel(const Rect& frame, const Font& font, const std::string& text) {
  auto label = std::make_shared<Label>(frame);
  label->setFont(font);
  label->setTextColor(Color::white());
  label->setText(text);
  return label;
}
}  // namespace

std::shared_ptr<QZFreePhoneView> QZFreePhoneView::initWithFrame(const Rect& frame, const std::string& name) {
  // Construction and build() are separate steps because build() needs weak and shared references
  // to the view, which exist only once a shared_ptr owns it.
  auto view = std::make_shared<QZFreePhoneView>();
  view->setFrame(frame);
  view->build(name);
  return view;
}

// Repeats the work of stop() for a prompt destroyed without having been dismissed. The object's
// address is the key under which its delayed frames and its observer were registered.
QZFreePhoneView::~QZFreePhoneView() {
  if (showImageTimer_) showImageTimer_->invalidate();
  os::RunLoop::main().cancelPerforms(this);
  os::NotificationCenter::defaultCenter().removeObserver(os::Identity(this));
  if (callCenter_) callCenter_->setCallEventHandler(nullptr);
}

void QZFreePhoneView::build(const std::string& name) {
  Rect screen = Screen::main().bounds;
  Rect b = bounds();
  imageIndex_ = 1;
  setBackgroundColor(qzx_colorWithRGB(0x3A87CD));

  headImageView_ = std::make_shared<ImageView>(Rect(35, 70, 70, 70));
  auto round = std::make_shared<ShapeLayer>();
  round->setPath(Path::roundedRect(headImageView_->bounds(), 40));
  headImageView_->layer().setMask(round);
  headImageView_->setImage(qzx_imageWithColor(qzx_colorWithRGB(0x1A7CD9)));

  nameLabel_ = whiteLabel(Rect(headImageView_->frame().maxX() + 25, 0, screen.width(), 70),
                          faceOr("PingFang-SC-Light", 25), name);
  nameLabel_->setCenter({nameLabel_->center().x, headImageView_->center().y});

  size_t length = os::text::utf16Length(name);
  // Names of three or more UTF-16 units are cut to their last two, so "ABC" gives "BC" while "AB"
  // stays whole. If the cut fails, the full name is used.
  std::string initials = length < 3 ? name : os::text::substringFromIndex(name, length - 2).value_or(name);
  imageNameLabel_ = whiteLabel(Rect(0, 0, headImageView_->frame().width(), 40), faceOr("PingFang-SC-Light", 20),
                               initials);
  imageNameLabel_->setTextAlignment(TextAlignment::center);
  imageNameLabel_->setCenter(headImageView_->center());

  phoneImageView_ = std::make_shared<ImageView>(Rect(0, 0, 125, 104));
  phoneImageView_->setCenter({b.width() / 2, b.height() / 2 - 50});
  setPhoneImage("call_phone_1");

  // Leaves a margin on both sides equal to the head picture's centre, x = 70: on a screen 375 wide
  // the note is 235 wide.
  double noteWidth = screen.width() - 2 * headImageView_->center().x;
  introduceLabel_ = whiteLabel(Rect(0, phoneImageView_->frame().maxY() + 32, noteWidth, 50),
                               faceOr("DINAlternate-Bold", 17), "正在向你发起免费电话\n请注意接听来自Pobbin的电话");
  introduceLabel_->setCenter({b.width() / 2, introduceLabel_->center().y});
  introduceLabel_->setNumberOfLines(0);
  introduceLabel_->setTextAlignment(TextAlignment::center);

  phoneButton_ = std::make_shared<Button>(Rect(15, screen.height() - 150, screen.width() - 30, 50), ButtonType::custom);
  phoneButton_->setBackgroundImage(qzx_imageWithColor(qzx_colorWithRGB(0xEA6552)), ControlState::normal);
  phoneButton_->setTitle("取消", ControlState::normal);
  phoneButton_->setTitleColor(Color::white(), ControlState::normal);
  phoneButton_->titleLabel()->setFont(faceOr("PingFang-SC-Light", 20));
  phoneButton_->titleLabel()->setTextAlignment(TextAlignment::center);
  phoneButton_->layer().setCornerRadius(20);
  phoneButton_->setClipsToBounds(true);
  std::weak_ptr<QZFreePhoneView> weak = weak_from_this_as<QZFreePhoneView>();
  phoneButton_->addTarget(
      this,
      [weak](Control&) {
        if (auto self = weak.lock()) self->cancelCallClicked();
      },
      ControlEvent::touchUpInside);

  payIntroduceLabel_ = whiteLabel(Rect(0, phoneButton_->frame().maxY() + 10, phoneButton_->frame().width(), 60),
                                  faceOr("PingFang-SC-Light", 15), "部分用户可能因手机套餐类型，由运营商收\n取接听或漫游费用");
  payIntroduceLabel_->setNumberOfLines(0);
  payIntroduceLabel_->setTextAlignment(TextAlignment::center);

  // Later views are drawn over earlier ones, so the initials must come after the head picture they
  // sit on.
  for (const ViewRef& v : std::initializer_list<ViewRef>{headImageView_, nameLabel_, imageNameLabel_, phoneImageView_,
                                                         introduceLabel_, phoneButton_, payIntroduceLabel_})
    addSubview(v);

  // The frame timer holds the prompt weakly: it never keeps a prompt alive.
  showImageTimer_ = os::RunLoop::main().scheduleTimer(kCycleInterval, true, [weak](os::Timer&) {
    if (auto self = weak.lock()) self->changePhoneImage();
  });
  bringSubviewToFront(phoneImageView_);
  os::NotificationCenter::defaultCenter().addObserver<QZFreePhoneView>(
      shared_from_this_as<QZFreePhoneView>(), [](QZFreePhoneView& v, const os::Notification&) { v.dismiss(); },
      kApplicationDidBecomeActiveNotification);
}

void QZFreePhoneView::setPhoneImage(const std::string& name) {
  phoneImageName_ = name;
  phoneImageView_->setImage(Image::named(name));
}

// Plays one pass of the animation by rescheduling itself. Starting at index 1 it shows pictures 1
// to 10, raising the index each time; at 11 the remainder is 0, so it returns to picture 1 and
// schedules nothing more. The next pass waits for the repeating timer.
void QZFreePhoneView::changePhoneImage() {
  if (imageIndex_ % 11 != 0) {
    setPhoneImage(os::format("call_phone_%d.png", imageIndex_));
    ++imageIndex_;
    std::weak_ptr<QZFreePhoneView> weak = weak_from_this_as<QZFreePhoneView>();
    os::RunLoop::main().after(
        kFrameInterval,
        [weak] {
          if (auto self = weak.lock()) self->changePhoneImage();
        },
        this);
    return;
  }
  imageIndex_ = 1;
  setPhoneImage("call_phone_1");
}

void QZFreePhoneView::showInView(const ViewRef& view) {
  if (!view) return;
  auto self = shared_from_this_as<QZFreePhoneView>();
  // The prompt is held strongly until the completion has run, but the target only weakly: if that
  // view is gone by then, nothing is shown and no call handler is set.
  std::weak_ptr<View> target = view;
  View::animate(0.3, [] {}, [self, target](bool) {
    auto v = target.lock();
    if (!v) return;
    v->addSubview(self);
    self->checkCallStatus();
  });
}

void QZFreePhoneView::dismiss() {
  std::weak_ptr<QZFreePhoneView> weak = weak_from_this_as<QZFreePhoneView>();
  View::animate(0.3, [] {}, [weak](bool) {
    auto self = weak.lock();
    // A prompt that is in no view is left alone, so a second dismissal, for instance from a call
    // and an activation close together, does nothing.
    if (!self || !self->superview()) return;
    // Removal may drop the last outside reference; the local shared_ptr keeps the prompt alive for
    // stop().
    self->removeFromSuperview();
    self->stop();
  });
}

// Only build() creates the timer and the observer, so nothing here is started again by a later
// showInView() except the call handler.
void QZFreePhoneView::stop() {
  if (showImageTimer_) showImageTimer_->invalidate();
  showImageTimer_.reset();
  os::RunLoop::main().cancelPerforms(this);
  os::NotificationCenter::defaultCenter().removeObserver(os::Identity(this));
  if (callCenter_) callCenter_->setCallEventHandler(nullptr);
}

void QZFreePhoneView::checkCallStatus() {
  if (!callCenter_) callCenter_ = std::make_shared<os::telephony::CallCenter>();
  std::weak_ptr<QZFreePhoneView> weak = weak_from_this_as<QZFreePhoneView>();
  callCenter_->setCallEventHandler([weak](const os::telephony::Call& call) {
    // Other call states, such as an outgoing call, leave the prompt up.
    if (call.callState != os::telephony::CallState::incoming) return;
    // Views are changed on the main thread only, so the dismissal is posted there whatever thread
    // reports the call. It also means the handler is not cleared while it is still running.
    os::RunLoop::main().async([weak] {
      if (auto self = weak.lock()) self->dismiss();
    });
  });
}

void QZFreePhoneView::cancelCallClicked() {
  // The prompt stays up after a tap unless something calls dismiss(). The delegate is held weakly,
  // and without one the tap has no effect.
  if (auto d = delegate_.lock()) d->freeCallViewDidCancelCall(nullptr, nullptr);
}
