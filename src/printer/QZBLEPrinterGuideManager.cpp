/*
 * Shows a one-time guide in its own window and fades it out on a tap. showGuide builds the window
 * around a view controller whose mask calls back to the manager's dismiss; the user defaults flag
 * decides whether it is shown at all.
 */
#include "printer/QZBLEPrinterGuideManager.h"

#include "os/foundation/ThreadChecker.h"
#include "os/foundation/UserDefaults.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/Screen.h"

QZBLEPrinterGuideManager& QZBLEPrinterGuideManager::sharedInstance() {
  static QZBLEPrinterGuideManager manager;
  return manager;
}

void QZBLEPrinterGuideManager::reset() {
  if (guideWindow_) guideWindow_->setHidden(true);
  guideWindow_ = nullptr;
  guideViewController_ = nullptr;
}

void QZBLEPrinterGuideManager::showGuide() {
  OS_DCHECK_MAIN_THREAD();
  auto& defaults = os::UserDefaults::standardUserDefaults();
  // The flag is set when the guide appears, not when it is dismissed, so quitting the app with the
  // guide open still counts as shown.
  if (defaults.boolForKey(kHasShowedGuideView)) return;
  guideViewController_ = std::make_shared<QZBLEPrinterGuideViewController>();
  if (!guideWindow_) {
    auto bounds = os::ui::Screen::main().bounds;
    guideWindow_ = std::make_shared<os::ui::Window>(os::ui::Rect{0, 0, bounds.size.width, bounds.size.height});
    guideWindow_->setWindowLevel(os::ui::WindowLevel::alert - 1);
    guideWindow_->setRootViewController(guideViewController_);
  }
  guideWindow_->setHidden(false);
  // A dismissed window is kept with alpha 0, so a window used again needs its alpha restored.
  guideWindow_->setAlpha(1);
  defaults.setBool(true, kHasShowedGuideView);
  defaults.synchronize();
}

void QZBLEPrinterGuideManager::dismiss() {
  OS_DCHECK_MAIN_THREAD();
  // The animation blocks hold this copy, so the window lives until the fade ends even if reset
  // drops the manager's reference.
  auto window = guideWindow_;
  if (!window) return;
  os::ui::View::animate(
      0.5, 0, os::ui::AnimationOption::beginFromCurrentState, [window] { window->setAlpha(0); },
      [window](bool) { window->setHidden(true); });
}

std::shared_ptr<os::ui::View> QZBLEPrinterGuideViewController::maskView() {
  if (!maskView_) {
    maskView_ = std::make_shared<os::ui::View>();
    auto tap = std::make_shared<os::ui::TapGestureRecognizer>();
    tap->addTarget([](os::ui::GestureRecognizer&) { QZBLEPrinterGuideManager::sharedInstance().dismiss(); });
    maskView_->addGestureRecognizer(tap);
  }
  return maskView_;
}

std::shared_ptr<os::ui::ImageView> QZBLEPrinterGuideViewController::guideImageView() {
  if (!guideImageView_) guideImageView_ = std::make_shared<os::ui::ImageView>();
  return guideImageView_;
}

void QZBLEPrinterGuideViewController::viewDidLoad() {
  os::ui::ViewController::viewDidLoad();
  view()->addSubview(maskView());
  maskView()->addSubview(guideImageView());
}

void QZBLEPrinterGuideViewController::viewWillLayoutSubviews() {
  os::ui::ViewController::viewWillLayoutSubviews();
  auto bounds = os::ui::Screen::main().bounds;
  const double w = bounds.size.width, h = bounds.size.height;
  maskView()->setFrame({0, 0, w, h});
  maskView()->setBackgroundColor(os::ui::Color::rgb(0x000000, 0.75));
  // Keeps 4 points free at the right edge: on a width of 375 the picture starts at 143 and ends at
  // 371.
  guideImageView()->setFrame({w - 4 - 228, 24, 228, 250});
  guideImageView()->setImage(os::ui::Image::named("ble_printer_guide_img"));
}
