/*
 * Fills and lays out a statement row that is made once and configured again for other records.
 * configCellWithItem writes the texts and icons and notes in showMultiLine_ whether a reward is
 * attached; layoutSubviews later uses that flag to place the second line and push the time down.
 * cellHeightWithItem makes the same reward test without a cell, so the three have to agree when
 * the layout changes.
 */
#include "QZCProfile/Wallet/QZMyWalletNewCellTableViewCell.h"

#include "QZCProfile/Wallet/Service/QZWalletAmount.h"
#include "os/ui/Font.h"
#include "os/ui/Screen.h"

using namespace os::ui;

namespace {

std::shared_ptr<Label> walletCellLabel(double size, unsigned rgb, TextAlignment alignment) {
  auto l = std::make_shared<Label>();
  l->setFont(Font::systemFont(size));
  l->setTextColor(Color::rgb(rgb));
  l->setTextAlignment(alignment);
  l->setNumberOfLines(1);
  l->setLineBreakMode(LineBreakMode::byTruncatingTail);
  return l;
}

// "yyyy-MM-dd HH:mm:ss" written as "yyyy-MM-dd HH:mm"; empty when the text is not such a time. Read by
// hand, so that scrolling the list builds no date formatter.
std::string minuteText(const std::optional<std::string>& text) {
  // The exact length makes the fixed positions below, up to index 18, valid to read.
  if (!text || text->size() != 19) return "";
  const std::string& t = *text;
  // True only when the n characters from position at are all digits and their value lies within lo
  // to hi, both included.
  auto digits = [&](std::size_t at, std::size_t n, int lo, int hi) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (t[i] < '0' || t[i] > '9') return false;
      v = v * 10 + (t[i] - '0');
    }
    return v >= lo && v <= hi;
  };
  if (t[4] != '-' || t[7] != '-' || t[10] != ' ' || t[13] != ':' || t[16] != ':') return "";
  int year = std::stoi(t.substr(0, 4)), month = (t[5] - '0') * 10 + (t[6] - '0');
  static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month has to pass its range check here before it is used as an index into days.
  if (!digits(0, 4, 1, 9999) || !digits(5, 2, 1, 12) || !digits(11, 2, 0, 23) || !digits(14, 2, 0, 59) ||
      !digits(17, 2, 0, 59)) {
    return "";
  }
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The table gives February 29 days and this cuts it to 28 outside leap years, so 2024-02-29
  // passes and 2023-02-29 yields empty text. A century year needs to divide by 400: 2000 is leap,
  // 1900 is not.
  int maxDay = month == 2 && !leap ? 28 : days[month - 1];
  if (!digits(8, 2, 1, maxDay)) return "";
  return t.substr(0, 16);
}

}  // namespace

QZMyWalletNewCellTableViewCell::QZMyWalletNewCellTableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {
  contentView()->setBackgroundColor(Color::rgb(0xF2F2F2));
  cashImageView_ = std::make_shared<ImageView>();
  orderImageView_ = std::make_shared<ImageView>();
  cashLabel_ = walletCellLabel(15, 0x333333, TextAlignment::left);
  cashMoneyLabel_ = walletCellLabel(15, 0x333333, TextAlignment::right);
  orderLabel_ = walletCellLabel(15, 0x333333, TextAlignment::left);
  orderMoneyLabel_ = walletCellLabel(15, 0x333333, TextAlignment::right);
  timeLabel_ = walletCellLabel(12, 0x999999, TextAlignment::left);
  nameLabel_ = walletCellLabel(15, 0x999999, TextAlignment::right);
}

// A null record gets the single line height.
double QZMyWalletNewCellTableViewCell::cellHeightWithItem(const std::shared_ptr<QZIncome>& item) {
  return item && item->reward() ? 90 : 61;
}

// A missing amount stays missing, while an empty one becomes a bare sign. For a withdrawal "12.50"
// turns into "-12.50" and "+12.50" is kept as it is; a missing type counts as income.
std::optional<std::string> QZMyWalletNewCellTableViewCell::convertText(const std::optional<std::string>& text,
                                                                       const std::optional<std::string>& type) {
  if (!text) return std::nullopt;
  if (!text->empty() && ((*text)[0] == '+' || (*text)[0] == '-')) return text;
  return (type == std::string(kQZIncomeTypeCash) ? "-" : "+") + *text;
}

// A null record returns at once, so the cell keeps whatever it showed before.
void QZMyWalletNewCellTableViewCell::configCellWithItem(const std::shared_ptr<QZIncome>& r) {
  if (!r) return;
  auto reward = r->reward();
  showMultiLine_ = reward != nullptr;
  // An earlier record without a reward may have hidden these three views, so they are shown again
  // first and hidden below if this record has none either.
  for (const auto& v : std::vector<ViewRef>{orderImageView_, orderLabel_, orderMoneyLabel_}) v->setHidden(false);
  contentView()->addSubview(nameLabel_);
  std::string type = r->type.value_or("");
  if (type == kQZIncomeTypeCash) {
    cashImageView_->setImage(Image::named("提现"));
    long long cash = QZWalletLeadingInteger(r->withdrawItemCash.value_or(""));
    long long pobmi = QZWalletLeadingInteger(r->withdrawItemPbCoin.value_or(""));
    // With 30 in cash and 20 in Pobmi the text is "(30元+20Pobmi)", and with no cash it is just
    // "(Pobmi)". A withdrawal in cash alone sets empty text, which also clears the words of the
    // row's previous record.
    if (cash >= 1 && pobmi >= 1) {
      nameLabel_->setText("(" + std::to_string(cash) + "元+" + std::to_string(pobmi) + "Pobmi)");
    } else if (cash < 1 && pobmi >= 1) {
      nameLabel_->setText("(Pobmi)");
    } else {
      nameLabel_->setText("");
    }
  } else if (type == kQZIncomeTypeReward) {
    cashImageView_->setImage(Image::named("奖励费"));
    nameLabel_->setText("(Pobmi)");
  } else if (type == kQZIncomeTypeSubsidy) {
    // A subsidy is no sender's fee: its own icon, and it is paid in Pobmi.
    cashImageView_->setImage(Image::named("补贴"));
    nameLabel_->setText("(Pobmi)");
  } else {
    // Any other type, a missing one included, is shown as a sender's fee with the sender's name.
    cashImageView_->setImage(Image::named("寄件费"));
    nameLabel_->setText(r->sender_name.value_or(""));
  }
  contentView()->addSubview(cashImageView_);
  cashLabel_->setText(r->desc.value_or(""));
  cashMoneyLabel_->setText(convertText(r->basic_income, r->type).value_or(""));
  contentView()->addSubview(cashLabel_);
  contentView()->addSubview(cashMoneyLabel_);
  if (reward) {
    orderImageView_->setImage(Image::named("奖励费"));
    orderLabel_->setText(reward->desc.value_or(""));
    // The sign follows the reward type and not the record's own type, so a withdrawal's minus is
    // not carried over to the reward line.
    orderMoneyLabel_->setText(convertText(reward->reward, std::string(kQZIncomeTypeReward)).value_or(""));
    contentView()->addSubview(orderImageView_);
    contentView()->addSubview(orderLabel_);
    contentView()->addSubview(orderMoneyLabel_);
  } else {
    for (const auto& v : std::vector<ViewRef>{orderImageView_, orderLabel_, orderMoneyLabel_}) v->setHidden(true);
  }
  timeLabel_->setText(minuteText(r->occur_time));
  contentView()->addSubview(timeLabel_);
  setNeedsLayout();
}

void QZMyWalletNewCellTableViewCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  double w = Screen::main().bounds.size.width;
  cashImageView_->setFrame({15, 14, 15, 15});
  double right = cashImageView_->frame().maxX();
  // Labels are 19 high, so starting 9.5 above an icon's middle centres them on it: the first icon
  // spans y = 14 to 29, its middle is 21.5 and its label runs from 12 to 31.
  double iconMid = cashImageView_->frame().midY();
  cashLabel_->setFrame({right + 9, iconMid - 9.5, w - right - 9 - 100, 19});
  cashMoneyLabel_->setFrame({w - 15 - 100, iconMid - 9.5, 100, 19});
  // Holds the bottom of the last title line. It is 31 for one line, which puts the time at y = 35;
  // with a reward the second title ends at 54 and the time moves to 58.
  double below = cashLabel_->frame().maxY();
  if (showMultiLine_) {
    orderImageView_->setFrame({15, cashImageView_->frame().maxY() + 8, 15, 15});
    double mid = orderImageView_->frame().midY();
    orderLabel_->setFrame({right + 9, mid - 9.5, w - right - 9 - 100, 19});
    orderMoneyLabel_->setFrame({w - 15 - 100, mid - 9.5, 100, 19});
    below = orderLabel_->frame().maxY();
  }
  timeLabel_->setFrame({cashLabel_->frame().minX(), below + 4, w - right - 9 - 150, 16});
  nameLabel_->setFrame({w - 15 - 150, timeLabel_->frame().midY() - 9.5, 150, 19});
}
