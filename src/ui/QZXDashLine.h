#pragma once
// Hairline split lines and dashed lines on any view. Main thread only.
#include "os/ui/View.h"

// Tags of the split lines: the lower edge's line, and one less for the upper edge's.
constexpr long kQZXSplitLineBottomTag = 3203055280L;
constexpr long kQZXSplitLineTopTag = kQZXSplitLineBottomTag - 1;

// One device pixel thick, as wide as the main screen, along the upper (atTop) or lower edge. The
// line is found again by its tag, so calling this from every layout pass moves and recolours the
// same line instead of adding another.
void drawCommonSplitLineWithcolor(os::ui::View& view, const os::ui::Color& color, bool atTop);
// Adds a dashed line as thick as the view is high across the view's middle: dashes of `length`
// points with `spacing` points between them, in `color`.
void drawDashLineWithLength(os::ui::View& view, int length, int spacing, const os::ui::Color& color);
