/*
 * Builds the confirmation card in code and runs a countdown of five one-second steps on top of it.
 * The mask holds the timer, while the timer's block holds the mask only weakly, so a running
 * countdown does not keep the mask alive. Running out and touching the mask both stop the timer
 * and remove the view here. Confirming leaves both to the delegate, which is called while the
 * countdown is still active.
 */
#include "QZCTakingOrder/GrabOrder/QZXApplyOrderConfirmMaskView.h"

#include "os/foundation/Format.h"
#include "os/ui/Font.h"
#include "os/ui/LayoutConstraint.h"
#include "os/ui/Nib.h"
#include "ui/QZXColorCategory.h"
#include "ui/QZXImageCategory.h"
#include "ui/QZFonts.h"

namespace {

using namespace os::ui;

using qz::faceOr;

// The mask's nib: a full-size clear root holding a white card in the middle with the notice, the
// seconds left in an orange ring and the orange confirm button.
const bool kMaskNibRegistered = Nib::registerNib("QZXApplyOrderConfirmMaskView", [](os::Object* owner) {
  auto root = std::make_shared<View>(Rect(0, 0, 375, 667));
  auto card = std::make_shared<View>(Rect(0, 0, 280, 230));
  card->setBackgroundColor(Color::white());
  card->layer().setCornerRadius(10);
  card->setClipsToBounds(true);
  root->addSubview(card);

  auto title = std::make_shared<Label>(Rect(0, 20, 280, 22));
  title->setText("确认抢单");
  title->setFont(faceOr("PingFang-SC-Regular", 18));
  title->setTextColor(qzx_colorWithRGB(0x001A33));
  title->setTextAlignment(TextAlignment::center);
  card->addSubview(title);

  auto notice = std::make_shared<Label>(Rect(20, 48, 240, 40));
  notice->setText("该订单取件时间不超过30分钟，\n请确认能按时上门取件");
  notice->setNumberOfLines(2);
  notice->setFont(faceOr("PingFang-SC-Light", 14));
  notice->setTextColor(qzx_colorWithRGB(0x666666));
  notice->setTextAlignment(TextAlignment::center);
  card->addSubview(notice);

  // A 50-point square with a corner radius of 25 draws its border as a circle; the left edge at
  // 115 centres it in the 280-point card.
  auto countdown = std::make_shared<Label>(Rect(115, 98, 50, 50));
  countdown->setFont(faceOr("PingFang-SC-Regular", 26));
  countdown->setTextColor(qzx_colorWithRGB(0xFF6600));
  countdown->setTextAlignment(TextAlignment::center);
  countdown->layer().setCornerRadius(25);
  countdown->layer().setBorderWidth(2);
  countdown->layer().setBorderColor(qzx_colorWithRGB(0xFF6600));
  card->addSubview(countdown);

  auto confirm = std::make_shared<Button>(ButtonType::custom);
  confirm->setFrame(Rect(20, 164, 240, 44));
  confirm->setTitle("确认抢单", ControlState::normal);
  confirm->setTitleColor(Color::white(), ControlState::normal);
  confirm->titleLabel()->setFont(faceOr("PingFang-SC-Regular", 17));
  confirm->setBackgroundImage(qzx_imageWithColor(qzx_colorWithRGB(0xFF6600)), ControlState::normal);
  confirm->setBackgroundImage(qzx_imageWithColor(qzx_colorWithRGB(0xFF6600, 0.5)), ControlState::highlighted);
  // Clipping makes the corner radius set later in setUIStyle cut the background images too.
  confirm->setClipsToBounds(true);
  card->addSubview(confirm);

  // Only the card is placed by constraints; its children keep their fixed frames, which are
  // measured from the card's corner and rely on its size of 280 by 230.
  card->setTranslatesAutoresizingMaskIntoConstraints(false);
  using A = LayoutAttribute;
  using R = LayoutRelation;
  // In a root of 375 by 667 the card's corner lands at 47.5, 218.5, and it stays centred when the
  // mask takes another size.
  root->addConstraints({
      LayoutConstraint::make(card, A::centerX, R::equal, root, A::centerX, 1, 0),
      LayoutConstraint::make(card, A::centerY, R::equal, root, A::centerY, 1, 0),
      LayoutConstraint::make(card, A::width, R::equal, nullptr, A::notAnAttribute, 1, 280),
      LayoutConstraint::make(card, A::height, R::equal, nullptr, A::notAnAttribute, 1, 230),
  });
  // The outlets and the press handler are connected only when the owner is a mask. The handler
  // uses a plain pointer, as the button belongs to that mask's own content.
  if (auto mask = dynamic_cast<QZXApplyOrderConfirmMaskView*>(owner)) {
    mask->view = root;
    mask->timerLabel = countdown;
    mask->confirmBtn = confirm;
    confirm->addTarget(mask, [mask](Control& sender) { mask->confirmOrder(static_cast<Button&>(sender)); },
                       ControlEvent::touchUpInside);
  }
  return std::vector<ViewRef>{root};
});

}  // namespace

QZXApplyOrderConfirmMaskView::QZXApplyOrderConfirmMaskView() { (void)kMaskNibRegistered; }

QZXApplyOrderConfirmMaskView::~QZXApplyOrderConfirmMaskView() {
  // The run loop keeps a repeating timer going until it is invalidated, so letting go of the
  // reference would not end it.
  if (confirmTimer_) confirmTimer_->invalidate();
}

void QZXApplyOrderConfirmMaskView::setUIStyle() {
  if (view) view->setBackgroundColor(qzx_colorWithARGB(0x7F000000));
  if (auto button = confirmBtn.lock()) button->layer().setCornerRadius(8);
}

void QZXApplyOrderConfirmMaskView::startTimer() {
  // The 5 is shown at once because the first step comes a second later: the label then reads 4, 3,
  // 2 and 1, and the fifth step removes the mask.
  timer_ = 5;
  if (auto label = timerLabel.lock()) label->setText(os::format("%ld", static_cast<long>(timer_)));
  // The old timer goes before a new one is made; two running together would take two off the count
  // each second.
  stopTimer();
  auto weak = std::weak_ptr<QZXApplyOrderConfirmMaskView>(shared_from_this_as<QZXApplyOrderConfirmMaskView>());
  confirmTimer_ = os::RunLoop::main().scheduleTimer(1.0, true, [weak](os::Timer& t) {
    if (auto self = weak.lock()) self->updateTimer(t);
    else t.invalidate();
  });
}

void QZXApplyOrderConfirmMaskView::stopTimer() {
  if (confirmTimer_) confirmTimer_->invalidate();
  confirmTimer_ = nullptr;
}

void QZXApplyOrderConfirmMaskView::updateTimer(os::Timer& timer) {
  timer_ -= 1;
  if (timer_ <= 0) {
    // The method can be called from outside with any timer, so the one passed in is ended as well
    // as the stored one.
    timer.invalidate();
    stopTimer();
    removeFromSuperview();  // ran out: nothing is grabbed, the delegate is not told
    return;
  }
  if (auto label = timerLabel.lock()) label->setText(os::format("%ld", static_cast<long>(timer_)));
}

void QZXApplyOrderConfirmMaskView::confirmOrder(os::ui::Button& button) {
  // Set before the delegate is called, so the delegate already reads true.
  confirmApplyOrder_ = true;
  if (auto d = delegate()) d->confirmMaskViewDidPressCofirmButton(*this, button);
}

void QZXApplyOrderConfirmMaskView::touchesEnded(const os::ui::TouchSet& touches) {
  (void)touches;
  // The owner may keep the mask for another showing, so the countdown has to end here and not with
  // the object.
  stopTimer();
  removeFromSuperview();
}
