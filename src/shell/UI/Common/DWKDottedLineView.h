#pragma once
// The shell's dashed hairline (verification status panel): the module's dotted line, whose dashed
// layer is made once and follows the view's size. Main thread only.
#include "ui/QZDottedLineView.h"

class DWKDottedLineView : public QZDottedLineView {
 public:
  using QZDottedLineView::QZDottedLineView;
};
