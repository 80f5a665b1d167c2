#pragma once
// Images filled with colours, rounded rectangles and gradients, PNG export and pixel reading
// (UIImage(DWK), UIImage(Color)). Contexts are transparent, at the main screen's scale unless said.
// Main thread (they read the main screen).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Error.h"
#include "os/ui/GraphicsContext.h"
#include "os/ui/Image.h"

// Filled with the colour at scale 1.
os::ui::ImageRef dwk_imageWithColor(const os::ui::Color& color, double width, double height);
os::ui::ImageRef dwk_imageWithColor(const os::ui::Color& color);      // 1 x 1 point
os::ui::ImageRef dwk_imageWith1pxColor(const os::ui::Color& color);   // 0.5 x 0.5 point
os::ui::ImageRef createImageWithColor(const os::ui::Color& color);     // 1 x 1 point

os::ui::ImageRef roundedRectangleImageWithSize(os::ui::Size size, const os::ui::Color& fillColor, double cornerRadius);
os::ui::ImageRef dwk_roundedRectangleImageWithSize(os::ui::Size size, const os::ui::Color& fillColor,
                                                   double cornerRadius);
// Outer rounded rectangle in the border colour, inner one (inset by the border width, radius
// r - b) in the fill colour.
os::ui::ImageRef roundedRectangleImageWithSize(os::ui::Size size, const os::ui::Color& fillColor,
                                               const os::ui::Color& borderColor, double borderWidth,
                                               double cornerRadius);
os::ui::ImageRef dwk_roundedRectangleImageWithSize(os::ui::Size size, const os::ui::Color& fillColor,
                                                   const os::ui::Color& borderColor, double borderWidth,
                                                   double cornerRadius);
// A vertical linear gradient clipped to the rounded rectangle.
os::ui::ImageRef roundedRectangleImageWithSize(os::ui::Size size, const std::vector<os::ui::Color>& gradientColors,
                                               const std::vector<double>& gradientLocations, double cornerRadius);
// The gradient image, then its outline stroked in the border colour.
os::ui::ImageRef roundedRectangleImageWithSize(os::ui::Size size, const std::vector<os::ui::Color>& gradientColors,
                                               const std::vector<double>& gradientLocations,
                                               const os::ui::Color& borderColor, double borderWidth,
                                               double cornerRadius);
// Border colour outside, base colour inside, then the gradient from b + baseHeight to h - b clipped
// to the inner rounded rectangle.
os::ui::ImageRef roundedRectangleImageWithSize(os::ui::Size size, const std::vector<os::ui::Color>& gradientColors,
                                               const std::vector<double>& gradientLocations,
                                               const os::ui::Color& borderColor, double borderWidth,
                                               const os::ui::Color& baseColor, double baseHeight,
                                               double cornerRadius);
// The image clipped to a rounded rectangle of its size.
os::ui::ImageRef roundedRectImageFromImage(const os::ui::Image& image, double cornerRadius);

// Writes the image as PNG, atomically, to "<name>.png" in `folder` (the Documents folder by default)
// and returns the path. Only a plain file name is accepted (no "/", "\\" or ".."; not empty): any
// other name writes nothing and gives absent, with the reason in `error`.
std::optional<std::filesystem::path> exportPNGImage(const os::ui::Image& image, const std::string& imageName,
                                                    os::ErrorRef* error = nullptr,
                                                    const std::optional<std::filesystem::path>& folder = std::nullopt);
// The colour of the pixel at (x, y) in pixels (rounded to whole pixels); absent outside the image.
std::optional<os::ui::Color> getPixelColorAtLocation(const os::ui::Image& image, os::ui::Point point);
// The image's pixels as an ARGB bitmap; absent (with one line on the standard error stream) when it
// cannot be made.
std::optional<os::ui::ARGBBitmap> createARGBBitmapContextFromImage(const os::ui::Image& image);
