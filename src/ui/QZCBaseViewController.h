#pragma once
// QZCBaseViewController: the platform's view controller with the two flags every module screen
// carries. Main thread only.
#include "os/ui/ViewController.h"

class QZCBaseViewController : public os::ui::ViewController {
 public:
  // The back button of QZInternalBaseViewController is hidden while set (applied on each appearance).
  // The shell sets it on the module's first screen when that screen becomes the window's root.
  bool isBackButtonHidden() const { return backButtonHidden_; }
  void setBackButtonHidden(bool hidden) { backButtonHidden_ = hidden; }
  // The back action dismisses the page instead of popping it.
  bool isUsingDismiss() const { return usingDismiss_; }
  void setUsingDismiss(bool usingDismiss) { usingDismiss_ = usingDismiss; }

 private:
  bool backButtonHidden_ = false;
  bool usingDismiss_ = false;
};
