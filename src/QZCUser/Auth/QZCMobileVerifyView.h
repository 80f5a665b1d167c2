#pragma once
// The mobile and SMS-code form of the module, in four styles: binding a mobile (0), verifying a changed
// device (1), the account centre's code to the current number (2) and its new number (3). The form
// enforces the input lengths, enables its buttons, runs the 60-second resend countdown and hands taps
// to its blocks; what a tap does is the owner's. The countdown starts with the send (a tap, or the page
// opening for styles 1 and 2) so that nothing is sent twice while one is out; an owner whose send was
// not made (refused, or it never left the phone) says so with codeNotSent(), which stops it. Main
// thread only; the countdown holds the form weakly and stops when the form goes.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/NotificationCenter.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/AttributedString.h"
#include "os/ui/Button.h"
#include "os/ui/Label.h"
#include "os/ui/TextField.h"
#include "os/ui/View.h"

enum QZCMobileVerifyStyle : long {
  QZCMobileVerifyStyleBindMobile = 0,
  QZCMobileVerifyStyleVerifyDevice = 1,
  QZCMobileVerifyStyleCurrentMobile = 2,
  QZCMobileVerifyStyleNewMobile = 3,
};

inline constexpr long kQZCVerifyMobileFieldTag = 10000;
inline constexpr long kQZCVerifyCodeFieldTag = 100001;

class QZCMobileVerifyView : public os::ui::View, public os::ui::TextFieldDelegate {
 public:
  using SmsCodeBlock = std::function<void(QZCMobileVerifyView& form, const std::string& mobile)>;
  using SubmitBlock = std::function<void(QZCMobileVerifyView& form, const std::string& mobile, const std::string& code)>;
  using ContactBlock = std::function<void(QZCMobileVerifyView& form)>;

  // Builds the form (frame, parts by style, countdown and keyboard observers).
  static std::shared_ptr<QZCMobileVerifyView> initWitStyle(long style,
                                                           const std::optional<os::ui::AttributedString>& description);
  explicit QZCMobileVerifyView(const os::ui::Rect& frame) : os::ui::View(frame) {}
  ~QZCMobileVerifyView() override;

  long style() const { return style_; }
  const std::optional<os::ui::AttributedString>& descriptionString() const { return descriptionString_; }
  SmsCodeBlock getSmsCodeBlock;
  SubmitBlock submitBlock;
  ContactBlock contactCustomerBlock;

  void resetResendSMSCodeTimer();
  void invalidateTimer();
  // No code went: the countdown stops and "发送验证码" can be tapped again (for the styles with a mobile
  // field, once the number is whole).
  void codeNotSent();
  // Replaces the note above the fields (styles 0 to 2), within the room the first note was given.
  void setDescription(const os::ui::AttributedString& description);

  std::shared_ptr<os::ui::Label> descriptionLabel() const { return descriptionLabel_; }
  std::shared_ptr<os::ui::TextField> mobileField() const { return mobileField_; }
  std::shared_ptr<os::ui::TextField> codeField() const { return codeField_; }
  std::shared_ptr<os::ui::Button> getCodeButton() const { return getCodeButton_; }
  std::shared_ptr<os::ui::Button> submitButton() const { return submitButton_; }
  std::shared_ptr<os::ui::Button> contactButton() const { return contactButton_; }
  unsigned long secondsLeft() const { return secondsLeft_; }
  bool timerRunning() const { return timer_ != nullptr; }
  std::string className() const override { return "QZCMobileVerifyView"; }

  bool textFieldShouldChangeCharactersInRange(os::ui::TextField& f, os::ui::TextRange range,
                                              const std::string& replacement) override;
  void touchesEnded(const os::ui::TouchSet& touches) override;

 private:
  void build();
  void textChanged(os::ui::TextField& field);
  void onTimer();
  void keyboardWillShow(const os::Notification& note);
  void keyboardWillHide(const os::Notification& note);

  long style_ = 0;
  std::optional<os::ui::AttributedString> descriptionString_;
  std::shared_ptr<os::ui::Label> descriptionLabel_;
  std::shared_ptr<os::ui::TextField> mobileField_, codeField_;
  std::shared_ptr<os::ui::Button> getCodeButton_, submitButton_, contactButton_;
  os::TimerRef timer_;
  unsigned long secondsLeft_ = 0;
  std::vector<std::shared_ptr<os::ObserverToken>> observers_;
};
