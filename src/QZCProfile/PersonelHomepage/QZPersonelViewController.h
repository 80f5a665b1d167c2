#pragma once
// The courier's personal centre, as far as this build has it: a page titled "我的" with the signed-in
// courier's name, company and mobile. The order-taking home screen opens it by name (page role).
// Main thread only.
#include "ui/QZCInternalBaseNavigationViewController.h"

class QZPersonelViewController : public QZCInternalBaseNavigationViewController {
 public:
  static constexpr const char* kTitle = "我的";
  void viewDidLoad() override;
};
