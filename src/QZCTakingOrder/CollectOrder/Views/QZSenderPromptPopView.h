#pragma once
// Pop-ups of the pick-up flow that no page opens yet: one urging the courier to call the sender after a
// grab (QZSenderPromptPopView), one reporting a finished order with its fast pick-up reward
// (QZSenderResultsPopView), and a start/finish time pair (QZTimerSession). Both pop-ups load their
// content from the nib named after their class (QZNibLoadView). Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "os/foundation/Clock.h"
#include "os/foundation/Observable.h"
#include "os/ui/Button.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/Reactive.h"
#include "ui/QZNibLoadView.h"

class QZSenderPromptPopViewDelegate {
 public:
  virtual ~QZSenderPromptPopViewDelegate() = default;
  // Optional: answers true when it calls (the pick-up page's call action).
  virtual bool callFreePhone() { return false; }
};

class QZSenderPromptPopView : public QZNibLoadView {
 public:
  static constexpr const char* kPromptText = "若未及时联系，可能导致对方临时取消订单，或上门后不同意寄件条件。";
  std::weak_ptr<os::ui::View> popView;
  std::weak_ptr<os::ui::Label> titleLabel, step1Label, step2Label, step3Label, promptLabel;
  std::weak_ptr<os::ui::Button> cancelButton, callButton;
  std::weak_ptr<QZSenderPromptPopViewDelegate> delegate;

  void setUIStyle() override;
  void cancel();
  // Tells the delegate to call; the pop-up stays.
  void freeCallClicked();
};

class QZSenderResultsPopView : public QZNibLoadView {
 public:
  std::weak_ptr<os::ui::View> popView;
  std::weak_ptr<os::ui::Button> cancelButton, detailButton;
  std::weak_ptr<os::ui::ImageView> iconImage;
  std::weak_ptr<os::ui::Label> textLabel, moneyLabel, rmbLabel;
  // The reward; absent: the plain "订单已完成" layout.
  os::Observable<std::optional<std::string>> money;

  void setDetailButtonCommand(const os::ui::CommandRef& command);
  void setBackButtonCommand(const os::ui::CommandRef& command);
  void setUIStyle() override;
  void addtionalInitialization() override;

 private:
  os::ObservationTokenRef moneyToken_;
};

class QZTimerSession {
 public:
  std::optional<os::Date> startDate, finishDate;
  // Seconds from the start to the finish, or to now without a finish.
  double progressTime() const;
};
