#pragma once
// The six-picture walk-through "新手教学": a full-screen picture per step with one transparent tap area
// that moves it on; the last picture shows the first-task reward text under its tap area, and a tap
// there ends the walk-through (the navigation bar shows again and the page is dismissed).
//
// No screen opens it; it is a page that the route map may name (registered with the page role). It
// expects to be presented inside a navigation controller, whose bar it hides while it shows.
// Main thread only.
#include <memory>

#include "QZCTakingOrder/Tutorial/QZBeginnerTutorialModel.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "ui/QZInternalBaseViewController.h"

class QZBeginnerTutorialViewController : public QZInternalBaseViewController {
 public:
  static constexpr const char* kTitle = "新手教学";
  static constexpr double kRewardLabelGap = 20;

  QZBeginnerTutorialViewController();

  const std::shared_ptr<QZBeginnerTutorialModel>& model() const { return model_; }
  std::shared_ptr<os::ui::ImageView> mainContentView() const { return mainContentView_; }
  std::shared_ptr<os::ui::View> statusBarView() const { return statusBarView_; }
  std::shared_ptr<os::ui::View> tapResponseView() const { return tapResponseView_; }
  std::shared_ptr<os::ui::Label> labelFirstTaskAwardDescription() const { return labelFirstTaskAwardDescription_; }

  void viewDidLoad() override;
  void setUIStyle();
  void setupMainContentView();
  // One tap inside the tap area.
  void doNext();

 private:
  std::shared_ptr<QZBeginnerTutorialModel> model_;
  std::shared_ptr<os::ui::ImageView> mainContentView_;
  std::shared_ptr<os::ui::View> statusBarView_;
  std::shared_ptr<os::ui::View> tapResponseView_;
  std::shared_ptr<os::ui::Label> labelFirstTaskAwardDescription_;
  void showFirstTaskAwardDescription(const std::string& text);
};
