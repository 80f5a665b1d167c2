/*
 * Builds its single label once, from the order held when the view loads, and reports the page name
 * to QZSkein whenever the page is about to appear.
 */
#include "QZCTakingOrder/CollectOrder/QZZBarScanController.h"

#include "QZCUser/Skein/QZSkein.h"
#include "os/foundation/Format.h"
#include "os/ui/Font.h"

void QZZBarScanController::viewDidLoad() {
  QZInternalBaseViewController::viewDidLoad();
  setTitle(kTitle);
  setEdgesForExtendedLayout(os::ui::RectEdge::none);
  orderLabel_ = std::make_shared<os::ui::Label>(os::ui::Rect{16, 24, view()->bounds().size.width - 32, 24});
  orderLabel_->setFont(os::ui::Font::systemFont(15));
  orderLabel_->setTextColor(os::ui::Color::rgb(0x333333));
  // An order set after loading does not change the label; with no order, or no id, only the prefix
  // shows.
  std::optional<std::string> id = orderInfo_ ? orderInfo_->orderId : std::nullopt;
  orderLabel_->setText(os::format("订单号: %@", id.value_or("")));
  view()->addSubview(orderLabel_);
}

void QZZBarScanController::viewWillAppear(bool animated) {
  QZInternalBaseViewController::viewWillAppear(animated);
  QZSkein::updatePage(this, kPageName);
}
