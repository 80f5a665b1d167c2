#pragma once
// The one-page beginner tutorial "新手入门": a tall picture in a scroll view. The home screen presents
// it (inside a navigation controller of its own, showType 1, with a close button) each time its view
// loads until the courier has closed it once; closing stores the flag below. Main thread only.
#include <memory>

#include "os/ui/ImageView.h"
#include "os/ui/ScrollView.h"
#include "ui/QZCInternalBaseNavigationViewController.h"

// Standard user defaults, bool: YES once the courier has closed the tutorial.
inline constexpr const char* kShowQZCTakingOrderTutorialViewControllerOnce =
    "kShowQZCTakingOrderTutorialViewControllerOnce";

class QZCTakingOrderTutorialViewController : public QZCInternalBaseNavigationViewController {
 public:
  static constexpr const char* kTitle = "新手入门";
  static constexpr const char* kImageName = "taking_order_toturial_img";
  static constexpr double kImageHeight = 3275;

  // 1: presented from the home screen, with the close button; any other value: no close button.
  long long showType() const { return showType_; }
  void setShowType(long long type) { showType_ = type; }

  // Made on first use (zero frame).
  std::shared_ptr<os::ui::ScrollView> contentScrollView();
  // Made on first use: the picture, aspect-fill.
  std::shared_ptr<os::ui::ImageView> contentImageView();
  int topMargin() const { return screentAdaptTopMarin_; }
  int contentHeight() const { return screentAdaptHeight_; }

  void viewDidLoad() override;
  void viewWillLayoutSubviews() override;
  // The close button: stores the flag, then dismisses the presented tutorial, animated.
  void dismissVC();

 private:
  long long showType_ = 0;
  std::shared_ptr<os::ui::ScrollView> contentScrollView_;
  std::shared_ptr<os::ui::ImageView> contentImageView_;
  int screentAdaptTopMarin_ = 0;
  int screentAdaptHeight_ = 0;
};
