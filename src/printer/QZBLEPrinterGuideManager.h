#pragma once
// The printer guide: a picture over a dark mask, in a window of its own just under alerts, shown at
// most once per installation (user defaults "kHasShowedGuideView"); a tap on the mask fades it out.
// Main thread only.
#include <memory>

#include "os/ui/ImageView.h"
#include "os/ui/ViewController.h"
#include "os/ui/Window.h"

class QZBLEPrinterGuideViewController : public os::ui::ViewController {
 public:
  void viewDidLoad() override;
  void viewWillLayoutSubviews() override;
  std::shared_ptr<os::ui::View> maskView();
  std::shared_ptr<os::ui::ImageView> guideImageView();

 private:
  std::shared_ptr<os::ui::View> maskView_;
  std::shared_ptr<os::ui::ImageView> guideImageView_;
};

class QZBLEPrinterGuideManager {
 public:
  static constexpr const char* kHasShowedGuideView = "kHasShowedGuideView";
  static QZBLEPrinterGuideManager& sharedInstance();
  // Shows the guide unless it was ever shown.
  static void show() { sharedInstance().showGuide(); }
  void showGuide();
  // Fades the window out over 0.5 s, then hides it.
  void dismiss();
  const std::shared_ptr<os::ui::Window>& guideWindow() const { return guideWindow_; }
  const std::shared_ptr<QZBLEPrinterGuideViewController>& guideViewController() const { return guideViewController_; }
  // Forgets the window (tests).
  void reset();

 private:
  std::shared_ptr<os::ui::Window> guideWindow_;
  std::shared_ptr<QZBLEPrinterGuideViewController> guideViewController_;
};
