#pragma once
// The free-call prompt: full screen while the service places a free call about an order to the
// courier's phone. It shows whom the call is about (an initials avatar and the name), a ringing phone
// (call_phone_1 to call_phone_10 played at 0.05 s a frame once every 1.5 s), the note that the call
// is coming, a cancel button and a fee note.
//
// It goes by itself (0.3 s after) when the phone rings with an incoming call or the application
// becomes active again; after the cancel button the owner (the delegate) dismisses it. It watches
// calls only from 0.3 s after showInView(). Its frame timer and delayed frames do not keep it alive,
// and once it has left its view, or is destroyed, its timers, call watching and observation stop.
// Main thread; the call centre's handler runs on the telephony queue and only hops to the main queue.
#include <memory>
#include <string>

#include "os/foundation/RunLoop.h"
#include "os/telephony/CallCenter.h"
#include "os/ui/Button.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/View.h"

class QZFreePhoneView;

class QZFreePhoneDelegate {
 public:
  virtual ~QZFreePhoneDelegate() = default;
  // The prompt sends null for both.
  virtual void freeCallViewDidCancelCall(QZFreePhoneView* view, const os::telephony::Call* call) {
    (void)view;
    (void)call;
  }
};

class QZFreePhoneView : public os::ui::View {
 public:
  static constexpr double kFrameInterval = 0.05;
  static constexpr double kCycleInterval = 1.5;

  static std::shared_ptr<QZFreePhoneView> initWithFrame(const os::ui::Rect& frame, const std::string& name);
  ~QZFreePhoneView() override;

  void setDelegate(std::weak_ptr<QZFreePhoneDelegate> d) { delegate_ = std::move(d); }
  // Visible 0.3 s after the call, without a fade; watches calls from then on.
  void showInView(const os::ui::ViewRef& view);
  // Leaves its view 0.3 s after the call (no visible effect when it is in no view).
  void dismiss();
  void checkCallStatus();
  void changePhoneImage();
  void cancelCallClicked();

  std::shared_ptr<os::ui::ImageView> headImgView() const { return headImageView_; }
  std::shared_ptr<os::ui::Label> nameLab() const { return nameLabel_; }
  std::shared_ptr<os::ui::Label> imageNameLab() const { return imageNameLabel_; }
  std::shared_ptr<os::ui::ImageView> phoneImgView() const { return phoneImageView_; }
  std::shared_ptr<os::ui::Label> introduceLab() const { return introduceLabel_; }
  std::shared_ptr<os::ui::Button> phoneButton() const { return phoneButton_; }
  std::shared_ptr<os::ui::Label> payIntroduceLab() const { return payIntroduceLabel_; }
  const std::shared_ptr<os::telephony::CallCenter>& callCenter() const { return callCenter_; }
  int imageIndex() const { return imageIndex_; }
  // The picture the phone shows now ("call_phone_1" ...).
  const std::string& phoneImageName() const { return phoneImageName_; }

 private:
  void build(const std::string& name);
  void setPhoneImage(const std::string& name);
  void stop();
  std::weak_ptr<QZFreePhoneDelegate> delegate_;
  std::shared_ptr<os::telephony::CallCenter> callCenter_;
  std::shared_ptr<os::ui::ImageView> headImageView_, phoneImageView_;
  std::shared_ptr<os::ui::Label> nameLabel_, imageNameLabel_, introduceLabel_, payIntroduceLabel_;
  std::shared_ptr<os::ui::Button> phoneButton_;
  int imageIndex_ = 1;
  std::string phoneImageName_;
  os::TimerRef showImageTimer_;
};
