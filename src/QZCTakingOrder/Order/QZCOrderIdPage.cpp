/*
 * Shows the order's id as a line of text and reports the page's name on each appearance. The id is
 * read once, in viewDidLoad(), so setOrderId() must be called before the view loads.
 */
#include "QZCTakingOrder/Order/QZCOrderIdPage.h"

#include "QZCUser/Skein/QZSkein.h"
#include "os/foundation/Format.h"
#include "os/ui/Font.h"

void QZCOrderIdPage::viewDidLoad() {
  QZInternalBaseViewController::viewDidLoad();
  setTitle(title_);
  // The page's texts start below the navigation bar, not under it.
  setEdgesForExtendedLayout(os::ui::RectEdge::none);
  // Leaves 16 points on either side: a 320-point view gives a 288-point label.
  orderIdLabel_ = std::make_shared<os::ui::Label>(os::ui::Rect{16, 24, view()->bounds().size.width - 32, 24});
  orderIdLabel_->setFont(os::ui::Font::systemFont(15));
  orderIdLabel_->setTextColor(os::ui::Color::rgb(0x333333));
  orderIdLabel_->setText(os::format("订单号: %@", orderId_.value_or("")));
  view()->addSubview(orderIdLabel_);
}

void QZCOrderIdPage::viewWillAppear(bool animated) {
  QZInternalBaseViewController::viewWillAppear(animated);
  QZSkein::updatePage(this, pageName_);
}
