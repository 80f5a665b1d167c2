#pragma once
// QZOnDutyView: a full-size work-reminder overlay showing the picture "work_remind". The grab list
// owns one and hides or dismisses it when the duty state changes; nothing shows it.
//
// Main thread only.
#include <memory>

#include "os/ui/ImageView.h"
#include "os/ui/View.h"

class QZOnDutyView : public os::ui::View {
 public:
  // The overlay with its picture added.
  static std::shared_ptr<QZOnDutyView> initWithFrame(const os::ui::Rect& frame);
  explicit QZOnDutyView(const os::ui::Rect& frame);

  // Made on first use: the picture at its own size, centred horizontally, its centre 50 points above
  // the overlay's vertical centre as the overlay is sized then.
  std::shared_ptr<os::ui::ImageView> descriptImageView();

  void showInView(const os::ui::ViewRef& view);
  // Fades out over 0.5 s, removed from its superview by the animation.
  void dismiss();

 private:
  std::shared_ptr<os::ui::ImageView> descriptImageView_;
};
