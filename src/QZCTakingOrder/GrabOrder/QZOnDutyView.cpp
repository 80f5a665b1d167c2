/*
 * Covers a view with a grey sheet and one reminder picture, and fades it away again. Showing and
 * dismissing both take a shared pointer from the object itself, so the overlay must already be
 * owned by one.
 */
#include "QZCTakingOrder/GrabOrder/QZOnDutyView.h"

#include "os/ui/Image.h"
#include "ui/QZXColorCategory.h"

QZOnDutyView::QZOnDutyView(const os::ui::Rect& frame) : os::ui::View(frame) {
  setBackgroundColor(qzx_colorWithRGB(0xF4F4F4));
}

std::shared_ptr<QZOnDutyView> QZOnDutyView::initWithFrame(const os::ui::Rect& frame) {
  auto overlay = std::make_shared<QZOnDutyView>(frame);
  overlay->addSubview(overlay->descriptImageView());
  return overlay;
}

std::shared_ptr<os::ui::ImageView> QZOnDutyView::descriptImageView() {
  if (!descriptImageView_) {
    descriptImageView_ = std::make_shared<os::ui::ImageView>(os::ui::Image::named("work_remind"));
    descriptImageView_->setCenter({bounds().size.width / 2, bounds().size.height / 2 - 50});
  }
  return descriptImageView_;
}

void QZOnDutyView::showInView(const os::ui::ViewRef& view) {
  if (view) view->addSubview(shared_from_this_as<os::ui::View>());
}

void QZOnDutyView::dismiss() {
  // The animation block holds this pointer, so the overlay lives at least until the block has run.
  auto self = shared_from_this_as<os::ui::View>();
  os::ui::View::animate(0.5, [self] { self->removeFromSuperview(); });
}
