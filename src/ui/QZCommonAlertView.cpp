/*
 * Builds a two-button alert in code and runs it until it removes itself. The factory stores the
 * two blocks, then builds the view tree: a dimmed full-screen view holding a white box, which
 * holds everything else. Sizes are set at each layout pass from the current bounds. Both buttons
 * lead to one click handler, which tells them apart by tag, runs the matching block and starts the
 * fade-out.
 */
#include "ui/QZCommonAlertView.h"

#include "os/ui/Image.h"
#include "os/ui/Screen.h"
#include "ui/QZXColorCategory.h"
#include "ui/QZFonts.h"

using namespace os::ui;

namespace {
using qz::faceOr;

}  // namespace

std::shared_ptr<QZCommonAlertView> QZCommonAlertView::initAlertWithTitle(
    const std::optional<std::string>& title, const std::optional<std::string>& content,
    const std::optional<std::string>& imageName, const std::optional<std::string>& cancelButtonTitle,
    const std::optional<std::string>& confirmButtonTitle, Block cancelBlock, Block confirmBlock) {
  // The alert must already be owned by a shared_ptr when it is built, because makeButton() takes a
  // weak reference to it; a constructor could not do this.
  auto alert = std::make_shared<QZCommonAlertView>();
  alert->cancelBlock_ = std::move(cancelBlock);
  alert->confirmBlock_ = std::move(confirmBlock);
  alert->build(title, content, imageName, cancelButtonTitle, confirmButtonTitle);
  return alert;
}

// Adds the button to the box itself, so boxView_ must exist before the call. The tag decides which
// block a tap runs: 0 cancels, anything else confirms.
std::shared_ptr<Button> QZCommonAlertView::makeButton(long tag, uint32_t borderColor, uint32_t titleColor) {
  auto b = std::make_shared<Button>(ButtonType::system);
  b->titleLabel()->setFrame(Rect(0, 0, 60, 24));
  b->titleLabel()->setFont(faceOr("PingFang-SC-Light", 17));
  b->layer().setBorderWidth(1);
  b->layer().setCornerRadius(4);
  b->layer().setBorderColor(qzx_colorWithRGB(borderColor));
  b->setClipsToBounds(true);
  b->setBackgroundColor(Color::white());
  b->setTitleColor(qzx_colorWithRGB(titleColor), ControlState::normal);
  b->setTag(tag);
  // The alert owns its buttons through the box, so a strong capture here would form a cycle and
  // keep the alert alive for good.
  std::weak_ptr<QZCommonAlertView> weak = weak_from_this_as<QZCommonAlertView>();
  b->addTarget(
      this,
      [weak](Control& sender) {
        if (auto self = weak.lock()) self->clickButton(static_cast<Button&>(sender));
      },
      ControlEvent::touchUpInside);
  boxView_->addSubview(b);
  return b;
}

void QZCommonAlertView::build(const std::optional<std::string>& title, const std::optional<std::string>& content,
                              const std::optional<std::string>& imageName,
                              const std::optional<std::string>& cancelTitle,
                              const std::optional<std::string>& confirmTitle) {
  setFrame(Screen::main().bounds);
  setBackgroundColor(Color::black().withAlpha(0.7));
  boxView_ = std::make_shared<View>();
  boxView_->setBackgroundColor(Color::white());
  addSubview(boxView_);
  titleBackgroundView_ = std::make_shared<View>();
  titleBackgroundView_->setBackgroundColor(qzx_colorWithRGB(0x1A87F6));
  boxView_->addSubview(titleBackgroundView_);
  titleImageView_ = std::make_shared<ImageView>();
  boxView_->addSubview(titleImageView_);
  titleLabel_ = std::make_shared<Label>();
  titleLabel_->setFont(faceOr("PingFang-SC-Regular", 19));
  titleLabel_->setTextColor(Color::white());
  boxView_->addSubview(titleLabel_);
  contentLabel_ = std::make_shared<Label>();
  contentLabel_->setFont(faceOr("PingFang-SC-Light", 14));
  contentLabel_->setTextColor(qzx_colorWithRGB(0x001A33));
  contentLabel_->setTextAlignment(TextAlignment::center);
  contentLabel_->setNumberOfLines(4);
  contentLabel_->setLineBreakMode(LineBreakMode::byWordWrapping);
  boxView_->addSubview(contentLabel_);
  cancelButton_ = makeButton(0, 0x8A9299, 0x001A33);
  confirmButton_ = makeButton(1, 0x1A87F6, 0x1A87F6);

  if (imageName && !imageName->empty()) titleImageView_->setImage(Image::named(*imageName));
  titleLabel_->setText(title.value_or(""));
  contentLabel_->setText(content.value_or(""));
  cancelButton_->setTitle(cancelTitle, ControlState::normal);
  confirmButton_->setTitle(confirmTitle, ControlState::normal);

}

// The proportions of the box: placed here rather than by the constraint solver, which takes a
// superview's edges in its own superview's coordinates and so cannot say "0.11 of the box's height".
void QZCommonAlertView::layoutSubviews() {
  View::layoutSubviews();
  Rect b = bounds();
  // On a 375 x 667 screen the box is 339 wide and 366.85 high, starting at x = 18, y = 150.075.
  double h = b.height() * 0.55, w = b.width() - 36;
  boxView_->setFrame(Rect(18, (b.height() - h) / 2, w, h));
  titleBackgroundView_->setFrame(Rect(0, 0, w, h * 0.45));
  auto centred = [w](View& v, double top) {
    Size s = v.intrinsicContentSize();
    // A negative intrinsic width becomes a zero size, so the frame never gets a negative extent.
    if (s.width < 0) s = {0, 0};
    v.setFrame(Rect((w - s.width) / 2, top, s.width, s.height));
  };
  centred(*titleImageView_, h * 0.11);
  centred(*titleLabel_, h * 0.27);
  contentLabel_->setFrame(Rect(18, h * 0.52, w - 36, 80));
  // The 60 points are the two outer margins and the gap, 20 each. With w = 339 a button is 139.5
  // wide: cancel spans 20 to 159.5, confirm 179.5 to 319.
  double buttonWidth = (w - 60) / 2;
  cancelButton_->setFrame(Rect(20, h * 0.84, buttonWidth, 32));
  confirmButton_->setFrame(Rect(40 + buttonWidth, h * 0.84, buttonWidth, 32));
}

void QZCommonAlertView::showInView(const ViewRef& view) {
  if (!view) return;
  auto self = shared_from_this_as<View>();
  View::animate(0.3, [self, view] { view->addSubview(self); });
}

void QZCommonAlertView::dismiss() {
  auto self = shared_from_this_as<View>();
  // The completion holds the alert strongly, so it outlives the fade even when the caller has
  // dropped its own reference.
  View::animate(0.3, [self] { self->setAlpha(0); }, [self](bool) { self->removeFromSuperview(); });
}

void QZCommonAlertView::clickButton(Button& button) {
  Block& block = button.tag() != 0 ? confirmBlock_ : cancelBlock_;
  // An empty block is allowed; the alert still closes. The block runs before the fade starts, so
  // the alert is still in its view at that moment.
  if (block) block();
  dismiss();
}
