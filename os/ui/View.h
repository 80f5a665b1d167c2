#pragma once
// View: a rectangle of the headless view tree. Views are made with std::make_shared, hold their
// subviews strongly and their superview weakly. Geometry and appearance live on the view's layer
// (View::layer()); the view adds the hierarchy, layout, hit testing, touches and gestures.
//
//   auto card = std::make_shared<os::ui::View>(os::ui::Rect(0, 0, 320, 100));
//   card->setBackgroundColor(os::ui::Color::white());
//   card->layer().setCornerRadius(4);
//   screen->addSubview(card);
//
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/ui/Color.h"
#include "os/ui/Geometry.h"
#include "os/ui/Layer.h"
#include "os/ui/Responder.h"

namespace os::ui {

class Canvas;
class GestureRecognizer;
class LayoutConstraint;
struct LayoutAnchor;
enum class LayoutAttribute : int;

class View;
using ViewRef = std::shared_ptr<View>;

enum class ContentMode {
  scaleToFill, scaleAspectFit, scaleAspectFill, redraw, center, top, bottom, left, right,
  topLeft, topRight, bottomLeft, bottomRight
};

using AutoresizingMask = unsigned;
namespace Autoresizing {
constexpr AutoresizingMask none = 0, flexibleLeftMargin = 1, flexibleWidth = 2, flexibleRightMargin = 4,
                           flexibleTopMargin = 8, flexibleHeight = 16, flexibleBottomMargin = 32;
}

enum class LayoutAxis { horizontal, vertical };

// Layout priorities: required (1000) beats everything; a content size is hugged at 250 and resists
// compression at 750 by default.
namespace LayoutPriority {
constexpr float required = 1000, defaultHigh = 750, defaultLow = 250, fittingSizeLevel = 50;
}

using AnimationOptions = unsigned long;
namespace AnimationOption {
constexpr AnimationOptions layoutSubviews = 1 << 0, allowUserInteraction = 1 << 1, beginFromCurrentState = 1 << 2,
                           repeat = 1 << 3, autoreverse = 1 << 4, overrideInheritedDuration = 1 << 5,
                           curveEaseInOut = 0 << 16, curveEaseIn = 1 << 16, curveEaseOut = 2 << 16,
                           curveLinear = 3 << 16, transitionNone = 0 << 20, transitionFlipFromLeft = 1 << 20,
                           transitionFlipFromRight = 2 << 20, transitionCurlUp = 3 << 20,
                           transitionCurlDown = 4 << 20, transitionCrossDissolve = 5 << 20,
                           transitionFlipFromTop = 6 << 20, transitionFlipFromBottom = 7 << 20;
}

class View : public Responder {
 public:
  View();
  explicit View(const Rect& frame);
  ~View() override;
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // ---- Geometry (frame and center in the superview's coordinates) ----
  Rect frame() const;
  void setFrame(const Rect& frame);
  Rect bounds() const;
  void setBounds(const Rect& bounds);  // a size change lays out (autoresizes) the subviews
  Point center() const;
  void setCenter(Point center);
  AffineTransform transform() const;
  void setTransform(const AffineTransform& t);

  // ---- Appearance ----
  std::optional<Color> backgroundColor() const;  // absent: nothing drawn
  void setBackgroundColor(std::optional<Color> color);
  double alpha() const;
  void setAlpha(double alpha);
  bool isHidden() const;
  void setHidden(bool hidden);
  bool clipsToBounds() const;
  void setClipsToBounds(bool clips);
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool o) { opaque_ = o; }
  ContentMode contentMode() const { return contentMode_; }
  void setContentMode(ContentMode m);
  // The tint: the view's own, else the nearest superview's, else the system blue.
  Color tintColor() const;
  void setTintColor(std::optional<Color> c);
  virtual void tintColorDidChange() {}
  Layer& layer() const { return *layer_; }
  const LayerRef& layerRef() const { return layer_; }

  // ---- Interaction ----
  bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
  void setUserInteractionEnabled(bool e) { userInteractionEnabled_ = e; }
  bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
  void setMultipleTouchEnabled(bool e) { multipleTouchEnabled_ = e; }
  bool isExclusiveTouch() const { return exclusiveTouch_; }
  void setExclusiveTouch(bool e) { exclusiveTouch_ = e; }

  // ---- Associated objects ----
  // Objects kept with the view under a key of the caller's (the address of a private static), held
  // strongly for the view's life: how a helper attaches its state (a HUD, a stack of toasts) to views
  // it did not make. nullptr removes the entry.
  void setAssociatedObject(const void* key, std::shared_ptr<os::Object> value);
  std::shared_ptr<os::Object> associatedObject(const void* key) const;

  // ---- Tags ----
  long tag() const { return tag_; }
  void setTag(long t) {
    if (t == tag_) return;
    tag_ = t;
    setNeedsDisplay();  // tree descriptions show the tag (dumpTree): a watcher of the tree sees it change
  }
  // This view or the first descendant (depth first, back to front) with the tag.
  ViewRef viewWithTag(long tag);

  // ---- Hierarchy ----
  ViewRef superview() const { return superview_.lock(); }
  const std::vector<ViewRef>& subviews() const { return subviews_; }
  // Adding a view that has another superview moves it; adding it again brings it to the front.
  void addSubview(const ViewRef& view);
  void insertSubview(const ViewRef& view, size_t index);
  void insertSubviewAbove(const ViewRef& view, const ViewRef& sibling);
  void insertSubviewBelow(const ViewRef& view, const ViewRef& sibling);
  void bringSubviewToFront(const ViewRef& view);
  void sendSubviewToBack(const ViewRef& view);
  void exchangeSubviews(size_t index1, size_t index2);
  void removeFromSuperview();
  bool isDescendantOf(const View* view) const;  // true for the view itself
  // The window this view is in: the root-most ancestor when it is a window, else nullptr.
  virtual ViewRef window() const;
  virtual bool isWindow() const { return false; }

  // Hierarchy hooks, called around every change of superview / window.
  virtual void willMoveToSuperview(View* newSuperview) { (void)newSuperview; }
  virtual void didMoveToSuperview() {}
  virtual void willMoveToWindow(View* newWindow) { (void)newWindow; }
  virtual void didMoveToWindow() {}
  virtual void didAddSubview(View* subview) { (void)subview; }
  virtual void willRemoveSubview(View* subview) { (void)subview; }

  // ---- Controller ownership and responder chain ----
  // The controller that owns this view as its main view (set by the controller); it is the view's
  // next responder.
  void setOwnerController(std::weak_ptr<Responder> controller) { owner_ = std::move(controller); }
  std::shared_ptr<Responder> ownerController() const { return owner_.lock(); }
  Responder* nextResponder() const override;
  // Resigns the first responder when it is this view or inside it. Returns whether it resigned.
  bool endEditing(bool force);

  // ---- Layout ----
  // Positions the subviews. The default resolves the layout constraints of this view's subtree;
  // overrides call it first and then place views by hand.
  virtual void layoutSubviews();
  void setNeedsLayout();  // a layout pass runs at the next turn of the main run loop or layoutIfNeeded
  bool needsLayout() const { return needsLayout_; }
  void layoutIfNeeded();  // lays out this view and its subtree now where needed
  AutoresizingMask autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(AutoresizingMask m) { autoresizingMask_ = m; }
  bool autoresizesSubviews() const { return autoresizesSubviews_; }
  void setAutoresizesSubviews(bool a) { autoresizesSubviews_ = a; }
  // The size that fits within `size`; the default is the current size.
  virtual Size sizeThatFits(Size size) const;
  void sizeToFit();  // resizes to sizeThatFits(current size), keeping the origin
  // The natural size of the content; kNoIntrinsicMetric in a dimension that has none.
  static constexpr double kNoIntrinsicMetric = -1;
  virtual Size intrinsicContentSize() const { return {kNoIntrinsicMetric, kNoIntrinsicMetric}; }
  void invalidateIntrinsicContentSize();

  // ---- Constraints (see LayoutConstraint.h) ----
  // Views placed by constraints turn this off; while on, the frame is taken as it is.
  bool translatesAutoresizingMaskIntoConstraints() const { return translatesMask_; }
  void setTranslatesAutoresizingMaskIntoConstraints(bool t);
  const std::vector<std::shared_ptr<LayoutConstraint>>& constraints() const { return constraints_; }
  void addConstraint(const std::shared_ptr<LayoutConstraint>& c);
  void addConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& cs);
  void removeConstraint(const std::shared_ptr<LayoutConstraint>& c);
  void removeConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& cs);
  float contentHuggingPriority(LayoutAxis axis) const;
  void setContentHuggingPriority(float p, LayoutAxis axis);
  float contentCompressionResistancePriority(LayoutAxis axis) const;
  void setContentCompressionResistancePriority(float p, LayoutAxis axis);
  LayoutAnchor anchor(LayoutAttribute attribute);
  LayoutAnchor leftAnchor();
  LayoutAnchor rightAnchor();
  LayoutAnchor topAnchor();
  LayoutAnchor bottomAnchor();
  LayoutAnchor leadingAnchor();
  LayoutAnchor trailingAnchor();
  LayoutAnchor widthAnchor();
  LayoutAnchor heightAnchor();
  LayoutAnchor centerXAnchor();
  LayoutAnchor centerYAnchor();

  // ---- Coordinates ----
  // `view` nullptr means the root-most view (the window).
  Point convertPointToView(Point p, const View* view) const;
  Point convertPointFromView(Point p, const View* view) const;
  Rect convertRectToView(const Rect& r, const View* view) const;
  Rect convertRectFromView(const Rect& r, const View* view) const;

  // ---- Hit testing ----
  virtual bool pointInside(Point p) const;  // p in this view's coordinates
  // The deepest visible, interactive view containing p (front-most first); nullptr when none.
  // Hidden views, views with alpha below 0.01 and views without user interaction are skipped.
  virtual ViewRef hitTest(Point p);

  // ---- Gesture recognisers ----
  void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g);
  void removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g);
  const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return gestures_; }
  // Asked of the touched view before a recogniser attached to another view (an ancestor) recognises
  // its touch; controls decline taps so that their own action wins.
  virtual bool gestureRecognizerShouldBegin(GestureRecognizer& g) { (void)g; return true; }

  // ---- Drawing ----
  // Custom content, drawn by the snapshot over the background and under the subviews, in this
  // view's coordinates.
  virtual void draw(Canvas& canvas, const Rect& rect);
  // Where in this view's bounds coordinates draw() may paint: a frame that draws again only what
  // changed redraws this much for a change of the view. The bounds unless a view paints past them
  // (text taller than its label, an image centred in a smaller view).
  virtual Rect drawnExtent() const { return bounds(); }
  void setNeedsDisplay() { ++displayGeneration_; }
  unsigned long displayGeneration() const { return displayGeneration_; }

  // ---- Animations ----
  // The animation block runs at once, so its end state is applied at once; the completion runs
  // when the clock passes delay + duration (finished = false when the animations were removed
  // first, e.g. by removeAllAnimations on a layer).
  static void animate(double duration, const std::function<void()>& animations,
                      std::function<void(bool finished)> completion = {});
  static void animate(double duration, double delay, AnimationOptions options, const std::function<void()>& animations,
                      std::function<void(bool finished)> completion = {});
  // Content change of a view (cross-dissolve, flips): the block runs at once; the completion as above.
  static void transition(const ViewRef& view, double duration, AnimationOptions options,
                         const std::function<void()>& animations, std::function<void(bool finished)> completion = {});
  static void performWithoutAnimation(const std::function<void()>& actions);
  static bool areAnimationsEnabled();
  static void setAnimationsEnabled(bool enabled);
  // Whether this view's layer has an animation running.
  bool isAnimating() const { return layer_->hasAnimations(); }

  // ---- Description ----
  // The text this view shows (labels, buttons, fields); "" for plain views. Used by the tree dump
  // and by test drivers that find views by text.
  virtual std::string displayText() const { return {}; }
  std::string description() const override;

 protected:
  // Views with a special layer (a shape layer as their own layer).
  View(const Rect& frame, LayerRef layer);
  // Called after the frame / the bounds changed (scroll views report offsets and sizes from here).
  virtual void frameDidChange(const Rect& oldFrame) { (void)oldFrame; }
  virtual void boundsDidChange(const Rect& oldBounds) { (void)oldBounds; }

 private:
  friend class Layer;
  friend class LayoutConstraint;
  friend struct LayoutPass;
  LayerRef layer_;
  std::weak_ptr<View> superview_;
  std::vector<ViewRef> subviews_;
  std::weak_ptr<Responder> owner_;
  std::vector<std::shared_ptr<GestureRecognizer>> gestures_;
  std::vector<std::shared_ptr<LayoutConstraint>> constraints_;
  std::vector<std::pair<const void*, std::shared_ptr<os::Object>>> associated_;
  std::optional<Color> tint_;
  ContentMode contentMode_ = ContentMode::scaleToFill;
  AutoresizingMask autoresizingMask_ = Autoresizing::none;
  long tag_ = 0;
  float hugging_[2] = {LayoutPriority::defaultLow, LayoutPriority::defaultLow};
  float compression_[2] = {LayoutPriority::defaultHigh, LayoutPriority::defaultHigh};
  unsigned long displayGeneration_ = 0;
  bool userInteractionEnabled_ = true;
  bool multipleTouchEnabled_ = false;
  bool exclusiveTouch_ = false;
  bool opaque_ = true;
  bool autoresizesSubviews_ = true;
  bool translatesMask_ = true;
  bool needsLayout_ = true;
  bool inLayout_ = false;
  bool queued_ = false;

  void attach(const ViewRef& view, size_t index, bool toBack = false);
  void detachFromSuperview(bool notify);
  void moveLayerTo(const ViewRef& view, size_t index, bool toBack);
  void notifyWindowChange(View* oldWindow, View* newWindow, bool will);
  void resizeSubviews(Size oldSize);
  void geometryChanged(const Rect& oldFrame, const Rect& oldBounds);
  void layoutSubtree();
  void constraintsChanged();
  static void runPendingLayout();
};

}  // namespace os::ui
