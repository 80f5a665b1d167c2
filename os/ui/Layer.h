#pragma once
// Layers: the drawing data behind every view (background, corners, border, shadow, contents, mask)
// and free-standing layers added as sublayers (shape and gradient layers). Layers are data that the
// snapshot draws; they never draw on their own.
//
// A view's layer carries the view's geometry: View::frame() and friends read and write it.
// Layers are made with std::make_shared (animations hold them weakly).
// Threads: main thread only (checked in builds with checks); handlers, actions and delegates given here
// run on the main thread.
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Object.h"
#include "os/foundation/Value.h"
#include "os/ui/Color.h"
#include "os/ui/Geometry.h"
#include "os/ui/Image.h"
#include "os/ui/Path.h"

namespace os::ui {

class View;
class Layer;
using LayerRef = std::shared_ptr<Layer>;

// A layer animation (basic and key-frame in one record). Added by copy; the copy runs on the run
// loop's clock and is removed when it ends unless removedOnCompletion is false.
struct Animation {
  std::string keyPath;
  double duration = 0.25;
  double beginTime = 0;       // seconds after adding
  double repeatCount = 0;     // 0 and 1 both run once; kForever never ends
  bool autoreverses = false;
  bool cumulative = false;
  bool additive = false;
  bool removedOnCompletion = true;
  std::string fillMode;       // "removed" (default), "forwards", "backwards", "both"
  std::string timingFunction; // "linear", "easeIn", "easeOut", "easeInEaseOut", "default"
  Value fromValue, toValue, byValue;
  std::vector<Value> values;  // key frames
  std::vector<double> keyTimes;
  unsigned long options = 0;  // view animation options that made it (curve etc.)
  std::function<void(const Animation&)> didStart;
  std::function<void(const Animation&, bool finished)> didStop;

  static constexpr double kForever = HUGE_VAL;
  // How long it runs after beginTime: duration x max(1, repeatCount), doubled by autoreverses.
  double activeDuration() const;

  // A key-frame animation: `values` reached at `keyTimes` (fractions of the duration, one per value,
  // not decreasing; empty spreads the values evenly).
  static Animation keyframe(std::string keyPath, std::vector<Value> values, std::vector<double> keyTimes,
                            double duration);
  // The animated value `t` seconds after the animation was added, or null outside its active time
  // (before beginTime, after the end). Numbers are interpolated between key frames (linearly in the
  // key time, the timing function applied to the time of each cycle) or from fromValue to toValue;
  // other values step.
  Value valueAt(double t) const;
};

enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };
enum class FillRule { nonZero, evenOdd };

class Layer : public os::Object {
 public:
  Layer();
  ~Layer() override;

  // Geometry: bounds, position of the anchor point in the superlayer, anchor point in unit
  // coordinates (0.5, 0.5 by default) and a 2-D transform about the anchor point.
  Rect bounds() const { return bounds_; }
  void setBounds(const Rect& r);
  Point position() const { return position_; }
  void setPosition(Point p);
  Point anchorPoint() const { return anchor_; }
  void setAnchorPoint(Point p);
  AffineTransform affineTransform() const { return transform_; }
  void setAffineTransform(const AffineTransform& t);
  // The bounding box in the superlayer (setting it resets the bounds size and position).
  Rect frame() const;
  void setFrame(const Rect& r);
  double zPosition() const { return zPosition_; }
  void setZPosition(double z) { zPosition_ = z; }

  // Appearance.
  std::optional<Color> backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::optional<Color> c);
  double opacity() const { return opacity_; }
  void setOpacity(double o);
  bool isHidden() const { return hidden_; }
  void setHidden(bool h);
  bool masksToBounds() const { return masksToBounds_; }
  void setMasksToBounds(bool m);
  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double r);
  RectCorners maskedCorners() const { return maskedCorners_; }
  void setMaskedCorners(RectCorners c);
  double borderWidth() const { return borderWidth_; }
  void setBorderWidth(double w);
  Color borderColor() const { return borderColor_; }
  void setBorderColor(const Color& c);
  std::optional<Color> shadowColor() const { return shadowColor_; }  // black by default
  void setShadowColor(std::optional<Color> c);
  double shadowOpacity() const { return shadowOpacity_; }
  void setShadowOpacity(double o);
  Size shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(Size s);
  double shadowRadius() const { return shadowRadius_; }
  void setShadowRadius(double r);
  std::optional<Path> shadowPath() const { return shadowPath_; }
  void setShadowPath(std::optional<Path> p);
  // An image drawn over the bounds (content modes belong to image views).
  ImageRef contents() const { return contents_; }
  void setContents(ImageRef image);
  double contentsScale() const { return contentsScale_; }
  void setContentsScale(double s) { contentsScale_ = s; }
  const std::string& name() const { return name_; }
  void setName(std::string n) { name_ = std::move(n); }

  // Mask: only where the mask layer draws (its alpha) does this layer show.
  LayerRef mask() const { return mask_; }
  void setMask(LayerRef mask);

  // Sublayers, back to front. A view's subviews are sublayers of its layer too, in the same order.
  const std::vector<LayerRef>& sublayers() const { return sublayers_; }
  std::shared_ptr<Layer> superlayer() const { return superlayer_.lock(); }
  void addSublayer(LayerRef layer);
  void insertSublayer(LayerRef layer, size_t index);
  void insertSublayerBelow(LayerRef layer, const Layer* sibling);
  void insertSublayerAbove(LayerRef layer, const Layer* sibling);
  void removeFromSuperlayer();
  // The view whose own layer this is; nullptr for free-standing layers.
  View* owningView() const { return view_; }

  // Animations by key. Adding under a key in use replaces (and stops) the earlier one.
  void addAnimation(const Animation& animation, const std::string& key = {});
  void removeAnimation(const std::string& key);
  void removeAllAnimations();
  const Animation* animationForKey(const std::string& key) const;
  std::vector<std::string> animationKeys() const;
  // What the running animations of `keyPath` show now (the one added last wins), or null when none
  // of them is in its active time: how far a shake has moved the layer at this instant.
  Value presentationValue(const std::string& keyPath) const;
  bool hasAnimations() const { return !animations_.empty(); }

  // Free-form values kept with the layer (key-value storage of the platform's layers).
  Value& values() { return values_; }

  std::string description() const override;

  // This layer's own changes so far: each change that displayChangeCount() counts for this layer
  // (its properties, its mask, its place among its siblings, its animations) counts one here too, so
  // a frame can tell which layers changed since it was drawn. serial(): no other layer of the process
  // has it (an address may be handed to a new layer once the old one is gone).
  std::uint64_t changeCount() const { return changes_; }
  std::uint64_t serial() const { return serial_; }

 protected:
  // Every animatable change goes through here so that a view animation block records it.
  void willChange(const char* keyPath);
  // Counts a change of this layer (and a display change).
  void noteChanged();

 private:
  friend class View;
  std::uint64_t changes_ = 0;
  std::uint64_t serial_;
  Rect bounds_;
  Point position_;
  Point anchor_{0.5, 0.5};
  AffineTransform transform_;
  double zPosition_ = 0;
  std::optional<Color> backgroundColor_;
  double opacity_ = 1;
  bool hidden_ = false;
  bool masksToBounds_ = false;
  double cornerRadius_ = 0;
  RectCorners maskedCorners_ = RectCorner::all;
  double borderWidth_ = 0;
  Color borderColor_ = Color::black();
  std::optional<Color> shadowColor_ = Color::black();
  double shadowOpacity_ = 0;
  Size shadowOffset_{0, -3};
  double shadowRadius_ = 3;
  std::optional<Path> shadowPath_;
  ImageRef contents_;
  double contentsScale_ = 1;
  std::string name_;
  LayerRef mask_;
  std::vector<LayerRef> sublayers_;
  std::weak_ptr<Layer> superlayer_;
  View* view_ = nullptr;
  Value values_ = Value::object();

  struct Running {
    std::shared_ptr<Animation> animation;
    uint64_t id;
    double addedAt;  // clock time when added
  };
  std::vector<std::pair<std::string, Running>> animations_;  // in the order added
  uint64_t nextAnimationId_ = 1;
  void finishAnimation(const std::string& key, uint64_t id);
};

class ShapeLayer : public Layer {
 public:
  std::optional<Path> path() const { return path_; }
  void setPath(std::optional<Path> p);
  std::optional<Color> fillColor() const { return fillColor_; }  // black by default; absent = no fill
  void setFillColor(std::optional<Color> c);
  std::optional<Color> strokeColor() const { return strokeColor_; }  // absent by default = no stroke
  void setStrokeColor(std::optional<Color> c);
  double lineWidth() const { return lineWidth_; }
  void setLineWidth(double w);
  LineCap lineCap() const { return lineCap_; }
  void setLineCap(LineCap c) { lineCap_ = c; }
  LineJoin lineJoin() const { return lineJoin_; }
  void setLineJoin(LineJoin j) { lineJoin_ = j; }
  double miterLimit() const { return miterLimit_; }
  void setMiterLimit(double m) { miterLimit_ = m; }
  FillRule fillRule() const { return fillRule_; }
  void setFillRule(FillRule r) { fillRule_ = r; }
  const std::vector<double>& lineDashPattern() const { return dash_; }
  void setLineDashPattern(std::vector<double> d) { dash_ = std::move(d); }
  double lineDashPhase() const { return dashPhase_; }
  void setLineDashPhase(double p) { dashPhase_ = p; }
  double strokeStart() const { return strokeStart_; }
  void setStrokeStart(double s);
  double strokeEnd() const { return strokeEnd_; }
  void setStrokeEnd(double e);

 private:
  std::optional<Path> path_;
  std::optional<Color> fillColor_ = Color::black();
  std::optional<Color> strokeColor_;
  double lineWidth_ = 1;
  LineCap lineCap_ = LineCap::butt;
  LineJoin lineJoin_ = LineJoin::miter;
  double miterLimit_ = 10;
  FillRule fillRule_ = FillRule::nonZero;
  std::vector<double> dash_;
  double dashPhase_ = 0;
  double strokeStart_ = 0;
  double strokeEnd_ = 1;
};

class GradientLayer : public Layer {
 public:
  enum class Type { axial, radial };
  const std::vector<Color>& colors() const { return colors_; }
  void setColors(std::vector<Color> c);
  // Stops from 0 to 1, one per colour; empty spreads the colours evenly.
  const std::vector<double>& locations() const { return locations_; }
  void setLocations(std::vector<double> l);
  // Unit coordinates of the bounds: (0.5, 0) to (0.5, 1) by default (top to bottom).
  Point startPoint() const { return start_; }
  void setStartPoint(Point p);
  Point endPoint() const { return end_; }
  void setEndPoint(Point p);
  Type type() const { return type_; }
  void setType(Type t) { type_ = t; }

 private:
  std::vector<Color> colors_;
  std::vector<double> locations_;
  Point start_{0.5, 0};
  Point end_{0.5, 1};
  Type type_ = Type::axial;
};

}  // namespace os::ui
