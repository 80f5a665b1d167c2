#pragma once
// The thin band with the three steps of the shell's sign-in (payment account, work mobile,
// identification), each an icon and a short label, highlighted when reached. The steps are drawn once,
// from the flags given at creation. Main thread only.
#include <memory>
#include <vector>

#include "os/foundation/Value.h"
#include "os/ui/Color.h"
#include "os/ui/Image.h"
#include "os/ui/View.h"

class DWKAuthHeadView : public os::ui::View {
 public:
  struct Step {
    os::ui::ImageRef icon;
    std::string labelText;
    os::ui::Color labelColor;
  };

  // Only the frame's origin is used: the band is as wide as the window and 50 high. The steps are laid
  // out at once.
  static std::shared_ptr<DWKAuthHeadView> create(const os::ui::Rect& frame, bool highLightStep1, bool highLightStep2,
                                                 bool highLightStep3);
  DWKAuthHeadView(const os::ui::Rect& frame, bool highLightStep1, bool highLightStep2, bool highLightStep3);

  const std::vector<Step>& dataSource();
  void layoutViews();
  double stepWidth() const { return stepWidth_; }

 private:
  bool highLightStep1_, highLightStep2_, highLightStep3_;
  double stepWidth_ = 0;
  std::vector<Step> dataSource_;
};
