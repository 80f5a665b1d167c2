#include "QZCTakingOrder/CollectOrder/QZSenderOrderViewController.h"

#include "os/ui/Font.h"
#include "ui/QZCURLRouteProtocols.h"

QZC_REGISTER_PAGE(QZSenderOrderViewController);

void QZSenderOrderViewController::viewDidLoad() {
  QZCOrderIdPage::viewDidLoad();
  if (!isGetOrder_) return;
  grabbedNoticeLabel_ = std::make_shared<os::ui::Label>(os::ui::Rect{16, 56, view()->bounds().size.width - 32, 24});
  grabbedNoticeLabel_->setFont(os::ui::Font::systemFont(15));
  grabbedNoticeLabel_->setTextColor(os::ui::Color::rgb(0xFF6600));
  grabbedNoticeLabel_->setText(kGrabbedNotice);
  view()->addSubview(grabbedNoticeLabel_);
}
