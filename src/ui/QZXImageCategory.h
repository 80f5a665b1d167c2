#pragma once
// One-colour images for button and bar backgrounds, and faded copies of images.
#include "os/ui/Color.h"
#include "os/ui/Geometry.h"
#include "os/ui/Image.h"

// 1 x 1 point of the colour.
os::ui::ImageRef qzx_imageWithColor(const os::ui::Color& color);
// `size` points at scale 1, filled entirely with the colour.
os::ui::ImageRef qzx_imageWithColor(const os::ui::Color& color, os::ui::Size size);
// A copy at the image's size in points and the screen's scale, not opaque, with every pixel's
// alpha multiplied by `alpha` (drawn in multiply blend over nothing, so the colours stay).
os::ui::ImageRef qzx_imageByApplyingAlpha(const os::ui::Image& image, double alpha);
