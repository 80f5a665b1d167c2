/*
 * Holds the layer tree's model values, the animations running on them and the counters that tell
 * when the display has changed. An animatable setter calls willChange(), which counts the change
 * and, inside an open animation group, adds an animation to the layer. addAnimation() schedules
 * the end on the main run loop; finishing or removing the animation calls its didStop, which
 * counts down the group until its completion can run. The group stack, the set of animating layers
 * and their end times are process-wide and belong to the main thread.
 */
#include "os/ui/Layer.h"

#include <cmath>
#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "os/foundation/RunLoop.h"
#include "os/ui/Animator.h"
#include "os/ui/Snapshot.h"
#include "os/ui/View.h"
#include "os/foundation/ThreadChecker.h"

namespace os::ui {

double Animation::activeDuration() const {
  // Counts up to 1 mean a single run. A 0.5 s animation repeated 3 times with autoreverse lasts
  // 0.5 * 3 * 2 = 3 s.
  double n = repeatCount > 1 ? repeatCount : 1;
  return duration * n * (autoreverses ? 2 : 1);
}

Animation Animation::keyframe(std::string keyPath, std::vector<Value> values, std::vector<double> keyTimes,
                              double duration) {
  Animation a;
  a.keyPath = std::move(keyPath);
  a.values = std::move(values);
  a.keyTimes = std::move(keyTimes);
  a.duration = duration;
  return a;
}

namespace {
// The timing curves as cubic Bezier control points, solved for y at x by bisection.
double timing(const std::string& name, double x) {
  double x1, y1, x2, y2;
  if (name == "easeIn") x1 = 0.42, y1 = 0, x2 = 1, y2 = 1;
  else if (name == "easeOut") x1 = 0, y1 = 0, x2 = 0.58, y2 = 1;
  else if (name == "easeInEaseOut") x1 = 0.42, y1 = 0, x2 = 0.58, y2 = 1;
  else if (name == "default") x1 = 0.25, y1 = 0.1, x2 = 0.25, y2 = 1;
  else return x;
  auto bez = [](double p1, double p2, double t) { return 3 * (1 - t) * (1 - t) * t * p1 + 3 * (1 - t) * t * t * p2 + t * t * t; };
  // The control points' x values lie in 0..1, so the curve's x never falls as t grows and halving
  // the interval finds the one t. Names not listed above are treated as linear.
  double lo = 0, hi = 1, t = x;
  for (int i = 0; i < 40; ++i) {
    t = (lo + hi) / 2;
    (bez(x1, x2, t) < x ? lo : hi) = t;
  }
  return bez(y1, y2, t);
}

Value interpolate(const Value& a, const Value& b, double f) {
  if (a.is_number() && b.is_number()) return a.get<double>() + (b.get<double>() - a.get<double>()) * f;
  // Values that are not numbers cannot be blended: the first holds until the very end.
  return f < 1 ? a : b;
}
}  // namespace

Value Animation::valueAt(double t) const {
  double local = t - beginTime;
  // Null means the animation has no say at this time: before its delay is over, after its end, or
  // with no duration.
  if (local < 0 || local > activeDuration() || duration <= 0) return nullptr;
  double cycle = std::fmod(local, autoreverses ? 2 * duration : duration);
  // At the exact end fmod wraps to 0, which would show the first value. The last value is wanted,
  // and with autoreverse that is the start again.
  if (local == activeDuration() && local > 0) cycle = autoreverses ? 0 : duration;
  double f = cycle / duration;
  // The way back mirrors the way out: with a duration of 1 s, 1.5 s into the cycle gives 0.5.
  if (autoreverses && f > 1) f = 2 - f;
  f = timing(timingFunction, std::clamp(f, 0.0, 1.0));
  if (!values.empty()) {
    size_t n = values.size();
    if (n == 1) return values[0];
    // Missing key times are spread evenly: three values fall at 0, 0.5 and 1, so a fraction of
    // 0.75 lies halfway between the second and third. The fraction is already eased, so the timing
    // curve bends the whole run and not each segment.
    auto keyTime = [&](size_t i) { return i < keyTimes.size() ? keyTimes[i] : double(i) / double(n - 1); };
    if (f <= keyTime(0)) return values[0];
    for (size_t i = 1; i < n; ++i) {
      double t0 = keyTime(i - 1), t1 = keyTime(i);
      // Two keys at the same time make a jump, which also avoids dividing by zero.
      if (f <= t1) return t1 > t0 ? interpolate(values[i - 1], values[i], (f - t0) / (t1 - t0)) : values[i];
    }
    return values[n - 1];
  }
  if (fromValue.is_null() && toValue.is_null()) return nullptr;
  // With one end missing the other stands in for it, so the value stays constant.
  return interpolate(fromValue.is_null() ? toValue : fromValue, toValue.is_null() ? fromValue : toValue, f);
}

// ---------------------------------------------------------------------------------------------
// Animation groups of View::animate.

namespace detail {

namespace {

// One open or running animation block. The didStop closures share ownership, so it outlives its
// place on the stack. The completion is due once the block is committed and pending is back to 0;
// a single unfinished animation makes its argument false.
struct Group {
  double duration = 0, delay = 0;
  AnimationOptions options = 0;
  std::function<void(bool)> completion;
  int pending = 0;
  bool allFinished = true;
  bool committed = false;
  bool completed = false;
  std::set<std::pair<const Layer*, std::string>> recorded;
};

// Blocks can nest, and a change goes to the innermost one, at the back.
std::vector<std::shared_ptr<Group>>& stack() {
  static std::vector<std::shared_ptr<Group>> s;
  return s;
}

bool& enabledFlag() {
  static bool enabled = true;
  return enabled;
}

void complete(const std::shared_ptr<Group>& g) {
  if (g->completed) return;
  // Set before the call, so that a completion which leads back here does not run twice.
  g->completed = true;
  if (g->completion) g->completion(g->allFinished);
}

}  // namespace

void pushAnimationGroup(double duration, double delay, AnimationOptions options, std::function<void(bool)> completion) {
  auto g = std::make_shared<Group>();
  g->duration = std::max(0.0, duration);
  g->delay = std::max(0.0, delay);
  g->options = options;
  g->completion = std::move(completion);
  stack().push_back(g);
}

void popAnimationGroup() {
  if (stack().empty()) return;
  auto g = stack().back();
  stack().pop_back();
  g->committed = true;
  // Otherwise the last animation to stop runs the completion.
  if (g->pending == 0) {
    // Nothing was animated: the completion still waits for the clock, as a screen would see it.
    os::RunLoop::main().after(g->delay + g->duration, [g] { complete(g); });
  }
}

void recordLayerChange(Layer& layer, const char* keyPath) {
  if (stack().empty() || !enabledFlag()) return;
  auto g = stack().back();
  // A group without duration records nothing, so its changes take effect at once.
  if (g->duration <= 0) return;
  // One animation for each layer and property in a block: setting the position twice adds a single
  // entry to pending.
  if (!g->recorded.insert({&layer, keyPath}).second) return;
  Animation a;
  a.keyPath = keyPath;
  a.duration = g->duration;
  a.beginTime = g->delay;
  a.options = g->options;
  if (g->options & AnimationOption::repeat) a.repeatCount = Animation::kForever;
  a.autoreverses = (g->options & AnimationOption::autoreverse) != 0;
  static const char* curves[] = {"easeInEaseOut", "easeIn", "easeOut", "linear"};
  // Bits 16 and 17 of the options choose the curve, so 2 << 16 gives "easeOut" and neither bit set
  // gives "easeInEaseOut".
  a.timingFunction = curves[(g->options >> 16) & 3];
  ++g->pending;
  a.didStop = [g](const Animation&, bool finished) {
    --g->pending;
    if (!finished) g->allFinished = false;
    // The committed test holds the completion back while the block is still open and may add more
    // animations.
    if (g->committed && g->pending == 0) complete(g);
  };
  // View animations of the same property run side by side (each completes on its own).
  std::string key = keyPath;
  // addAnimation() would end an animation that has the same key, so a second one on "position"
  // becomes "position-2", the next "position-3".
  for (int n = 2; layer.animationForKey(key); ++n) key = std::string(keyPath) + "-" + std::to_string(n);
  layer.addAnimation(a, key);
}

// Lets a caller that runs its own animation count as part of the innermost group. The caller gets
// the timing and must call done when it ends, or the group's completion never runs. Nothing is
// returned when changes are not being animated.
std::optional<GroupTiming> joinAnimationGroup() {
  if (stack().empty() || !enabledFlag()) return std::nullopt;
  auto g = stack().back();
  if (g->duration <= 0) return std::nullopt;
  ++g->pending;
  // Shared by copies of the done function, so that pending drops once however many of them are
  // called.
  auto once = std::make_shared<bool>(false);
  GroupTiming t;
  t.duration = g->duration;
  t.delay = g->delay;
  t.options = g->options;
  t.done = [g, once](bool finished) {
    if (*once) return;
    *once = true;
    --g->pending;
    if (!finished) g->allFinished = false;
    if (g->committed && g->pending == 0) complete(g);
  };
  return t;
}

namespace {
// Layers with at least one animation, so that the test driver can end them all (main thread).
std::unordered_set<Layer*>& animatingLayers() {
  static std::unordered_set<Layer*> layers;
  return layers;
}
}  // namespace

// When each animating layer's animations end (clock seconds since 1970; infinity for one that
// repeats forever): while one has not, frames move on the clock.
std::unordered_map<const Layer*, double>& runningUntil() {
  static std::unordered_map<const Layer*, double> until;
  return until;
}

void noteAnimating(Layer& layer, bool animating) {
  if (animating) {
    animatingLayers().insert(&layer);
  } else {
    animatingLayers().erase(&layer);
    runningUntil().erase(&layer);
  }
}

// A layer whose end time has passed may still be in the table, so each time is compared with the
// clock.
bool anyRunning(double now) {
  for (const auto& [layer, until] : runningUntil()) {
    if (now < until) return true;
  }
  return false;
}

// The latest end of a layer's animations (Layer::animations_), or nothing left to run.
template <class Animations>
void noteRunning(const Layer* layer, const Animations& animations) {
  double until = -HUGE_VAL;
  for (const auto& entry : animations) {
    const Animation& a = *entry.second.animation;
    // Added at second 10 with a delay of 1 and an active time of 2, an animation ends at 13.
    until = std::max(until, entry.second.addedAt + a.beginTime + a.activeDuration());
  }
  if (animations.empty()) runningUntil().erase(layer);
  else runningUntil()[layer] = until;
}

void removeEveryAnimation() {
  std::vector<LayerRef> layers;
  // Strong references are collected first, because each removal shrinks the set being walked and a
  // layer must live until its turn.
  for (Layer* l : animatingLayers()) layers.push_back(l->shared_from_this_as<Layer>());
  for (auto& l : layers) l->removeAllAnimations();  // each leaves the set as its last one goes
}

bool animationsEnabled() { return enabledFlag(); }
// While the flag is off, groups still open and complete but take no animations.
void setAnimationsEnabledFlag(bool e) { enabledFlag() = e; }

}  // namespace detail

namespace {
std::uint64_t& displayChanges() {
  static std::uint64_t count = 0;
  return count;
}
// Display changes of layers (Layer::noteChanged): a frame finds what they changed by the layers'
// own counts; any other change it cannot place.
std::uint64_t& layerDisplayChanges() {
  static std::uint64_t count = 0;
  return count;
}
std::uint64_t nextLayerSerial() {
  static std::uint64_t serial = 0;
  return ++serial;
}
}  // namespace

namespace detail {
// Both counters rise together here, so the difference between them is the number of changes that
// came from noteDisplayChange().
void noteLayerDisplayChange() {
  ++displayChanges();
  ++layerDisplayChanges();
}
std::uint64_t layerDisplayChangeCount() { return layerDisplayChanges(); }
}  // namespace detail

// For changes not tied to a layer: only the total rises.
void noteDisplayChange() { ++displayChanges(); }
std::uint64_t displayChangeCount() { return displayChanges(); }
bool anyAnimationRunning() { return detail::anyRunning(Date::now().timeIntervalSince1970()); }

// ---------------------------------------------------------------------------------------------

Layer::Layer() : serial_(nextLayerSerial()) {}

Layer::~Layer() {
  // The shared tables hold this address and must let go of it before the memory does.
  if (!animations_.empty()) detail::noteAnimating(*this, false);
  // Whoever waits for these animations hears that they did not finish.
  for (auto& [key, r] : animations_) {
    auto anim = r.animation;
    // The closure owns the animation and not the layer, which is gone by the time the call is
    // made.
    if (anim->didStop) os::RunLoop::main().async([anim] { anim->didStop(*anim, false); });
  }
}

void Layer::noteChanged() {
  ++changes_;
  detail::noteLayerDisplayChange();
}

// Setters call this before storing the new value. Those that compare first return early on an
// equal value, so no change is counted and no animation recorded; those that do not compare count
// every call.
void Layer::willChange(const char* keyPath) {
  noteChanged();
  detail::recordLayerChange(*this, keyPath);
}

void Layer::setBounds(const Rect& r) {
  OS_DCHECK_MAIN_THREAD();
  if (r == bounds_) return;
  willChange("bounds");
  bounds_ = r;
}

void Layer::setPosition(Point p) {
  OS_DCHECK_MAIN_THREAD();
  if (p == position_) return;
  willChange("position");
  position_ = p;
}

void Layer::setAnchorPoint(Point p) {
  OS_DCHECK_MAIN_THREAD();
  anchor_ = p;
  // Counted but not recorded: the anchor point is not animated by a group. The same holds for
  // masksToBounds, maskedCorners and the mask.
  noteChanged();
}

void Layer::setAffineTransform(const AffineTransform& t) {
  OS_DCHECK_MAIN_THREAD();
  if (t == transform_) return;
  willChange("transform");
  transform_ = t;
}

Rect Layer::frame() const {
  // The box is laid out around the anchor point. A 100x40 layer anchored at its middle starts at
  // (-50, -20), so position (70, 30) puts its frame at (20, 10). The origin of the bounds plays no
  // part.
  Rect local(bounds_.size.width * -anchor_.x, bounds_.size.height * -anchor_.y, bounds_.size.width,
             bounds_.size.height);
  AffineTransform t = transform_.concat(AffineTransform::translation(position_.x, position_.y));
  if (transform_.isIdentity()) return local.offsetBy(position_.x, position_.y);
  return local.applying(t);
}

void Layer::setFrame(const Rect& r) {
  OS_DCHECK_MAIN_THREAD();
  Rect s = r.standardized();
  // Only the size is replaced, so the origin of the bounds survives a new frame.
  Rect b = bounds_;
  b.size = s.size;
  setBounds(b);
  // The reverse of frame() under an identity transform: a frame of (20, 10, 100, 40) with the
  // anchor in the middle gives position (70, 30). Size and position go through their own setters,
  // so one new frame can record two animations.
  setPosition({s.origin.x + anchor_.x * s.size.width, s.origin.y + anchor_.y * s.size.height});
}

void Layer::setBackgroundColor(std::optional<Color> c) {
  OS_DCHECK_MAIN_THREAD();
  if (c == backgroundColor_) return;
  willChange("backgroundColor");
  backgroundColor_ = c;
}

void Layer::setOpacity(double o) {
  OS_DCHECK_MAIN_THREAD();
  if (o == opacity_) return;
  willChange("opacity");
  opacity_ = o;
}

void Layer::setHidden(bool h) {
  OS_DCHECK_MAIN_THREAD();
  if (h == hidden_) return;
  willChange("hidden");
  hidden_ = h;
}

void Layer::setMasksToBounds(bool m) {
  OS_DCHECK_MAIN_THREAD();
  masksToBounds_ = m;
  noteChanged();
}

void Layer::setCornerRadius(double r) {
  OS_DCHECK_MAIN_THREAD();
  if (r == cornerRadius_) return;
  willChange("cornerRadius");
  cornerRadius_ = r;
}

void Layer::setMaskedCorners(RectCorners c) {
  OS_DCHECK_MAIN_THREAD();
  maskedCorners_ = c;
  noteChanged();
}

void Layer::setBorderWidth(double w) {
  OS_DCHECK_MAIN_THREAD();
  if (w == borderWidth_) return;
  willChange("borderWidth");
  borderWidth_ = w;
}

void Layer::setBorderColor(const Color& c) {
  OS_DCHECK_MAIN_THREAD();
  if (c == borderColor_) return;
  willChange("borderColor");
  borderColor_ = c;
}

void Layer::setShadowColor(std::optional<Color> c) {
  OS_DCHECK_MAIN_THREAD();
  // There is no test for an equal value here, so setting the same colour again still counts as a
  // change.
  willChange("shadowColor");
  shadowColor_ = c;
}

void Layer::setShadowOpacity(double o) {
  OS_DCHECK_MAIN_THREAD();
  if (o == shadowOpacity_) return;
  willChange("shadowOpacity");
  shadowOpacity_ = o;
}

void Layer::setShadowOffset(Size s) {
  OS_DCHECK_MAIN_THREAD();
  if (s == shadowOffset_) return;
  willChange("shadowOffset");
  shadowOffset_ = s;
}

void Layer::setShadowRadius(double r) {
  OS_DCHECK_MAIN_THREAD();
  if (r == shadowRadius_) return;
  willChange("shadowRadius");
  shadowRadius_ = r;
}

void Layer::setShadowPath(std::optional<Path> p) {
  OS_DCHECK_MAIN_THREAD();
  willChange("shadowPath");
  shadowPath_ = std::move(p);
}

void Layer::setContents(ImageRef image) {
  OS_DCHECK_MAIN_THREAD();
  willChange("contents");
  contents_ = std::move(image);
}

void Layer::setMask(LayerRef mask) {
  OS_DCHECK_MAIN_THREAD();
  mask_ = std::move(mask);
  noteChanged();
}

void Layer::addSublayer(LayerRef layer) { insertSublayer(std::move(layer), sublayers_.size()); }

void Layer::insertSublayer(LayerRef layer, size_t index) {
  if (!layer || layer.get() == this) return;
  if (auto old = layer->superlayer()) {
    auto& v = old->sublayers_;
    auto it = std::find(v.begin(), v.end(), layer);
    if (it != v.end()) {
      // Taking the layer out of this same list moves later places down by one. Moving A to index 2
      // in [A, B, C] leaves [B, C] and index 1, which gives [B, A, C].
      if (old.get() == this && static_cast<size_t>(it - v.begin()) < index) --index;
      v.erase(it);
    }
  }
  // An index past the end means on top.
  index = std::min(index, sublayers_.size());
  sublayers_.insert(sublayers_.begin() + static_cast<long>(index), layer);
  // This layer must already be owned by a shared_ptr, or shared_from_this() throws.
  layer->superlayer_ = std::static_pointer_cast<Layer>(shared_from_this());
  layer->noteChanged();  // its place among its siblings
}

void Layer::insertSublayerBelow(LayerRef layer, const Layer* sibling) {
  for (size_t i = 0; i < sublayers_.size(); ++i)
    if (sublayers_[i].get() == sibling) return insertSublayer(std::move(layer), i);
  // With no such sibling the layer goes to the very back.
  insertSublayer(std::move(layer), 0);
}

void Layer::insertSublayerAbove(LayerRef layer, const Layer* sibling) {
  for (size_t i = 0; i < sublayers_.size(); ++i)
    if (sublayers_[i].get() == sibling) return insertSublayer(std::move(layer), i + 1);
  // With no such sibling the layer goes to the very front.
  addSublayer(std::move(layer));
}

void Layer::removeFromSuperlayer() {
  auto parent = superlayer();
  if (!parent) return;
  // The parent's list may hold the last reference, and the lines after the erase still use this
  // object.
  auto self = shared_from_this();  // keep alive until done
  auto& v = parent->sublayers_;
  v.erase(std::remove_if(v.begin(), v.end(), [this](const LayerRef& l) { return l.get() == this; }), v.end());
  superlayer_.reset();
  noteChanged();
}

void Layer::addAnimation(const Animation& animation, const std::string& key) {
  // The id tells apart animations that use the same key one after another: the timer of a replaced
  // animation finds no match in finishAnimation() and does not end its successor.
  uint64_t id = nextAnimationId_++;
  std::string k = key.empty() ? "animation-" + std::to_string(id) : key;
  // A replaced animation hears through the run loop that it did not finish.
  removeAnimation(k);
  auto anim = std::make_shared<Animation>(animation);
  animations_.push_back({k, Running{anim, id, Date::now().timeIntervalSince1970()}});
  detail::noteAnimating(*this, true);
  detail::noteRunning(this, animations_);
  noteChanged();
  if (anim->didStart) anim->didStart(*anim);
  double total = anim->beginTime + anim->activeDuration();
  // One that repeats forever gets no timer and runs until it is removed.
  if (std::isfinite(total)) {
    std::weak_ptr<Layer> weak = std::static_pointer_cast<Layer>(shared_from_this());
    // The weak reference keeps a pending end from prolonging the layer's life.
    os::RunLoop::main().after(std::max(0.0, total), [weak, k, id] {
      if (auto self = weak.lock()) self->finishAnimation(k, id);
    });
  }
}

void Layer::finishAnimation(const std::string& key, uint64_t id) {
  auto it = std::find_if(animations_.begin(), animations_.end(),
                         [&](const auto& e) { return e.first == key && e.second.id == id; });
  if (it == animations_.end()) return;
  // This reference keeps the animation alive for didStop after the entry is erased.
  auto anim = it->second.animation;
  // An animation that is not removed on completion stays listed under its key, and the layer stays
  // in the animating set until it is taken off.
  if (anim->removedOnCompletion) animations_.erase(it);
  detail::noteRunning(this, animations_);
  noteChanged();  // the frame after the end shows the model value
  if (animations_.empty()) detail::noteAnimating(*this, false);
  // Called last, when the layer's records are up to date, because the handler may add or remove
  // animations and so invalidate the iterator.
  if (anim->didStop) anim->didStop(*anim, true);
}

void Layer::removeAnimation(const std::string& key) {
  auto it = std::find_if(animations_.begin(), animations_.end(), [&](const auto& e) { return e.first == key; });
  if (it == animations_.end()) return;
  auto anim = it->second.animation;
  animations_.erase(it);
  detail::noteRunning(this, animations_);
  noteChanged();
  if (animations_.empty()) detail::noteAnimating(*this, false);
  // Deferred to the run loop, so that the handler does not run in the middle of the caller's work,
  // such as addAnimation() replacing a key.
  if (anim->didStop) os::RunLoop::main().async([anim] { anim->didStop(*anim, false); });
}

void Layer::removeAllAnimations() {
  // A copy of the keys, since each removal changes the list.
  auto keys = animationKeys();
  for (auto& k : keys) removeAnimation(k);
}

// The pointer belongs to the layer's entry and can dangle once the animation is removed or
// finishes.
const Animation* Layer::animationForKey(const std::string& key) const {
  for (auto& [k, r] : animations_)
    if (k == key) return r.animation.get();
  return nullptr;
}

Value Layer::presentationValue(const std::string& keyPath) const {
  double now = Date::now().timeIntervalSince1970();
  // The newest animation of the property wins. One still in its delay gives null, so an older one
  // shows through; null at the end means that no animation supplies a value.
  for (auto it = animations_.rbegin(); it != animations_.rend(); ++it) {
    if (it->second.animation->keyPath != keyPath) continue;
    Value v = it->second.animation->valueAt(now - it->second.addedAt);
    if (!v.is_null()) return v;
  }
  return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
  std::vector<std::string> keys;
  for (auto& [k, r] : animations_) keys.push_back(k);
  return keys;
}

std::string Layer::description() const { return "<" + className() + ": frame = " + toString(frame()) + ">"; }

// ---------------------------------------------------------------------------------------------

void ShapeLayer::setPath(std::optional<Path> p) {
  OS_DCHECK_MAIN_THREAD();
  // Paths are not compared, so each call counts as a change and inside a group asks for a "path"
  // animation. The fill and stroke colours work the same way, while the numeric setters below skip
  // equal values.
  willChange("path");
  path_ = std::move(p);
}

void ShapeLayer::setFillColor(std::optional<Color> c) {
  OS_DCHECK_MAIN_THREAD();
  willChange("fillColor");
  fillColor_ = c;
}

void ShapeLayer::setStrokeColor(std::optional<Color> c) {
  OS_DCHECK_MAIN_THREAD();
  willChange("strokeColor");
  strokeColor_ = c;
}

void ShapeLayer::setLineWidth(double w) {
  OS_DCHECK_MAIN_THREAD();
  if (w == lineWidth_) return;
  willChange("lineWidth");
  lineWidth_ = w;
}

void ShapeLayer::setStrokeStart(double s) {
  OS_DCHECK_MAIN_THREAD();
  if (s == strokeStart_) return;
  willChange("strokeStart");
  strokeStart_ = s;
}

void ShapeLayer::setStrokeEnd(double e) {
  OS_DCHECK_MAIN_THREAD();
  if (e == strokeEnd_) return;
  willChange("strokeEnd");
  strokeEnd_ = e;
}

void GradientLayer::setColors(std::vector<Color> c) {
  OS_DCHECK_MAIN_THREAD();
  // None of the gradient setters compares old and new, so callers that set the same values again
  // still cause a new frame.
  willChange("colors");
  colors_ = std::move(c);
}

void GradientLayer::setLocations(std::vector<double> l) {
  OS_DCHECK_MAIN_THREAD();
  willChange("locations");
  locations_ = std::move(l);
}

void GradientLayer::setStartPoint(Point p) {
  OS_DCHECK_MAIN_THREAD();
  willChange("startPoint");
  start_ = p;
}

void GradientLayer::setEndPoint(Point p) {
  OS_DCHECK_MAIN_THREAD();
  willChange("endPoint");
  end_ = p;
}

}  // namespace os::ui
