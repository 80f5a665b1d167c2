/*
 * Builds and runs a card that asks one question and closes on either answer. initWithContent sizes
 * the card from the main screen and creates its subviews, layoutSubviews places them, and show
 * hands the card to QZShowWindow. A tap goes from the button's closure to the matching click
 * method, which runs the owner's block and then dismisses. The blocks are optional and are set
 * apart from creation.
 */
#include "ui/QZPopPromptView.h"

#include "os/ui/Screen.h"
#include "ui/QZPopCardSupport.h"
#include "ui/QZShowWindow.h"
#include "ui/QZXColorCategory.h"

using namespace os::ui;

std::shared_ptr<QZPopPromptView> QZPopPromptView::initWithContent(const std::string& content,
                                                                  const std::string& commitBtnTitle,
                                                                  const std::string& cancelBtnTitle) {
  auto card = std::make_shared<QZPopPromptView>();
  Rect screen = Screen::main().bounds;
  // Centred vertically with 40 at each side: on a 375 by 667 screen the frame is x 40, y 266.5,
  // width 295, height 134.
  card->setFrame(Rect(40, (screen.height() - kHeight) / 2, screen.width() - 80, kHeight));
  qzpopcard::styleCard(*card);
  card->loadComponentWithContent(content, commitBtnTitle, cancelBtnTitle);
  return card;
}

void QZPopPromptView::loadComponentWithContent(const std::string& content, const std::string& commitBtnTitle,
                                               const std::string& cancelBtnTitle) {
  // The card owns its buttons and they own these closures, so a strong pointer here would form a
  // cycle and keep the card alive.
  std::weak_ptr<QZPopPromptView> weak = weak_from_this_as<QZPopPromptView>();
  contentLabel_ = std::make_shared<Label>();
  contentLabel_->setFont(Font::systemFont(18));
  contentLabel_->setTextColor(qzx_colorWithRGB(0x333333));
  contentLabel_->setNumberOfLines(3);
  contentLabel_->setLineBreakMode(LineBreakMode::byTruncatingTail);
  contentLabel_->setTextAlignment(TextAlignment::center);
  contentLabel_->setText(content);
  addSubview(contentLabel_);
  horizontalLine_ = qzpopcard::line();
  addSubview(horizontalLine_);
  commitButton_ = qzpopcard::button(commitBtnTitle, 0x0080FF, [weak](Button& b) {
    if (auto self = weak.lock()) self->commitBtnClick(b);
  });
  addSubview(commitButton_);
  verticalLine_ = qzpopcard::line();
  addSubview(verticalLine_);
  cancelButton_ = qzpopcard::button(cancelBtnTitle, 0x666666, [weak](Button& b) {
    if (auto self = weak.lock()) self->cancelBtnClick(b);
  });
  addSubview(cancelButton_);
  setNeedsLayout();
}

void QZPopPromptView::layoutSubviews() {
  View::layoutSubviews();
  double w = bounds().width();
  // One unit is left for the vertical line: a width of 295 gives 147 + 1 + 147.
  double half = (w - 1) / 2;
  contentLabel_->setFrame(Rect(21, 0, w - 42, 79));
  horizontalLine_->setFrame(Rect(0, 79, w, 1));
  cancelButton_->setFrame(Rect(0, 80, half, 53));
  verticalLine_->setFrame(Rect(cancelButton_->frame().maxX(), 80, 1, 53));
  commitButton_->setFrame(Rect(verticalLine_->frame().maxX(), 80, half, 53));
}

void QZPopPromptView::show() { QZShowWindow::showViewInWindow(shared_from_this_as<View>(), 0.7f, true, true); }

void QZPopPromptView::dismiss() { QZShowWindow::dismissViewInWindowWithAnimation(true); }

void QZPopPromptView::commitBtnClick(Button&) {
  // The block runs while the card is still up; without one the tap just dismisses.
  if (clickCommitBlock_) clickCommitBlock_();
  dismiss();
}

void QZPopPromptView::cancelBtnClick(Button&) {
  if (clickCancelBlock_) clickCancelBlock_();
  dismiss();
}
