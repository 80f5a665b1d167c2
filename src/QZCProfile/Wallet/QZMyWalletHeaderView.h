#pragma once
// The wallet page's table header: the blue band (balance, its Pobmi part, a note and the action
// button, "bind first" or "withdraw") and the grey band (this month's sender fees and subsidy with
// their frozen parts, today's income between two rules). 247 points high after a configuration.
// Main thread only; taps reach the delegate at once.
#include <memory>
#include <optional>
#include <string>

#include "QZCProfile/Wallet/Service/QZWalletRecords.h"
#include "os/ui/Button.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/View.h"

enum QZMyWalletHeaderType : unsigned long { QZMyWalletHeaderTypeBindFirst = 0, QZMyWalletHeaderTypeWithdraw = 1 };

class QZMyWalletHeaderView;

class QZMyWalletHeaderViewDelegate {
 public:
  virtual ~QZMyWalletHeaderViewDelegate() = default;
  virtual void myWalletHeaderViewDidTapActionView(QZMyWalletHeaderView& header, os::ui::Button& button) = 0;
  virtual void myWalletHeaderViewDidTapSentFeeButton(QZMyWalletHeaderView& header, os::ui::Button& button) = 0;
  virtual void myWalletHeaderViewDidTapRewardButton(QZMyWalletHeaderView& header, os::ui::Button& button) = 0;
};

class QZMyWalletHeaderView : public os::ui::View {
 public:
  static constexpr double kHeight = 247;  // the two bands, 135 + 112
  explicit QZMyWalletHeaderView(const os::ui::Rect& frame);

  void configHeaderWithAccountModel(const std::shared_ptr<QZAccoutIncome>& model, unsigned long headerType);
  void setDelegate(std::weak_ptr<QZMyWalletHeaderViewDelegate> d) { delegate_ = std::move(d); }
  // The line of the courier's unconfirmed withdrawal (its kind's words: "提现 5.00 元结果确认中"): while
  // there is one the withdraw button is disabled and the note says it. Takes effect at the next
  // configuration.
  void setUnconfirmedWithdrawal(std::optional<std::string> line) { unconfirmedWithdrawal_ = std::move(line); }
  // The words of a bind or unbind of the payment account that is held (its outcome unknown): the note
  // says them (an unconfirmed withdrawal's note comes first). Takes effect at the next configuration.
  void setBindingUnconfirmed(std::optional<std::string> words) { bindingUnconfirmed_ = std::move(words); }
  unsigned long headerStyle() const { return headerStyle_; }
  void layoutSubviews() override;

  std::shared_ptr<os::ui::Label> accountMoneyLabel() const { return accountMoneyLabel_; }
  std::shared_ptr<os::ui::Label> wrapCreditLabel() const { return wrapCreditLabel_; }
  std::shared_ptr<os::ui::Label> bindMirelleTipLabel() const { return bindMirelleTipLabel_; }
  std::shared_ptr<os::ui::Button> actionButton() const { return actionButton_; }
  std::shared_ptr<os::ui::Label> totalSentFeeMoneyLabel() const { return totalSentFeeMoneyLabel_; }
  std::shared_ptr<os::ui::Label> totalSentFeeFreezeLabel() const { return totalSentFeeFreezeLabel_; }
  std::shared_ptr<os::ui::Label> totalRewardMoneyLabel() const { return totalRewardMoneyLabel_; }
  std::shared_ptr<os::ui::Label> totalRewardFreezeMoneyLabel() const { return totalRewardFreezeMoneyLabel_; }
  std::shared_ptr<os::ui::Label> todayIncomeLabel() const { return todayIncomeLabel_; }
  std::shared_ptr<os::ui::Button> totalSentFeeButton() const { return totalSentFeeButton_; }
  std::shared_ptr<os::ui::Button> totalRewardButton() const { return totalRewardButton_; }

 private:
  void resetViews();
  void configViewsWithAccountModel(const std::shared_ptr<QZAccoutIncome>& model, const std::optional<std::string>& title);
  void fillColumn(const std::optional<std::string>& amount, const std::optional<std::string>& frozen,
                  const std::shared_ptr<os::ui::View>& column, const std::shared_ptr<os::ui::Label>& money,
                  const std::shared_ptr<os::ui::Label>& freeze);

  unsigned long headerStyle_ = QZMyWalletHeaderTypeBindFirst;
  std::shared_ptr<os::ui::View> aboveView_, blowView_, totalSentFeeView_, totalRewardView_, firstLineView_,
      leftHorizontalLine_, rightHorizontalLine_;
  std::shared_ptr<os::ui::ImageView> backgroundImageView_;
  std::shared_ptr<os::ui::Label> descriptionLabel_, accountMoneyLabel_, bindMirelleTipLabel_, wrapCreditLabel_,
      totalSentFeeMoneyLabel_, totalSentFeeFreezeLabel_, totalRewardMoneyLabel_, totalRewardFreezeMoneyLabel_,
      todayIncomeLabel_;
  std::shared_ptr<os::ui::Button> actionButton_, totalSentFeeButton_, totalRewardButton_;
  std::weak_ptr<QZMyWalletHeaderViewDelegate> delegate_;
  std::optional<std::string> unconfirmedWithdrawal_;
  std::optional<std::string> bindingUnconfirmed_;
};
