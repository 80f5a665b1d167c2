/*
 * Draws small images in memory, rounds existing ones, saves them as PNG and reads single pixels.
 * Each drawing function opens a context of the wanted size, returns null when the context is not
 * valid, paints from back to front and takes the image at the end. Plain colour images use scale
 * 1, rounded ones the scale of the main screen.
 */
#include "shell/Utils/Category/DWKImageCategory.h"

#include <cmath>
#include <cstdio>

#include "os/foundation/AppHome.h"
#include "os/ui/Screen.h"

using namespace os::ui;

namespace {

// Shared by the plain colour functions, which pass a null result straight on to their callers.
ImageRef filled(const Color& color, Size size, double scale) {
  GraphicsContext ctx(size, false, scale);
  if (!ctx.isValid()) return nullptr;
  ctx.canvas().fillRect(Rect(0, 0, size.width, size.height), color);
  return ctx.image();
}

// Sizes are in points: on a screen of scale 2, a 100 by 40 image has 200 by 80 pixels.
double screenScale() { return Screen::main().scale; }

void paintGradient(GraphicsContext& ctx, const std::vector<Color>& colors, const std::vector<double>& locations,
                   Point start, Point end) {
  ctx.fillLinearGradient(colors, locations, start, end);
}

}  // namespace

ImageRef dwk_imageWithColor(const Color& color, double width, double height) {
  return filled(color, {width, height}, 1);
}
ImageRef dwk_imageWithColor(const Color& color) { return filled(color, {1, 1}, 1); }
ImageRef dwk_imageWith1pxColor(const Color& color) { return filled(color, {0.5, 0.5}, 1); }
ImageRef createImageWithColor(const Color& color) { return filled(color, {1, 1}, 1); }

ImageRef roundedRectangleImageWithSize(Size size, const Color& fillColor, double cornerRadius) {
  GraphicsContext ctx(size, false, screenScale());
  if (!ctx.isValid()) return nullptr;
  // Only the rounded shape is painted, so the corners outside it keep the context's initial
  // content.
  ctx.canvas().fill(Path::roundedRect(Rect(0, 0, size.width, size.height), cornerRadius), fillColor);
  return ctx.image();
}

ImageRef dwk_roundedRectangleImageWithSize(Size size, const Color& fillColor, double cornerRadius) {
  return roundedRectangleImageWithSize(size, fillColor, cornerRadius);
}

ImageRef roundedRectangleImageWithSize(Size size, const Color& fillColor, const Color& borderColor,
                                       double borderWidth, double cornerRadius) {
  GraphicsContext ctx(size, false, screenScale());
  if (!ctx.isValid()) return nullptr;
  double w = size.width, h = size.height, b = borderWidth;
  // The border is not stroked: the full shape is filled in the border colour, and the inner shape
  // then covers all but a ring of borderWidth.
  ctx.canvas().fill(Path::roundedRect(Rect(0, 0, w, h), cornerRadius), borderColor);
  // For 100 by 40 with border 2 and radius 8, the inner shape is 96 by 36 at (2, 2) with radius 6,
  // which keeps the ring equally wide round the corners. The border should not exceed the radius
  // or half the shorter side, or these values turn negative.
  ctx.canvas().fill(Path::roundedRect(Rect(b, b, w - 2 * b, h - 2 * b), cornerRadius - b), fillColor);
  return ctx.image();
}

ImageRef dwk_roundedRectangleImageWithSize(Size size, const Color& fillColor, const Color& borderColor,
                                           double borderWidth, double cornerRadius) {
  return roundedRectangleImageWithSize(size, fillColor, borderColor, borderWidth, cornerRadius);
}

ImageRef roundedRectangleImageWithSize(Size size, const std::vector<Color>& gradientColors,
                                       const std::vector<double>& gradientLocations, double cornerRadius) {
  GraphicsContext ctx(size, false, screenScale());
  if (!ctx.isValid()) return nullptr;
  double w = size.width, h = size.height;
  // A clip affects only later drawing, so it has to precede the gradient. Nothing is drawn after
  // that, so it need not be undone.
  ctx.canvas().clip(Path::roundedRect(Rect(0, 0, w, h), cornerRadius));
  // Both points share the middle x, so the colours run straight down from the top edge to the
  // bottom edge.
  paintGradient(ctx, gradientColors, gradientLocations, {w / 2, 0}, {w / 2, h});
  return ctx.image();
}

ImageRef roundedRectangleImageWithSize(Size size, const std::vector<Color>& gradientColors,
                                       const std::vector<double>& gradientLocations, const Color& borderColor,
                                       double borderWidth, double cornerRadius) {
  GraphicsContext ctx(size, false, screenScale());
  if (!ctx.isValid()) return nullptr;
  double w = size.width, h = size.height;
  Path outline = Path::roundedRect(Rect(0, 0, w, h), cornerRadius);
  ctx.canvas().save();
  ctx.canvas().clip(outline);
  paintGradient(ctx, gradientColors, gradientLocations, {w / 2, 0}, {w / 2, h});
  // Lifts the clip before the border is stroked. A stroke lies half on each side of its path, and
  // the clip would cut off the outer half at the corners.
  ctx.canvas().restore();
  // Along the straight sides the outer half falls outside the image, so a borderWidth of 4 shows 2
  // points there, unlike the filled ring of the variant without a gradient.
  ctx.canvas().stroke(outline, borderColor, borderWidth);
  return ctx.image();
}

ImageRef roundedRectangleImageWithSize(Size size, const std::vector<Color>& gradientColors,
                                       const std::vector<double>& gradientLocations, const Color& borderColor,
                                       double borderWidth, const Color& baseColor, double baseHeight,
                                       double cornerRadius) {
  GraphicsContext ctx(size, false, screenScale());
  if (!ctx.isValid()) return nullptr;
  double w = size.width, h = size.height, b = borderWidth;
  Path inner = Path::roundedRect(Rect(b, b, w - 2 * b, h - 2 * b), cornerRadius - b);
  ctx.canvas().fill(Path::roundedRect(Rect(0, 0, w, h), cornerRadius), borderColor);
  // The base colour fills the whole inner shape first, so it shows wherever the gradient leaves it
  // uncovered or is translucent.
  ctx.canvas().fill(inner, baseColor);
  ctx.canvas().save();
  ctx.canvas().clip(inner);
  // The gradient starts baseHeight below the inner top edge: with height 40, border 1 and
  // baseHeight 10 it runs from y 11 to y 39.
  paintGradient(ctx, gradientColors, gradientLocations, {w / 2, b + baseHeight}, {w / 2, h - b});
  ctx.canvas().restore();
  return ctx.image();
}

// The result keeps the source's size in points but takes the screen's scale. The clip comes before
// the drawing, since it cannot trim what is already painted.
ImageRef roundedRectImageFromImage(const Image& image, double cornerRadius) {
  Size s = image.size();
  GraphicsContext ctx(s, false, screenScale());
  if (!ctx.isValid()) return nullptr;
  ctx.canvas().clip(Path::roundedRect(Rect(0, 0, s.width, s.height), cornerRadius));
  ctx.canvas().drawImage(image, Rect(0, 0, s.width, s.height));
  return ctx.image();
}

// Writes the image as a PNG into the given folder, or into the documents directory when none is
// given, and returns the full path. On failure the result is absent; error may be null if the
// caller does not need the reason. The name check refuses ".." anywhere, so "a..b" is turned down
// too.
std::optional<std::filesystem::path> exportPNGImage(const Image& image, const std::string& imageName,
                                                    os::ErrorRef* error,
                                                    const std::optional<std::filesystem::path>& folder) {
  // A name from anywhere must not lead the file out of its folder.
  if (imageName.empty() || imageName.find('/') != std::string::npos || imageName.find('\\') != std::string::npos ||
      imageName.find("..") != std::string::npos || imageName.find('\0') != std::string::npos) {
    if (error) *error = os::makeError("DWKErrorDomain", -1, "Not a plain file name: " + imageName);
    return std::nullopt;
  }
  auto dir = folder.value_or(os::AppHome::documentsDirectory());
  std::error_code ec;
  // The outcome in ec is not examined: if the folder could not be made, the write below fails and
  // reports through error.
  std::filesystem::create_directories(dir, ec);
  // The extension is always added, so the name should come without one: "photo.png" would become
  // "photo.png.png".
  auto path = dir / (imageName + ".png");
  if (!os::AppHome::writeFileAtomically(path, image.pngData(), error, 0644)) return std::nullopt;
  return path;
}

std::optional<ARGBBitmap> createARGBBitmapContextFromImage(const Image& image) {
  auto bitmap = ARGBBitmap::fromImage(image);
  if (!bitmap) std::fprintf(stderr, "Context not created!\n");
  return bitmap;
}

// Converts the whole image for one pixel; to read many, create the bitmap once and ask it
// directly. Coordinates round to the nearest whole number, halves away from zero, so (10.4, 2.5)
// reads column 10, row 3.
std::optional<Color> getPixelColorAtLocation(const Image& image, Point point) {
  auto bitmap = createARGBBitmapContextFromImage(image);
  if (!bitmap) return std::nullopt;
  return bitmap->colorAt(static_cast<int>(std::lround(point.x)), static_cast<int>(std::lround(point.y)));
}
