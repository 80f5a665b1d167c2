#pragma once
// The four-picture loading animation ("loading-1" to "loading-4", 1 s a round) of the refresh
// header (type 0: always visible, only its motion starts and stops) and of the load-more footer
// (type 1: shown only while animating). Main thread only.
#include <memory>

#include "os/ui/ImageView.h"

class QZAnimationView : public os::ui::View {
 public:
  QZAnimationView(const os::ui::Rect& frame, long animationType);
  static std::shared_ptr<QZAnimationView> create(const os::ui::Rect& frame, long animationType);

  // Made on first access: "loading-1" framed at (0, 15) with the view's size, animating the four
  // pictures over 1 s.
  std::shared_ptr<os::ui::ImageView> imageView();
  long animationType() const { return type_; }

  // Shows the picture and starts it moving, when not moving yet.
  void startAnimation();
  // Stops and hides it, when moving.
  void stopAnimation();
  // Start or stop the motion only, leaving visibility alone.
  void startChangingAnimation();
  void stopChangingAnimation();
  bool isAnimatingImages() { return imageView()->isAnimatingImages(); }

 private:
  long type_;
  std::shared_ptr<os::ui::ImageView> imageView_;
};
