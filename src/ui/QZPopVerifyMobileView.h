#pragma once
// The SMS-code card: a title, a note, the code box (field, separator, resend button), and cancel and
// confirm buttons, shown in the middle of the window over a dimming mask through QZShowWindow. It only
// collects the code and drives the 60-second resend countdown; the owner sends and checks the codes.
//
// The countdown starts when the card is made (the owner sends the first code before showing it): the
// resend button is disabled and reads "60", "59" ... "1", and after 60 ticks of 1 s it is usable again
// with its title "获取验证码". Confirm passes the typed text (any length, also empty) to the owner and
// leaves the card up; cancel runs its block, stops the countdown and dismisses. The countdown stops
// when the card is dismissed or destroyed: a card that is gone never ticks again.
// Main thread only; the countdown runs on the main run loop.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "os/foundation/RunLoop.h"
#include "os/ui/AttributedString.h"
#include "os/ui/Button.h"
#include "os/ui/Label.h"
#include "os/ui/TextField.h"
#include "os/ui/View.h"

class QZPopVerifyMobileView : public os::ui::View, public os::ui::TextFieldDelegate {
 public:
  static constexpr double kHeight = 225;
  static constexpr uint64_t kResendSeconds = 60;

  static std::shared_ptr<QZPopVerifyMobileView> initWithTitle(const std::string& title,
                                                              const os::ui::AttributedString& contentAttributeString);
  ~QZPopVerifyMobileView() override;

  void show();
  // Fades the card out and stops the countdown.
  void dismiss();
  void getSMSCode(os::ui::Button& sender);
  void commitBtnClick(os::ui::Button& sender);
  void cancelBtnClick(os::ui::Button& sender);
  // Marks a wrong code: the code box's border turns red (and stays so).
  void resetSmsContentViewborderColor();
  // Shakes the code box sideways for 0.6 s (layer animation "shake").
  void smsContentViewShakeAnimation();
  void resetResendSMSCodeTimer();
  void onTimer(os::Timer& timer);
  void invalidateTimer();

  // The typed code and the card.
  void setClickCommitBlcok(std::function<void(const std::string& code, QZPopVerifyMobileView& view)> b) {
    clickCommitBlcok_ = std::move(b);
  }
  void setClickCancelBlock(std::function<void()> b) { clickCancelBlock_ = std::move(b); }
  void setGetSmsCodeBlock(std::function<void()> b) { getSmsCodeBlock_ = std::move(b); }

  std::shared_ptr<os::ui::Label> titleLabel() const { return titleLabel_; }
  std::shared_ptr<os::ui::Label> contentLabel() const { return contentLabel_; }
  std::shared_ptr<os::ui::View> smsContentView() const { return smsContentView_; }
  std::shared_ptr<os::ui::TextField> smsTextField() const { return smsTextField_; }
  std::shared_ptr<os::ui::View> seperateLine() const { return seperateLine_; }
  std::shared_ptr<os::ui::Button> smsButton() const { return smsButton_; }
  std::shared_ptr<os::ui::View> horizontalLine() const { return horizontalLine_; }
  std::shared_ptr<os::ui::View> verticalLine() const { return verticalLine_; }
  std::shared_ptr<os::ui::Button> cancelButton() const { return cancelButton_; }
  std::shared_ptr<os::ui::Button> commitButton() const { return commitButton_; }
  uint64_t resendSMSCodeRemainder() const { return resendSMSCodeRemainder_; }
  bool isCountingDown() const { return resendSMSCodeTimer_ != nullptr; }

  void layoutSubviews() override;

 private:
  void loadComponentWithTitle(const std::string& title, const os::ui::AttributedString& content);
  std::shared_ptr<os::ui::Label> titleLabel_, contentLabel_;
  std::shared_ptr<os::ui::View> smsContentView_, seperateLine_, horizontalLine_, verticalLine_;
  std::shared_ptr<os::ui::TextField> smsTextField_;
  std::shared_ptr<os::ui::Button> smsButton_, cancelButton_, commitButton_;
  std::function<void(const std::string&, QZPopVerifyMobileView&)> clickCommitBlcok_;
  std::function<void()> clickCancelBlock_, getSmsCodeBlock_;
  os::TimerRef resendSMSCodeTimer_;
  uint64_t resendSMSCodeRemainder_ = 0;
  double contentHeight_ = 0;
};
