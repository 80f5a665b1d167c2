#pragma once
// The bar at the bottom of the pick-up page. To pick up (status 20): the freight rule line, the field
// for the sender's pick-up code and "确认取件"; picked up (status 30): the waybill number field with a
// scan button and "回传运单号". While an action of the order is being confirmed the commit says so in
// place of its title, in grey (a tap reads the order). It holds no logic: the buttons run the view
// model's commands and the typed texts go to the view model through the page's bindings. Main thread
// only.
#include <memory>
#include <optional>
#include <string>

#include "os/foundation/Observable.h"
#include "os/ui/AttributedString.h"
#include "os/ui/Button.h"
#include "os/ui/Label.h"
#include "os/ui/Reactive.h"
#include "os/ui/TextField.h"
#include "os/ui/View.h"

class QZOrderOperatingView : public os::ui::View {
 public:
  static std::shared_ptr<QZOrderOperatingView> create(const os::ui::Rect& frame);
  explicit QZOrderOperatingView(const os::ui::Rect& frame);

  // Relayout for the status (20 and 30; 40 only closes the waybill keyboard; others change nothing).
  void setState(int32_t status);
  std::optional<int32_t> state() const { return state_; }
  void setOperatingCommand(const os::ui::CommandRef& command);
  void setQrCodeCommand(const os::ui::CommandRef& command) { os::ui::bindCommand(scanButton, command); }
  // The commit's words while an action of the order is being confirmed; absent: the state's title.
  void setHeldTitle(const std::optional<std::string>& title);
  void setFreightRuleAttributedText(const std::optional<os::ui::AttributedString>& text);
  // Puts a number into the waybill field; not an edit, so `mailNo` does not follow it.
  void setMailNoText(const std::string& text) { mailNoField->setText(text); }
  void hideKeyBoard();
  void layoutSubviews() override;

  // The texts of each edit of the two fields.
  os::Observable<std::optional<std::string>> code;
  os::Observable<std::optional<std::string>> mailNo;

  std::shared_ptr<os::ui::View> titleView, takeView, mailNoView, imaginaryLine1, imaginaryLine2;
  std::shared_ptr<os::ui::Label> freightRuleLabel, codeLabel;
  std::shared_ptr<os::ui::TextField> codeField, mailNoField;
  std::shared_ptr<os::ui::Button> scanButton, commitButton;

 private:
  void setUp();
  void layoutRows();
  void applyCommitTitle();
  std::optional<int32_t> state_;
  std::optional<std::string> heldTitle_;
  std::vector<os::ObservationTokenRef> tokens_;
  os::ObservationTokenRef commandToken_;
};
