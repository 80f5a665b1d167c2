#pragma once
// The picture-and-text placeholder of an empty grab list (view type 0) or my-orders list (type 1).
// Main thread only.
#include <memory>

#include "os/ui/ImageView.h"
#include "os/ui/Label.h"

class QZCEmptyResultView : public os::ui::View {
 public:
  explicit QZCEmptyResultView(long viewType);
  static std::shared_ptr<QZCEmptyResultView> create(long viewType);

  long viewType() const { return viewType_; }
  std::shared_ptr<os::ui::ImageView> imageView();
  std::shared_ptr<os::ui::Label> contentLabel();
  int imageViewTopMargin = 0;  // kept for callers; the layout does not read it

  void initViewForType(long viewType);
  void initForGrabOrder();
  void initForMyOrderList();
  void layoutSubviews() override;

 private:
  long viewType_;
  std::shared_ptr<os::ui::ImageView> imageView_;
  std::shared_ptr<os::ui::Label> contentLabel_;
};
