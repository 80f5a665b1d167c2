/*
 * Lays one tall picture into a scroll view that covers the screen. viewDidLoad picks the top
 * margin and the scroll height for the device, and viewWillLayoutSubviews applies them at each
 * layout pass. Closing by the button stores the flag that the tutorial has been seen.
 */
#include "QZCTakingOrder/Tutorial/QZCTakingOrderTutorialViewController.h"

#include "base/QZXDeviceCategory.h"
#include "os/foundation/UserDefaults.h"
#include "os/ui/NavigationItem.h"
#include "os/ui/Screen.h"
#include "ui/QZXBarButtonCategory.h"

using namespace os::ui;

std::shared_ptr<ScrollView> QZCTakingOrderTutorialViewController::contentScrollView() {
  if (!contentScrollView_) contentScrollView_ = std::make_shared<ScrollView>(Rect());
  return contentScrollView_;
}

std::shared_ptr<ImageView> QZCTakingOrderTutorialViewController::contentImageView() {
  if (!contentImageView_) {
    contentImageView_ = std::make_shared<ImageView>(Image::named(kImageName));
    contentImageView_->setContentMode(ContentMode::scaleAspectFill);
  }
  return contentImageView_;
}

void QZCTakingOrderTutorialViewController::viewDidLoad() {
  QZCInternalBaseNavigationViewController::viewDidLoad();
  setTitle(std::string(kTitle));
  // Read only here, so setShowType must be called before the view loads; a later change adds or
  // removes no button.
  if (showType_ == 1) {
    std::weak_ptr<QZCTakingOrderTutorialViewController> weak =
        shared_from_this_as<QZCTakingOrderTutorialViewController>();
    navigationItem()->setLeftBarButtonItem(customBarButtonItemWithImage(
        Image::named("taking_order_toturial_close_icon_normal"),
        Image::named("taking_order_toturial_close_icon_highlight"), this, [weak](Control&) {
          if (auto self = weak.lock()) self->dismissVC();
        }));
  }
  // The picture of the 736-point screens has a taller head.
  if (qz_devicePixelType() == 3) {
    // With the 3275-point picture starting at 170 it ends at 3445, which leaves 170 points below
    // it within 3615.
    screentAdaptTopMarin_ = 170;
    screentAdaptHeight_ = 3615;
  } else {
    screentAdaptTopMarin_ = 0;
    // Here the picture starts at 0 and ends at 3275, 10 points before the end of the scroll
    // height.
    screentAdaptHeight_ = 3285;
  }
  view()->addSubview(contentScrollView());
  contentScrollView()->addSubview(contentImageView());
}

void QZCTakingOrderTutorialViewController::viewWillLayoutSubviews() {
  QZCInternalBaseNavigationViewController::viewWillLayoutSubviews();
  Rect screen = Screen::main().bounds;
  contentScrollView()->setFrame(Rect(0, 0, screen.width(), screen.height()));
  // The content is exactly as wide as the scroll view, so there is nothing to scroll sideways.
  contentScrollView()->setContentSize(Size{screen.width(), double(screentAdaptHeight_)});
  contentImageView()->setFrame(Rect(0, screentAdaptTopMarin_, screen.width(), kImageHeight));
}

void QZCTakingOrderTutorialViewController::dismissVC() {
  auto& defaults = os::UserDefaults::standardUserDefaults();
  // Stored and synchronized before the dismissal starts, so the flag does not depend on the
  // animation finishing.
  defaults.setBool(true, kShowQZCTakingOrderTutorialViewControllerOnce);
  defaults.synchronize();
  dismissViewControllerAnimated(true);
}
