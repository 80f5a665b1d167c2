#pragma once
// The courier's penalty detail page, as far as this build has it: a page titled "处罚明细" that says
// the penalty records are not offered yet. The home screen's warning alert and the grab list open it by
// name (page role). Main thread only.
#include "ui/QZCInternalBaseNavigationViewController.h"

class QZPunishDetailViewController : public QZCInternalBaseNavigationViewController {
 public:
  static constexpr const char* kTitle = "处罚明细";
  static constexpr const char* kNotice = "处罚明细将在后续版本提供";
  void viewDidLoad() override;
};
