#pragma once
// A grey dashed hairline along the view's upper edge (3 points drawn, 1 left out). The dashed layer
// is made once and follows the view's size at every layout pass. Main thread only.
#include "os/ui/Layer.h"
#include "os/ui/View.h"

class QZDottedLineView : public os::ui::View {
 public:
  explicit QZDottedLineView(const os::ui::Rect& frame = {});
  void layoutSubviews() override;
  // The dashed layer (made at the first layout).
  std::shared_ptr<os::ui::ShapeLayer> dashLayer() const { return dash_; }

 private:
  std::shared_ptr<os::ui::ShapeLayer> dash_;
};
