#pragma once
// The card at the head of the pick-up page. Collapsed: a round head image, the sender's name and
// street address, a row of order tags and a call button. Expanded: also the sender's and the receiver's
// full addresses, over a dark backdrop that closes it again when tapped. The call button only asks the
// delegate to call; the card never dials. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "QZCTakingOrder/Order/QZOrder.h"
#include "os/foundation/Observable.h"
#include "os/ui/Button.h"
#include "os/ui/Image.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/View.h"

class QZSenderInfoViewDelegate {
 public:
  virtual ~QZSenderInfoViewDelegate() = default;
  virtual void callFreePhone() {}
};

class QZSenderInfoView : public os::ui::View {
 public:
  static constexpr const char* kPageName = "Page_QZDTakingSDK_ToTake";
  static std::shared_ptr<QZSenderInfoView> create(const os::ui::Rect& frame);
  explicit QZSenderInfoView(const os::ui::Rect& frame);

  void setData(const QZOrder& order);
  // YES collapsed, NO expanded.
  void setClose(bool close) { close_.set(close); }
  bool close() const { return close_.get(); }
  void canCallPhone(bool can);
  void arrow() { setClose(!close()); }
  void leaveEditMode() { arrow(); }
  void freeCallClicked();
  double getCloseHeight() const;
  double getAddressHeight() const;
  double getOpenHeight() const { return getCloseHeight() + getAddressHeight(); }
  void addTagViewWithText(const std::optional<std::string>& text, const os::ui::Color& textColor,
                          os::ui::ImageRef icon, os::ui::ImageRef image);

  std::weak_ptr<QZSenderInfoViewDelegate> delegate;
  std::shared_ptr<os::ui::View> senderView, status, arrowsView, addressView, blackView, line, tagsView;
  std::shared_ptr<os::ui::ImageView> headImage, arrowImage;
  std::shared_ptr<os::ui::Label> nameLabel, addressLabel, mailAddress, deliveryAddress;
  std::shared_ptr<os::ui::Button> phoneButton, arrowButton;
  double offestX = 0, offestY = 0;

 private:
  void setUp();
  void apply(bool close);
  double textHeight(const os::ui::Label& label) const;
  os::Observable<bool> close_{false};
  os::ObservationTokenRef closeToken_;
};
