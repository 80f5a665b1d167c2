#pragma once
// The small views of the order detail page, each filled from the nib named after its class: a
// section's title, a title/value row over a dashed line, the sender's head with the call button, the
// notice of a cancelled order, and the two addresses with the order's tags. Main thread only; the
// head's button calls its delegate on the main thread.
#include <memory>
#include <optional>
#include <string>

#include "QZCTakingOrder/Order/QZOrder.h"
#include "os/foundation/Observable.h"
#include "os/ui/Button.h"
#include "os/ui/Label.h"
#include "ui/QZNibLoadView.h"

class QZOrderDetailTitleView : public QZNibLoadView {
 public:
  std::weak_ptr<os::ui::Label> titleLabel;  // outlet
  // The label shows every value given here at once.
  os::Observable<std::optional<std::string>> title{std::nullopt};

  void setTitle(const std::optional<std::string>& text) { title.set(text); }
  void addtionalInitialization() override;
  void setUIStyle() override;

 private:
  os::ObservationTokenRef titleBinding_;
};

class QZOrderDetailWaterSingleView : public QZNibLoadView {
 public:
  std::shared_ptr<os::ui::Label> titleLabel, valueLabel;  // outlets
  std::shared_ptr<os::ui::View> dottedLine;                // outlet: the strip under the dashed line

  // The texts, and one more dashed line (0xCCCCCC, 1 drawn and 2 blank) across the strip.
  void setTitleValue(const std::optional<std::string>& title, const std::optional<std::string>& value);
  void setUIStyle() override;
};

class QZOrderDetailHeadViewDelegate {
 public:
  virtual ~QZOrderDetailHeadViewDelegate() = default;
  virtual void callFreePhone() {}
};

class QZOrderDetailHeadView : public QZNibLoadView {
 public:
  std::weak_ptr<os::ui::Label> nameLabel;      // outlet
  std::weak_ptr<os::ui::Button> phoneButton;   // outlet
  std::weak_ptr<QZOrderDetailHeadViewDelegate> delegate;

  void setName(const std::optional<std::string>& name);
  // NO shows the grey phone; the button stays enabled either way.
  void canCallPhone(bool can);
  void freeCallClicked();
  void addtionalInitialization() override;
  void setUIStyle() override;
};

class QZOrderDetailCancelView : public QZNibLoadView {
 public:
  std::weak_ptr<os::ui::Label> textLabel;  // outlet
  void setUIStyle() override;
};

class QZOrderDetailAddressInfoView : public QZNibLoadView {
 public:
  std::weak_ptr<os::ui::Label> senderName, senderPhome, senderAddress;     // outlets
  std::weak_ptr<os::ui::Label> receiptName, receiptPhome, receiptAddress;  // outlets
  std::weak_ptr<os::ui::View> status;                                      // outlet: holds the tags
  std::shared_ptr<os::ui::View> tagsView;
  double offestX = 0, offestY = 0;

  // Both parties and the order's tags (the previous tags go).
  void setData(const QZOrder& order);
  // 210 + the text heights of the two addresses at their labels' widths.
  double getViewHeight() const;
  // A tag after the previous one, wrapping to a new row 25 lower when it does not fit; an empty text
  // adds nothing.
  void addTagViewWithText(const std::optional<std::string>& text, const os::ui::Color& textColor, os::ui::ImageRef icon,
                          os::ui::ImageRef image);
  void setUIStyle() override;
};
