#pragma once
// Label sizing and the module's two label factories.
#include <memory>

#include "os/ui/Color.h"
#include "os/ui/Geometry.h"
#include "os/ui/Label.h"

// The label's text with its font, within the label's width and 8000 points of height.
os::ui::Size sizeWithText(const os::ui::Label& label);
// The label's text with its font, line-break mode and alignment, within the frame's width and no
// height limit.
os::ui::Size contentSize(const os::ui::Label& label);

// "PingFang-SC-Light" of `fontSize` (the system font of that size where it is missing), the colour,
// left aligned, character wrapping, as many lines as needed.
std::shared_ptr<os::ui::Label> qz_commonLabelWithFont(int fontSize, const os::ui::Color& color);
// The same on one line, truncated in the middle.
std::shared_ptr<os::ui::Label> qz_commonOneLineLabelWithFont(int fontSize, const os::ui::Color& color);
