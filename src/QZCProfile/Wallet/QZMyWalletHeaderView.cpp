/*
 * Shows the account figures in two bands. The constructor creates the views once without placing
 * them; each configuration takes the bands off, fills in the texts, measures them and attaches the
 * parts again. The measured widths are left in the views' frames, and layoutSubviews later reads
 * them from there to compute positions, so a configuration has to come before a useful layout. The
 * header style links the two steps, as it selects the button's pictures and then its width. Taps
 * go out through a weakly held delegate.
 */
#include "QZCProfile/Wallet/QZMyWalletHeaderView.h"

#include "QZCProfile/RealName/QZRealNameVerifiedService.h"
#include "QZCProfile/Wallet/Service/QZWalletAmount.h"
#include "os/ui/Font.h"
#include "os/ui/Screen.h"
#include "ui/QZXStringSizeCategory.h"
#include "ui/QZFonts.h"

using namespace os::ui;

namespace {

using qz::regular;

std::shared_ptr<Label> headerLabel(const Font& font, const Color& colour, TextAlignment alignment) {
  auto l = std::make_shared<Label>();
  l->setFont(font);
  l->setTextColor(colour);
  l->setTextAlignment(alignment);
  l->setNumberOfLines(1);
  l->setLineBreakMode(LineBreakMode::byTruncatingTail);
  return l;
}

std::shared_ptr<View> plain(unsigned rgb) {
  auto v = std::make_shared<View>();
  v->setBackgroundColor(Color::rgb(rgb));
  return v;
}

double walletHeaderScreenWidth() { return Screen::main().bounds.size.width; }

}  // namespace

QZMyWalletHeaderView::QZMyWalletHeaderView(const Rect& frame) : View(frame) {
  aboveView_ = plain(0x0080FF);
  backgroundImageView_ = std::make_shared<ImageView>();
  descriptionLabel_ = headerLabel(regular(15), Color::rgb(0xFFFFFF), TextAlignment::left);
  accountMoneyLabel_ = headerLabel(regular(44), Color::rgb(0xFFFFFF), TextAlignment::left);
  wrapCreditLabel_ = headerLabel(regular(11), Color::rgb(0xFFFFFF, 0.7), TextAlignment::left);
  bindMirelleTipLabel_ = headerLabel(regular(11), Color::rgb(0xFFFFFF), TextAlignment::left);
  actionButton_ = std::make_shared<Button>(ButtonType::custom);
  // The delegate is locked at the moment of the tap, so a tap after it has gone does nothing. The
  // cast holds because this handler is added to a Button only.
  actionButton_->addTarget(this, [this](Control& c) {
    if (auto d = delegate_.lock()) d->myWalletHeaderViewDidTapActionView(*this, static_cast<Button&>(c));
  }, ControlEvent::touchUpInside);
  blowView_ = plain(0xF2F2F2);
  // Builds the title button of either column. The reward flag is copied into the tap handler and
  // decides which delegate method is called, so both columns share one set of colours and
  // pictures.
  auto questionButton = [this](const std::string& title, bool reward) {
    auto b = std::make_shared<Button>(ButtonType::custom);
    b->setTitle(title, ControlState::normal);
    b->setTitleColor(Color::rgb(0x999999), ControlState::normal);
    b->titleLabel()->setFont(regular(13));
    b->setImage(Image::named("my_wallet_question_mask_icon_normal"), ControlState::normal);
    b->setImage(Image::named("my_wallet_question_mask_icon_highlight"), ControlState::highlighted);
    b->addTarget(this, [this, reward](Control& c) {
      auto d = delegate_.lock();
      if (!d) return;
      if (reward) {
        d->myWalletHeaderViewDidTapRewardButton(*this, static_cast<Button&>(c));
      } else {
        d->myWalletHeaderViewDidTapSentFeeButton(*this, static_cast<Button&>(c));
      }
    }, ControlEvent::touchUpInside);
    return b;
  };
  totalSentFeeButton_ = questionButton("本月寄件费 (元)", false);
  totalRewardButton_ = questionButton("本月补贴 (Pobmi)", true);
  totalSentFeeView_ = plain(0xF2F2F2);
  totalRewardView_ = plain(0xF2F2F2);
  totalSentFeeMoneyLabel_ = headerLabel(regular(19), Color::rgb(0x333333), TextAlignment::center);
  totalSentFeeFreezeLabel_ = headerLabel(regular(10), Color::rgb(0x999999), TextAlignment::left);
  totalRewardMoneyLabel_ = headerLabel(Font::systemFont(18), Color::rgb(0x333333), TextAlignment::right);
  totalRewardFreezeMoneyLabel_ = headerLabel(regular(10), Color::rgb(0x999999), TextAlignment::left);
  firstLineView_ = plain(0xD2D2D2);
  leftHorizontalLine_ = plain(0xD2D2D2);
  rightHorizontalLine_ = plain(0xD2D2D2);
  todayIncomeLabel_ = headerLabel(regular(14), Color::rgb(0x999999), TextAlignment::center);
}

// The style is stored before the views are configured because the button and note are chosen from
// it. Measured views are left at the origin by that step, so the closing setNeedsLayout is what
// gets them moved into place.
void QZMyWalletHeaderView::configHeaderWithAccountModel(const std::shared_ptr<QZAccoutIncome>& model,
                                                        unsigned long headerType) {
  resetViews();
  headerStyle_ = headerType;
  std::optional<std::string> title;
  if (headerType == QZMyWalletHeaderTypeWithdraw) title = "提现";
  if (headerType == QZMyWalletHeaderTypeBindFirst) title = "绑定本人Mirello";
  configViewsWithAccountModel(model, title);
  setNeedsLayout();
}

// Detaches just the two bands; their children stay attached inside them with the state of the last
// configuration. For this reason a label that may be absent has to be hidden explicitly, as not
// adding it again would leave the old text on show.
void QZMyWalletHeaderView::resetViews() {
  aboveView_->removeFromSuperview();
  blowView_->removeFromSuperview();
}

// Fills one column of the grey band and shrinks it to the width of its texts; layoutSubviews then
// centres that box under the column's title. On a 375 point screen a column is (375 - 1) / 2 = 187
// wide. Without a frozen part the amount may use all 187 points, and with one each text gets at
// most 93.5, so the pair cannot outgrow the column.
void QZMyWalletHeaderView::fillColumn(const std::optional<std::string>& amount, const std::optional<std::string>& frozen,
                                      const std::shared_ptr<View>& column, const std::shared_ptr<Label>& money,
                                      const std::shared_ptr<Label>& freeze) {
  double columnWidth = (walletHeaderScreenWidth() - 1) / 2;
  // A missing frozen amount is read as empty text. The frozen label appears only from a whole
  // value of 1 upwards.
  bool hasFrozen = QZWalletLeadingInteger(frozen.value_or("")) >= 1;
  double measure = hasFrozen ? columnWidth / 2 : columnWidth;
  Size size = qz_sizeWithFont(amount.value_or(""), money->font(), {measure, 23}, LineBreakMode::byTruncatingTail);
  money->setText(amount.value_or(""));
  money->setFrame({0, 0, size.width, size.height});
  column->addSubview(money);
  if (!hasFrozen) {
    money->setTextAlignment(TextAlignment::center);
    // The label may still be a child of the column from an earlier model that had a frozen part.
    freeze->setHidden(true);
    column->setFrame({0, 0, size.width, 23});
    return;
  }
  money->setTextAlignment(TextAlignment::right);
  freeze->setHidden(false);
  column->addSubview(freeze);
  std::string text = "(冻结中" + frozen.value_or("") + ")";
  freeze->setText(text);
  Size f = qz_sizeWithFont(text, freeze->font(), {measure, 14}, LineBreakMode::byTruncatingTail);
  // The frozen text starts where the amount ends: with an amount 40 wide and a frozen text 50 wide
  // it sits at x = 40 and the column becomes 90 wide. The offset of 7 sets the smaller text lower
  // than the top of the amount.
  freeze->setFrame({size.width, 7, f.width, f.height});
  column->setFrame({0, 0, size.width + f.width, 23});
}

void QZMyWalletHeaderView::configViewsWithAccountModel(const std::shared_ptr<QZAccoutIncome>& m,
                                                       const std::optional<std::string>& title) {
  (void)title;  // the button shows its pictures only
  double w = walletHeaderScreenWidth();
  addSubview(aboveView_);
  backgroundImageView_->setImage(Image::named("my_wallet_head_background_img"));
  aboveView_->addSubview(backgroundImageView_);
  descriptionLabel_->setText("账户余额");
  aboveView_->addSubview(descriptionLabel_);
  accountMoneyLabel_->setText(m ? m->total_deposit.value_or("") : "");
  aboveView_->addSubview(accountMoneyLabel_);
  std::optional<std::string> pobmi = m ? m->depositPbCoin : std::nullopt;
  // The same hidden flag makes layoutSubviews skip this label's frame. The other branch
  // dereferences pobmi, so a missing value, passed here as empty text, must count as less than 1.
  if (QZWalletLeadingInteger(pobmi.value_or("")) < 1) {
    wrapCreditLabel_->setHidden(true);
  } else {
    wrapCreditLabel_->setHidden(false);
    aboveView_->addSubview(wrapCreditLabel_);
    wrapCreditLabel_->setText("(含" + *pobmi + "Pobmi)");
  }
  aboveView_->addSubview(actionButton_);
  // In this style the button is enabled whatever the model says, even when it is null, and the
  // note is shown each time. An unconfirmed withdrawal is not looked at here.
  if (headerStyle_ == QZMyWalletHeaderTypeBindFirst) {
    bindMirelleTipLabel_->setHidden(false);
    bindMirelleTipLabel_->setText(bindingUnconfirmed_.value_or("绑定本人Mirello后才能提现"));
    aboveView_->addSubview(bindMirelleTipLabel_);
    actionButton_->setEnabled(true);
    actionButton_->setBackgroundImage(Image::named("mywallet_btn_bind_mirelle_normal"), ControlState::normal);
    actionButton_->setBackgroundImage(Image::named("mywallet_btn_bind_mirelle_highlight"), ControlState::highlighted);
    // Drops the disabled picture that the withdraw style sets on this same button.
    actionButton_->setBackgroundImage(nullptr, ControlState::disabled);
  } else if (headerStyle_ == QZMyWalletHeaderTypeWithdraw) {
    // A null model, a model that forbids withdrawal or a withdrawal still awaiting its result is
    // each enough to disable the button.
    bool could = m && m->couldWithdraw && !unconfirmedWithdrawal_;
    actionButton_->setEnabled(could);
    actionButton_->setBackgroundImage(Image::named("mywallet_btn_withdraw_normal"), ControlState::normal);
    actionButton_->setBackgroundImage(Image::named("mywallet_btn_withdraw_highlight"), ControlState::highlighted);
    actionButton_->setBackgroundImage(Image::named("mywallet_btn_withdraw_disabled"), ControlState::disabled);
    // The last assignment wins, so the order sets the priority: the unconfirmed withdrawal, then
    // the held binding, then the model's own description. Putting the two checks the other way
    // round would let the binding words hide the withdrawal.
    std::string note = m ? m->availableWithdrawDesc.value_or("") : "";
    if (bindingUnconfirmed_) note = *bindingUnconfirmed_;
    if (unconfirmedWithdrawal_) note = *unconfirmedWithdrawal_;
    if (!note.empty()) {
      bindMirelleTipLabel_->setHidden(false);
      bindMirelleTipLabel_->setText(note);
      aboveView_->addSubview(bindMirelleTipLabel_);
    } else {
      bindMirelleTipLabel_->setHidden(true);
    }
  }
  addSubview(blowView_);
  blowView_->addSubview(totalSentFeeButton_);
  blowView_->addSubview(totalSentFeeView_);
  fillColumn(m ? m->deliveryFee : std::nullopt, m ? m->freezeIncome : std::nullopt, totalSentFeeView_,
             totalSentFeeMoneyLabel_, totalSentFeeFreezeLabel_);
  blowView_->addSubview(firstLineView_);
  blowView_->addSubview(totalRewardButton_);
  blowView_->addSubview(totalRewardView_);
  fillColumn(m ? m->totalPbCoin : std::nullopt, m ? m->freezePbCoin : std::nullopt, totalRewardView_,
             totalRewardMoneyLabel_, totalRewardFreezeMoneyLabel_);
  std::string today = "今日收入 " + (m ? m->day_income.value_or("") : std::string());
  todayIncomeLabel_->setText(today);
  Size t = qz_sizeWithFont(today, todayIncomeLabel_->font(), {w - 110, 18}, LineBreakMode::byTruncatingTail);
  todayIncomeLabel_->setFrame({0, 0, t.width, 18});
  blowView_->addSubview(todayIncomeLabel_);
  // The 48 points are the two side margins of 15 and the two gaps of 9 used in layoutSubviews.
  // With w = 375 and a text 100 wide each rule is (375 - 100 - 48) / 2 = 113.5 long. The text is
  // measured against at most w - 110, which leaves each rule at least 31 points.
  double lineWidth = (w - t.width - 48) / 2;
  leftHorizontalLine_->setFrame({0, 0, lineWidth, 1});
  rightHorizontalLine_->setFrame({0, 0, lineWidth, 1});
  blowView_->addSubview(leftHorizontalLine_);
  blowView_->addSubview(rightHorizontalLine_);
}

// Places everything from the screen width and the sizes stored by the last configuration. Many
// frames are computed from ones set a few lines earlier, so the order matters. Widths of measured
// views are carried over unchanged, which lets the method run repeatedly with the same result.
void QZMyWalletHeaderView::layoutSubviews() {
  View::layoutSubviews();
  double w = walletHeaderScreenWidth();
  aboveView_->setFrame({0, 0, w, 135});
  backgroundImageView_->setFrame(aboveView_->bounds());
  descriptionLabel_->setFrame({23, 35, 60, 19});
  // The description ends at 35 + 19 = 54, so the balance covers y = 72 to 104 and the note below
  // it 111 to 126, inside the band's 135 points.
  accountMoneyLabel_->setFrame({20, descriptionLabel_->frame().maxY() + 18, w - 117, 32});
  if (!wrapCreditLabel_->isHidden()) {
    double x = descriptionLabel_->frame().maxX() + 2;
    wrapCreditLabel_->setFrame({x, descriptionLabel_->frame().midY() - 7.5, w - x - 2, 15});
  }
  bindMirelleTipLabel_->setFrame({23, accountMoneyLabel_->frame().maxY() + 7, w, 15});
  double buttonWidth = headerStyle_ == QZMyWalletHeaderTypeBindFirst ? 96 : 80;
  // The right edge stays 21 points from the screen's edge in both styles: at w = 375 the button
  // starts at 258 when 96 wide and at 274 when 80 wide.
  actionButton_->setFrame({w - 21 - buttonWidth, 62, buttonWidth, 34});
  blowView_->setFrame({0, 135, w, 112});
  double column = (w - 1) / 2;
  // The question mark stands to the right of the title: each moves by the other's width, so a longer
  // title ("本月补贴 (Pobmi)") does not run under the mark.
  for (const auto& b : {totalSentFeeButton_, totalRewardButton_}) {
    b->layoutIfNeeded();  // the title label takes the button's title in its layout
    double titleWidth = b->titleLabel()->intrinsicContentSize().width;
    auto image = b->currentImage();
    double imageWidth = image ? image->size().width : 0;
    // Opposite left and right insets shift a part without resizing it. With a title 100 wide and
    // an image 13 wide, the image moves right by 100 and the title left by 13. A button without an
    // image counts as width 0, so its title stays put.
    b->setImageEdgeInsets({0, titleWidth, 0, -titleWidth});
    b->setTitleEdgeInsets({0, -imageWidth, 0, imageWidth});
  }
  totalSentFeeButton_->setFrame({0, 30, column, 17});
  Rect sent = totalSentFeeView_->frame();
  // Centres the box made by fillColumn under its title: with a column of 187 the middle is 93.5,
  // so a box 90 wide starts at x = 48.5. Its top is 30 + 17 + 6 = 53.
  totalSentFeeView_->setFrame({totalSentFeeButton_->frame().midX() - sent.size.width / 2,
                               totalSentFeeButton_->frame().maxY() + 6, sent.size.width, 23});
  firstLineView_->setFrame({column, 30, 1, 35});
  // The right column begins after the one point divider, so at w = 375 the parts add up as 187 + 1
  // + 187.
  totalRewardButton_->setFrame({firstLineView_->frame().maxX(), 30, column, 17});
  Rect reward = totalRewardView_->frame();
  totalRewardView_->setFrame({totalRewardButton_->frame().midX() - reward.size.width / 2,
                              totalRewardButton_->frame().maxY() + 6, reward.size.width, 23});
  Rect left = leftHorizontalLine_->frame();
  leftHorizontalLine_->setFrame({15, 105, left.size.width, 1});
  Rect today = todayIncomeLabel_->frame();
  // The label is 18 high and centred on 105.5, the middle of the one point rules at y = 105. It
  // has to be placed after the left rule and before the right one, since each takes its x from the
  // one before.
  todayIncomeLabel_->setFrame({leftHorizontalLine_->frame().maxX() + 9, 105.5 - 9, today.size.width, 18});
  rightHorizontalLine_->setFrame({todayIncomeLabel_->frame().maxX() + 9, 105, rightHorizontalLine_->frame().size.width, 1});
}
