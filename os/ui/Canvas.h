#pragma once
// Canvas: what a view's custom drawing (View::draw) paints on. Coordinates are the view's points;
// the snapshot has already applied its position, transform and scale.
#include "os/ui/Color.h"
#include "os/ui/Geometry.h"
#include "os/ui/Image.h"
#include "os/ui/Layer.h"
#include "os/ui/Path.h"

#include <vector>

typedef struct _cairo cairo_t;

namespace os::ui {

class AttributedString;
struct TextDrawOptions;


class Canvas {
 public:
  explicit Canvas(cairo_t* cr, double scale) : cr_(cr), scale_(scale) {}

  void fillRect(const Rect& r, const Color& c);
  void fill(const Path& p, const Color& c, bool evenOdd = false);
  void stroke(const Path& p, const Color& c, double lineWidth, LineCap cap = LineCap::butt, const std::vector<double>& dash = {});
  // The image scaled into the rectangle (stretching its caps when it is resizable).
  void drawImage(const Image& image, const Rect& r, double alpha = 1);
  // Text laid out in the rectangle's width from its top (see TextLayout.h).
  void drawText(const AttributedString& text, const Rect& r, const TextDrawOptions& options);
  // A linear gradient between two points through the colours at their locations (0 to 1; evenly
  // spread when `locations` is empty), painted over the current clip.
  void fillLinearGradient(const std::vector<Color>& colors, const std::vector<double>& locations, Point start,
                          Point end);
  void save();
  void restore();
  void clip(const Path& p);
  void translate(double dx, double dy);
  void concat(const AffineTransform& t);
  void setAlpha(double alpha);  // multiplies the alpha of what is drawn until restore

  double scale() const { return scale_; }  // pixels per point of the target
  cairo_t* cairo() const { return cr_; }

 private:
  cairo_t* cr_;
  double scale_;
  double alpha_ = 1;
  std::vector<double> saved_;
};

}  // namespace os::ui
