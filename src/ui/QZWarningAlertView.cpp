/*
 * Builds an alert by stacking the given parts from top to bottom in a white box, then shrinks the
 * box to their height and centres it on the screen. Both factories end in build, which places the
 * parts and has addButtonStyle wire each button to clickButton. A press picks its block by the
 * button's tag, runs it and dismisses the alert. Sizes are worked out once from the main screen's
 * bounds, so the layout does not follow a later change of size.
 */
#include "ui/QZWarningAlertView.h"

#include "os/ui/Image.h"
#include "os/ui/Screen.h"
#include "os/ui/TextLayout.h"
#include "ui/QZFonts.h"

using namespace os::ui;

namespace {
// Absent and empty count as the same, so an empty title or button text takes no room in the box.
bool present(const std::optional<std::string>& s) { return s && !s->empty(); }

using qz::regular;
}  // namespace

std::shared_ptr<QZWarningAlertView> QZWarningAlertView::initAlertWithTitle(
    const std::optional<std::string>& title, const std::optional<std::string>& content,
    const std::optional<std::string>& imageName, const std::optional<std::string>& cancelButtonTitle,
    const std::optional<std::string>& confirmButtonTitle, Block cancelBlock, Block confirmBlock) {
  std::optional<AttributedString> colorful;
  if (content) colorful = AttributedString(*content, TextAttributes(Font::systemFont(15), Color::rgb(0xA5A5A5)));
  return initAlertWithTitleColorfulContent(title, colorful, imageName, cancelButtonTitle, confirmButtonTitle,
                                           std::move(cancelBlock), std::move(confirmBlock));
}

std::shared_ptr<QZWarningAlertView> QZWarningAlertView::initAlertWithTitleColorfulContent(
    const std::optional<std::string>& title, const std::optional<AttributedString>& colorfulContent,
    const std::optional<std::string>& imageName, const std::optional<std::string>& cancelButtonTitle,
    const std::optional<std::string>& confirmButtonTitle, Block cancelBlock, Block confirmBlock) {
  // The object must be in a shared_ptr before build runs, because addButtonStyle calls
  // shared_from_this; the layout therefore cannot move into a constructor.
  auto alert = std::make_shared<QZWarningAlertView>();
  alert->cancelBlock_ = std::move(cancelBlock);
  alert->confirmBlock_ = std::move(confirmBlock);
  alert->build(title, colorfulContent, imageName, cancelButtonTitle, confirmButtonTitle);
  return alert;
}

void QZWarningAlertView::build(const std::optional<std::string>& title, const std::optional<AttributedString>& content,
                               const std::optional<std::string>& imageName,
                               const std::optional<std::string>& cancelTitle,
                               const std::optional<std::string>& confirmTitle) {
  Rect screen = Screen::main().bounds;
  setFrame(screen);
  setBackgroundColor(Color::black().withAlpha(0.7));

  // The width is final, the height a placeholder until the parts are placed. On a screen 375 wide
  // the box is 295 wide.
  boxView_ = std::make_shared<View>(Rect(40, 0, screen.size.width - 80, screen.size.height));
  boxView_->setBackgroundColor(Color::rgb(0xFFFFFF));
  boxView_->layer().setCornerRadius(5);
  boxView_->setClipsToBounds(true);
  addSubview(boxView_);
  double boxWidth = boxView_->frame().size.width;
  // Lower edge of the last part placed; the next one starts 15 below it. A title covers 15 to 35,
  // so a picture after it starts at 50.
  double y = 0;

  if (present(title)) {
    titleLabel_ = std::make_shared<Label>(Rect(0, 15, boxWidth, 20));
    titleLabel_->setFont(regular(16));
    titleLabel_->setTextAlignment(TextAlignment::center);
    titleLabel_->setText(*title);
    boxView_->addSubview(titleLabel_);
    y = titleLabel_->frame().maxY();
  }
  if (present(imageName)) {
    // A picture that cannot be found is left out and y stays, so no gap appears.
    if (auto image = Image::named(*imageName)) {
      Size s = image->size();
      titleImageView_ = std::make_shared<ImageView>(image);
      titleImageView_->setFrame(Rect((boxWidth - s.width) / 2, y + 15, s.width, s.height));
      boxView_->addSubview(titleImageView_);
      y = titleImageView_->frame().maxY();
    }
  }
  if (content) {
    // Wraps at the box width less 10, which keeps at least 5 free on each side: 285 in a box of
    // 295. The huge height leaves the text unlimited downwards.
    Size size = boundingSize(*content, Size{screen.size.width - 90, 1e9});
    contentLabel_ = std::make_shared<Label>(Rect((boxWidth - size.width) / 2, y + 15, size.width, size.height));
    contentLabel_->setClipsToBounds(true);
    contentLabel_->setAttributedText(*content);
    contentLabel_->setNumberOfLines(0);
    contentLabel_->setTextAlignment(TextAlignment::center);
    boxView_->addSubview(contentLabel_);
    y = contentLabel_->frame().maxY();
  }
  if (present(cancelTitle)) {
    cancelButton_ = std::make_shared<Button>(Rect(15, y + 15, boxWidth - 30, 40));
    // clickButton tells the buttons apart by tag: 0 runs the cancel block, any other value the
    // confirm block.
    cancelButton_->setTag(0);
    cancelButton_->setTitle(*cancelTitle, ControlState::normal);
    addButtonStyle(cancelButton_);
    boxView_->addSubview(cancelButton_);
    y = cancelButton_->frame().maxY();
  }
  if (present(confirmTitle)) {
    // Two buttons share the row with three gaps of 15. In a box 295 wide each gets 125: cancel
    // covers 15 to 140, confirm 155 to 280.
    double half = (boxWidth - 45) / 2;
    Rect confirmFrame(15, y + 15, half, 40);
    if (cancelButton_) {
      // The cancel button becomes the outlined secondary button of the pair.
      cancelButton_->layer().setBorderWidth(1);
      cancelButton_->layer().setBorderColor(Color::rgb(0xA5A5A5));
      // Replaces the blue fill that addButtonStyle gave this button, so it has to come after that
      // call; the same holds for the title colour below.
      cancelButton_->setBackgroundImage(Image::withColor(Color::clear()), ControlState::normal);
      Rect f = cancelButton_->frame();
      cancelButton_->setFrame(Rect(f.origin.x, f.origin.y, half, f.size.height));
      cancelButton_->setTitleColor(Color::rgb(0x666666), ControlState::normal);
      confirmFrame = Rect(cancelButton_->frame().maxX() + 15, cancelButton_->frame().origin.y, half, 40);
    }
    confirmButton_ = std::make_shared<Button>(confirmFrame);
    confirmButton_->setTag(1);
    confirmButton_->setTitle(*confirmTitle, ControlState::normal);
    addButtonStyle(confirmButton_);
    boxView_->addSubview(confirmButton_);
    // Beside a cancel button the confirm button is in the same row, which y already includes.
    if (!cancelButton_) y = confirmButton_->frame().maxY();
  }
  // Adds 15 below the last part and centres the box. A title and a pair of buttons end at 90, so
  // the box is 105 high; on a screen 667 high its top is at 281.
  boxView_->setFrame(Rect(40, (screen.size.height - (y + 15)) / 2, screen.size.width - 80, y + 15));
}

void QZWarningAlertView::addButtonStyle(const std::shared_ptr<Button>& button) {
  button->layer().setCornerRadius(5);
  button->setClipsToBounds(true);
  // The alert owns the button and the button keeps this handler; a strong reference would form a
  // cycle and the alert would never be freed.
  std::weak_ptr<QZWarningAlertView> weak = std::dynamic_pointer_cast<QZWarningAlertView>(shared_from_this());
  button->addTarget(
      this,
      [weak](Control& sender) {
        auto self = weak.lock();
        if (auto b = dynamic_cast<Button*>(&sender); self && b) self->clickButton(*b);
      },
      ControlEvent::touchUpInside);
  button->setTitleColor(Color::rgb(0xFFFFFF), ControlState::normal);
  button->setBackgroundImage(Image::withColor(Color::rgb(0x0080FF)), ControlState::normal);
  button->titleLabel()->setFont(regular(15));
}

void QZWarningAlertView::showInView(const ViewRef& view, std::function<void()> shown) {
  if (!view) return;
  auto self = std::dynamic_pointer_cast<QZWarningAlertView>(shared_from_this());
  std::weak_ptr<View> target = view;
  // The empty animation serves only for its completion. That holds the alert strongly, so a caller
  // need not keep it, but the target weakly, so a closed page is not kept alive.
  View::animate(0.3, [] {}, [self, target, shown = std::move(shown)](bool) {
    auto v = target.lock();
    if (!v) return;
    v->addSubview(self);
    if (shown && v->window()) shown();
  });
}

void QZWarningAlertView::dismiss() {
  auto self = std::dynamic_pointer_cast<QZWarningAlertView>(shared_from_this());
  // The completion keeps the alert alive until it has left its superview.
  View::animate(0.3, [self] { self->setAlpha(0); }, [self](bool) { self->removeFromSuperview(); });
}

void QZWarningAlertView::clickButton(Button& button) {
  Block& block = button.tag() != 0 ? confirmBlock_ : cancelBlock_;
  // A button without a block still closes the alert.
  if (block) block();
  dismiss();
}
