/*
 * Draws a progress box centred over a host view and runs its appearing and disappearing. Content
 * and placement setters store a value and mostly just ask for layout; layoutSubviews then sizes
 * the box around whatever indicator and texts are present. A show passes through an optional grace
 * timer to showUsingAnimation, and a hide passes through an optional minimum-time timer to
 * hideUsingAnimation, both ending in done. The flag showing_ says whether a show is in effect, and
 * transitionGeneration_ lets a newer transition overrule the end of an older fade. Subviews go in
 * only once a shared_ptr owns the HUD.
 */
#include "os/ui/ProgressHUD.h"
#include "os/foundation/ThreadChecker.h"

#include <algorithm>
#include <cmath>

#include "os/ui/ActivityIndicatorView.h"
#include "os/ui/Canvas.h"
#include "os/ui/Label.h"

namespace os::ui {

namespace {

// The dimmed backdrop: a radial gradient from clear in the middle to dark at the edges.
class DimView : public View {
 public:
  // The gradient is the view's own backing layer, so it follows the view's size through the
  // autoresizing mask. It starts at the centre of the unit square and ends at a corner, which
  // keeps the middle, where the box normally sits, clear.
  explicit DimView(const Rect& frame) : View(frame, std::make_shared<GradientLayer>()) {
    auto& g = static_cast<GradientLayer&>(layer());
    g.setType(GradientLayer::Type::radial);
    g.setColors({Color::black().withAlpha(0), Color::black().withAlpha(0.75)});
    g.setStartPoint({0.5, 0.5});
    g.setEndPoint({1, 1});
    setUserInteractionEnabled(false);
    setAutoresizingMask(Autoresizing::flexibleWidth | Autoresizing::flexibleHeight);
  }
};

// Ring, annulus and bar that show a fraction done.
class ProgressView : public View {
 public:
  // The mode fixes both the size and the drawing for the life of the view, so a change of mode
  // needs a new ProgressView. Layout takes the indicator's size from these bounds.
  ProgressView(ProgressHUDMode mode, double progress)
      : View(mode == ProgressHUDMode::determinateHorizontalBar ? Rect(0, 0, 120, 20) : Rect(0, 0, 37, 37)),
        mode_(mode),
        progress_(progress) {
    setOpaque(false);
    setUserInteractionEnabled(false);
  }
  void setProgress(double p) {
    progress_ = p;
    setNeedsDisplay();
  }
  double progress() const { return progress_; }
  void draw(Canvas& canvas, const Rect&) override {
    Rect b = bounds();
    Color white = Color::white();
    if (mode_ == ProgressHUDMode::determinateHorizontalBar) {
      Rect outer = b.insetBy(1, 1);
      canvas.stroke(Path::roundedRect(outer, outer.height() / 2), white, 2);
      Rect inner = outer.insetBy(3, 3);
      // The fill is never narrower than it is high, so its rounded ends keep their shape. The 120
      // by 20 bar leaves an inner area of 112 by 12: progress 0.5 gives a width of 56, while 0.05
      // would give 5.6 and is raised to 12.
      inner.size.width = std::max(inner.height(), inner.width() * progress_);
      if (progress_ > 0) canvas.fill(Path::roundedRect(inner, inner.height() / 2), white);
      return;
    }
    Point c = b.center();
    // Angles start at twelve o'clock, a quarter turn before zero; progress 0.25 therefore ends at
    // angle 0, three o'clock.
    double start = -M_PI / 2, end = start + 2 * M_PI * progress_;
    if (mode_ == ProgressHUDMode::annularDeterminate) {
      // The stroke straddles its radius, so half the line width must fit inside the bounds: 37
      // wide gives a radius of 16, and the 5 point line reaches exactly 18.5.
      double r = (b.width() - 5) / 2;
      canvas.stroke(Path::arc(c, r, 0, 2 * M_PI, true), white.withAlpha(0.1), 5);
      if (progress_ > 0) canvas.stroke(Path::arc(c, r, start, end, true), white, 5, LineCap::square);
      return;
    }
    double r = (b.width() - 2) / 2;
    canvas.fill(Path::ovalIn(b.insetBy(1, 1)), white.withAlpha(0.1));
    canvas.stroke(Path::ovalIn(b.insetBy(1, 1)), white, 2);
    if (progress_ > 0) {
      Path pie;
      pie.moveTo(c);
      // The ring covers radii 16.5 to 18.5 and the pie ends at 15.5, which leaves a gap of one
      // point between them.
      pie.addArc(c, r - 2, start, end, true);
      pie.close();
      canvas.fill(pie, white);
    }
  }

 private:
  ProgressHUDMode mode_;
  double progress_;
};

bool isDeterminate(ProgressHUDMode m) {
  return m == ProgressHUDMode::determinate || m == ProgressHUDMode::annularDeterminate ||
         m == ProgressHUDMode::determinateHorizontalBar;
}

}  // namespace

// Builds the parts but adds none of them, because no shared_ptr owns the HUD yet. The
// updateIndicator call at the end therefore only stores the default spinner, and ensureSubviews
// adds it later.
ProgressHUD::ProgressHUD(const Rect& frame) : View(frame) {
  setOpaque(false);
  setBackgroundColor(std::nullopt);
  setAutoresizingMask(Autoresizing::flexibleWidth | Autoresizing::flexibleHeight);
  setAlpha(0);
  bezel_ = std::make_shared<View>();
  bezel_->setUserInteractionEnabled(false);
  bezel_->setBackgroundColor(Color::black().withAlpha(0.8));
  bezel_->layer().setCornerRadius(cornerRadius_);
  bezel_->setClipsToBounds(true);
  label_ = std::make_shared<Label>();
  label_->setFont(Font::boldSystemFont(16));
  label_->setTextColor(Color::white());
  label_->setTextAlignment(TextAlignment::center);
  label_->setOpaque(false);
  detailsLabel_ = std::make_shared<Label>();
  detailsLabel_->setFont(Font::boldSystemFont(12));
  detailsLabel_->setTextColor(Color::white());
  detailsLabel_->setTextAlignment(TextAlignment::center);
  detailsLabel_->setNumberOfLines(0);
  detailsLabel_->setOpaque(false);
  updateIndicator();
}

// Does nothing while the HUD is still being constructed, and nothing after the first success, so
// callers may repeat it freely. The order of adding is the stacking order: dim view at the back,
// then the box, the indicator and the texts.
void ProgressHUD::ensureSubviews() {
  if (installed_ || weak_from_this().expired()) return;
  installed_ = true;
  if (dimView_) addSubview(dimView_);
  addSubview(bezel_);
  if (indicator_) addSubview(indicator_);
  addSubview(label_);
  addSubview(detailsLabel_);
}


// The timer and delayed-hide callbacks hold only weak references; stopping them here also takes
// their entries off the run loop, where the delayed hide is filed under this HUD's address.
ProgressHUD::~ProgressHUD() {
  stopTimers();
  RunLoop::main().cancelPerforms(this);
}

std::shared_ptr<ProgressHUD> ProgressHUD::withView(const View& view) {
  auto hud = std::make_shared<ProgressHUD>(view.bounds());
  hud->ensureSubviews();
  return hud;
}

std::shared_ptr<ProgressHUD> ProgressHUD::showHUDAddedTo(const ViewRef& view, bool animated) {
  if (!view) return nullptr;
  auto hud = withView(*view);
  hud->setRemoveFromSuperViewOnHide(true);
  view->addSubview(hud);
  hud->show(animated);
  return hud;
}

std::shared_ptr<ProgressHUD> ProgressHUD::HUDForView(const View& view) {
  const auto& subs = view.subviews();
  // Later subviews lie in front, hence the walk from the back of the list. A HUD that is currently
  // hidden but still attached is found as well.
  for (auto it = subs.rbegin(); it != subs.rend(); ++it)
    if (auto hud = std::dynamic_pointer_cast<ProgressHUD>(*it)) return hud;
  return nullptr;
}

// True means that a HUD was found, not that it has gone: its hide may still be waiting for the
// minimum time or fading.
bool ProgressHUD::hideHUDForView(const View& view, bool animated) {
  auto hud = HUDForView(view);
  if (!hud) return false;
  hud->setRemoveFromSuperViewOnHide(true);
  hud->hide(animated);
  return true;
}

// ---- Content ----

void ProgressHUD::setMode(ProgressHUDMode m) {
  OS_DCHECK_MAIN_THREAD();
  if (m == mode_) return;
  mode_ = m;
  updateIndicator();
}

void ProgressHUD::setCustomView(ViewRef v) {
  OS_DCHECK_MAIN_THREAD();
  if (v == customView_) return;
  customView_ = std::move(v);
  // In other modes the view is only remembered, and is picked up when the mode becomes customView.
  if (mode_ == ProgressHUDMode::customView) updateIndicator();
}

// Chooses the indicator for the current mode and swaps it in. A running spinner is reused, whereas
// a determinate mode gets a new ProgressView that starts at the stored progress. Text mode, or
// customView without a view, leaves no indicator.
void ProgressHUD::updateIndicator() {
  ViewRef next;
  if (mode_ == ProgressHUDMode::indeterminate) {
    auto spinner = std::dynamic_pointer_cast<ActivityIndicatorView>(indicator_);
    if (!spinner) spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::whiteLarge);
    spinner->startAnimating();
    next = spinner;
  } else if (isDeterminate(mode_)) {
    next = std::make_shared<ProgressView>(mode_, progress_);
  } else if (mode_ == ProgressHUDMode::customView) {
    next = customView_;
  }
  if (next == indicator_) {
    setNeedsLayout();
    return;
  }
  if (indicator_ && installed_) indicator_->removeFromSuperview();
  indicator_ = next;
  // Placing it directly above the box keeps it below the labels. Before installation the pointer
  // is only stored, and ensureSubviews adds it.
  if (indicator_ && installed_) insertSubviewAbove(indicator_, bezel_);
  setNeedsLayout();
}

std::string ProgressHUD::labelText() const { return label_->text(); }
void ProgressHUD::setLabelText(const std::optional<std::string>& text) {
  OS_DCHECK_MAIN_THREAD();
  label_->setText(text.value_or(""));
  setNeedsLayout();
}
std::string ProgressHUD::detailsLabelText() const { return detailsLabel_->text(); }
void ProgressHUD::setDetailsLabelText(const std::optional<std::string>& text) {
  OS_DCHECK_MAIN_THREAD();
  detailsLabel_->setText(text.value_or(""));
  setNeedsLayout();
}
Font ProgressHUD::labelFont() const { return label_->font(); }
void ProgressHUD::setLabelFont(const Font& f) {
  OS_DCHECK_MAIN_THREAD();
  label_->setFont(f);
  setNeedsLayout();
}
Font ProgressHUD::detailsLabelFont() const { return detailsLabel_->font(); }
void ProgressHUD::setDetailsLabelFont(const Font& f) {
  OS_DCHECK_MAIN_THREAD();
  detailsLabel_->setFont(f);
  setNeedsLayout();
}
Color ProgressHUD::labelColor() const { return label_->textColor(); }
void ProgressHUD::setLabelColor(const Color& c) {
  OS_DCHECK_MAIN_THREAD();
  label_->setTextColor(c);
}
Color ProgressHUD::detailsLabelColor() const { return detailsLabel_->textColor(); }
void ProgressHUD::setDetailsLabelColor(const Color& c) {
  OS_DCHECK_MAIN_THREAD();
  detailsLabel_->setTextColor(c);
}

void ProgressHUD::setProgress(double p) {
  OS_DCHECK_MAIN_THREAD();
  // Values outside the range are pulled in, so 1.4 becomes 1. The result is kept even when the
  // indicator is a spinner or custom view, so a later switch to a determinate mode starts from it.
  progress_ = std::clamp(p, 0.0, 1.0);
  if (auto v = std::dynamic_pointer_cast<ProgressView>(indicator_)) v->setProgress(progress_);
}

// ---- Look ----

void ProgressHUD::setColor(std::optional<Color> c) {
  OS_DCHECK_MAIN_THREAD();
  color_ = c;
  bezel_->setBackgroundColor(c.value_or(Color::black().withAlpha(0.8)));
}

void ProgressHUD::setDimBackground(bool d) {
  OS_DCHECK_MAIN_THREAD();
  if (d == dimBackground_) return;
  dimBackground_ = d;
  if (d) {
    dimView_ = std::make_shared<DimView>(bounds());
    dim_ = std::static_pointer_cast<GradientLayer>(dimView_->layerRef());
    // Index 0 puts it behind the box. If the subviews are not installed yet, ensureSubviews adds
    // it first instead.
    if (installed_) insertSubview(dimView_, 0);
  } else {
    if (dimView_) dimView_->removeFromSuperview();
    dimView_.reset();
    dim_.reset();
  }
}

void ProgressHUD::setSquare(bool s) {
  OS_DCHECK_MAIN_THREAD();
  square_ = s;
  setNeedsLayout();
}
void ProgressHUD::setMargin(double m) {
  OS_DCHECK_MAIN_THREAD();
  margin_ = m;
  setNeedsLayout();
}
void ProgressHUD::setXOffset(double x) {
  OS_DCHECK_MAIN_THREAD();
  xOffset_ = x;
  setNeedsLayout();
}
void ProgressHUD::setYOffset(double y) {
  OS_DCHECK_MAIN_THREAD();
  yOffset_ = y;
  setNeedsLayout();
}
void ProgressHUD::setCornerRadius(double r) {
  OS_DCHECK_MAIN_THREAD();
  cornerRadius_ = r;
  bezel_->layer().setCornerRadius(r);
}
void ProgressHUD::setMinSize(Size s) {
  OS_DCHECK_MAIN_THREAD();
  minSize_ = s;
  setNeedsLayout();
}

Rect ProgressHUD::boxFrame() const { return bezel_->frame(); }

// Works in two passes: it adds up the content size, then places the parts from the top down.
// Example: 320 by 480 bounds, margin 20, a 37 by 37 indicator and a 60 by 20 title give content of
// 60 by 61 and a box of 100 by 101. The box starts at y 190, the indicator at 210 and the title at
// 251.
void ProgressHUD::layoutSubviews() {
  ensureSubviews();
  View::layoutSubviews();
  Rect b = bounds();
  // Two margins inside the box and two outside it: 320 wide with margin 20 leaves 240 for content.
  double maxWidth = b.width() - 4 * margin_;
  Size total;
  Rect indicatorF = indicator_ ? indicator_->bounds() : Rect();
  indicatorF.size.width = std::min(indicatorF.width(), maxWidth);
  total.width = std::max(total.width, indicatorF.width());
  total.height += indicatorF.height();

  Size labelSize = label_->text().empty() ? Size{} : label_->sizeThatFits({0, 0});
  labelSize.width = std::min(labelSize.width, maxWidth);
  total.width = std::max(total.width, labelSize.width);
  total.height += labelSize.height;
  if (labelSize.height > 0 && indicatorF.height() > 0) total.height += kPadding;

  double remaining = b.height() - total.height - kPadding - 4 * margin_;
  Size detailsSize = detailsLabel_->text().empty() ? Size{} : detailsLabel_->sizeThatFits({maxWidth, 0});
  detailsSize.width = std::min(detailsSize.width, maxWidth);
  // The details text gives way when height runs short. With no room left its height becomes 0, and
  // the padding before it is dropped too.
  detailsSize.height = std::max(0.0, std::min(detailsSize.height, remaining));
  total.width = std::max(total.width, detailsSize.width);
  total.height += detailsSize.height;
  if (detailsSize.height > 0 && (indicatorF.height() > 0 || labelSize.height > 0)) total.height += kPadding;
  total.width += 2 * margin_;
  total.height += 2 * margin_;

  double y = std::round((b.height() - total.height) / 2) + margin_ + yOffset_;
  double x = xOffset_;
  indicatorF.origin = {std::round((b.width() - indicatorF.width()) / 2) + x, y};
  if (indicator_) indicator_->setFrame(indicatorF);
  y += indicatorF.height();
  if (labelSize.height > 0 && indicatorF.height() > 0) y += kPadding;
  label_->setFrame(Rect(std::round((b.width() - labelSize.width) / 2) + x, y, labelSize.width, labelSize.height));
  y += labelSize.height;
  if (detailsSize.height > 0 && (indicatorF.height() > 0 || labelSize.height > 0)) y += kPadding;
  detailsLabel_->setFrame(
      Rect(std::round((b.width() - detailsSize.width) / 2) + x, y, detailsSize.width, detailsSize.height));

  // Growing the box after the content is placed is harmless to the centring, since both share the
  // same centre. Each dimension grows only if it fits: a 140 by 101 box in 320 by 150 bounds stays
  // as it is, because 140 exceeds the 110 allowed in height.
  if (square_) {
    double side = std::max(total.width, total.height);
    if (side <= b.width() - 2 * margin_) total.width = side;
    if (side <= b.height() - 2 * margin_) total.height = side;
  }
  // Applied last, so a minimum size can make a square box oblong again.
  total.width = std::max(total.width, minSize_.width);
  total.height = std::max(total.height, minSize_.height);
  bezel_->setFrame(Rect(std::round((b.width() - total.width) / 2) + xOffset_,
                        std::round((b.height() - total.height) / 2) + yOffset_, total.width, total.height));
}

// ---- Showing and hiding ----

void ProgressHUD::stopTimers() {
  if (graceTimer_) graceTimer_->invalidate();
  if (minShowTimer_) minShowTimer_->invalidate();
  graceTimer_.reset();
  minShowTimer_.reset();
}

void ProgressHUD::show(bool animated) {
  RunLoop::main().cancelPerforms(this);  // a pending delayed hide of an earlier request
  // Also revokes a hide that is waiting out the minimum show time. Shows are not counted: one hide
  // ends them, however many there were.
  if (minShowTimer_) minShowTimer_->invalidate();
  minShowTimer_.reset();
  useAnimation_ = animated;
  showing_ = true;
  if (graceTime_ > 0) {
    // A repeated show keeps the first deadline and does not extend the wait; only its animated
    // flag is taken over.
    if (graceTimer_ && graceTimer_->isValid()) return;
    std::weak_ptr<ProgressHUD> weak = std::static_pointer_cast<ProgressHUD>(shared_from_this());
    graceTimer_ = RunLoop::main().scheduleTimer(graceTime_, false, [weak](Timer&) {
      auto self = weak.lock();
      if (!self) return;
      self->graceTimer_.reset();
      if (self->showing_) self->showUsingAnimation(self->useAnimation_);
    });
    return;
  }
  showUsingAnimation(animated);
}

// Gives the scale at the far end of a transition. With zoom and zoomIn the HUD grows from 0.5 to 1
// when appearing and on to 1.5 when leaving; zoomOut runs the other way.
AffineTransform ProgressHUD::hiddenTransform(bool appearing) const {
  switch (animationType_) {
    case ProgressHUDAnimation::zoom:
    case ProgressHUDAnimation::zoomIn:
      return appearing ? AffineTransform::scale(0.5, 0.5) : AffineTransform::scale(1.5, 1.5);
    case ProgressHUDAnimation::zoomOut:
      return appearing ? AffineTransform::scale(1.5, 1.5) : AffineTransform::scale(0.5, 0.5);
    case ProgressHUDAnimation::fade:
      break;
  }
  return AffineTransform::identity();
}

void ProgressHUD::showUsingAnimation(bool animated) {
  ensureSubviews();
  // Raised before the old animations are removed, so the completion of an interrupted fade-out
  // finds a different number and does not call done on the HUD now being shown.
  ++transitionGeneration_;
  layer().removeAllAnimations();
  setNeedsLayout();
  // Layout is settled before the animation block, so the parts appear in place and only alpha and
  // transform are animated.
  layoutIfNeeded();
  // The minimum show time counts from here, the start of the fade-in, and not from the show
  // request.
  showStarted_ = Date::now();
  if (animated) {
    if (animationType_ != ProgressHUDAnimation::fade) setTransform(hiddenTransform(true));
    View::animate(kAnimationDuration, [this] {
      setAlpha(1);
      setTransform(AffineTransform::identity());
    });
  } else {
    setTransform(AffineTransform::identity());
    setAlpha(1);
  }
}

void ProgressHUD::hide(bool animated) {
  useAnimation_ = animated;
  if (graceTimer_ && graceTimer_->isValid()) {
    // Still in its grace time: it never appears.
    stopTimers();
    // Cleared before done, so that a completion block which calls show again does not have its new
    // state overwritten.
    showing_ = false;
    done();
    return;
  }
  // A hide without a show, or one repeated during the fade-out, stops here and does not run the
  // completion again.
  if (!showing_) return;
  if (minShowTime_ > 0 && showStarted_) {
    double shown = Date::now().timeIntervalSince(*showStarted_);
    // With a minimum of 1 second and 0.4 already shown, the timer waits 0.6. Until then showing_
    // stays true, and a further hide only updates the animated flag.
    if (shown < minShowTime_) {
      if (minShowTimer_ && minShowTimer_->isValid()) return;
      std::weak_ptr<ProgressHUD> weak = std::static_pointer_cast<ProgressHUD>(shared_from_this());
      minShowTimer_ = RunLoop::main().scheduleTimer(minShowTime_ - shown, false, [weak](Timer&) {
        auto self = weak.lock();
        if (!self) return;
        self->minShowTimer_.reset();
        self->hideUsingAnimation(self->useAnimation_);
      });
      return;
    }
  }
  hideUsingAnimation(animated);
}

void ProgressHUD::hide(bool animated, double delay) {
  // Only the latest delayed request counts. Passing this as the target when scheduling is what
  // lets cancelPerforms find it.
  RunLoop::main().cancelPerforms(this);
  std::weak_ptr<ProgressHUD> weak = std::static_pointer_cast<ProgressHUD>(shared_from_this());
  RunLoop::main().after(
      delay,
      [weak, animated] {
        if (auto self = weak.lock()) self->hide(animated);
      },
      this);
}

void ProgressHUD::hideUsingAnimation(bool animated) {
  showing_ = false;
  showStarted_.reset();
  unsigned long generation = ++transitionGeneration_;
  // A HUD that is already at alpha 0 has nothing to fade, so done, and with it the completion
  // block, runs before this call returns.
  if (animated && alpha() > 0) {
    std::weak_ptr<ProgressHUD> weak = std::static_pointer_cast<ProgressHUD>(shared_from_this());
    View::animate(
        kAnimationDuration,
        [this] {
          // The fade stops just short of 0; done sets the final value.
          setAlpha(0.02);
          if (animationType_ != ProgressHUDAnimation::fade) setTransform(hiddenTransform(false));
        },
        [weak, generation](bool) {
          auto self = weak.lock();
          // A show that came in meanwhile owns the HUD now.
          if (self && self->transitionGeneration_ == generation) self->done();
        });
  } else {
    done();
  }
}

void ProgressHUD::done() {
  setAlpha(0);
  setTransform(AffineTransform::identity());
  auto keep = shared_from_this();  // the completion may drop the last reference
  // The superview may hold the last other reference, so this too relies on keep.
  if (removeOnHide_) removeFromSuperview();
  if (completion_) {
    // Runs a copy, so the block may install a different completion without destroying itself while
    // it runs.
    auto block = completion_;
    block();
  }
}

}  // namespace os::ui
