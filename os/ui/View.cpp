/*
 * Keeps a tree of views in step with a tree of layers: geometry, colour and opacity live in the
 * layer, while the view holds the hierarchy, layout flags, constraints and gestures. Geometry
 * setters end in geometryChanged, which calls the hooks, resizes subviews by their masks and asks
 * for layout. setNeedsLayout marks and queues a view, and runPendingLayout later lays out the
 * queued views from their roots down. Attaching and detaching keep subviews_, superview_ and the
 * layer order in agreement and run the move hooks around the change. Much of this needs a view
 * already owned by a shared_ptr, so it cannot run in a constructor.
 */
#include "os/ui/View.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "os/foundation/RunLoop.h"
#include "os/ui/Snapshot.h"
#include "os/ui/Animator.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/LayoutConstraint.h"
#include "os/foundation/ThreadChecker.h"

namespace os::ui {

namespace {

// Views waiting for the layout pass of the next run loop turn.
std::vector<std::weak_ptr<View>>& pendingLayout() {
  // Weak references, so waiting for layout does not keep a removed view alive.
  static std::vector<std::weak_ptr<View>> views;
  return views;
}

}  // namespace

void View::runPendingLayout() {
  // The queue is taken out before any layout runs, so requests made during this pass collect in a
  // fresh queue for the next one.
  auto views = std::move(pendingLayout());
  // A moved-from vector is valid but its contents are unspecified; clearing makes it surely empty.
  pendingLayout().clear();
  std::vector<ViewRef> roots;
  for (auto& w : views) {
    auto v = w.lock();
    if (!v) continue;
    // Cleared before the layout, so that a request made during the pass can queue the view again.
    v->queued_ = false;
    while (auto s = v->superview()) v = s;
    // Views under the same root share one walk: three queued views in one window give a single
    // layoutIfNeeded.
    if (std::find(roots.begin(), roots.end(), v) == roots.end()) roots.push_back(v);
  }
  for (auto& r : roots) r->layoutIfNeeded();
}

View::View() : View(Rect(), std::make_shared<Layer>()) {}
View::View(const Rect& frame) : View(frame, std::make_shared<Layer>()) {}

// A null layer is replaced by a plain one, so layer_ is never null after construction. The layer
// points back with a raw pointer, which the destructor has to clear.
View::View(const Rect& frame, LayerRef layer) : layer_(layer ? std::move(layer) : std::make_shared<Layer>()) {
  layer_->view_ = this;
  layer_->setFrame(frame);
}

View::~View() {
  // The layer may be held elsewhere and outlive the view, and it may already point to another
  // view, whose link must stay.
  if (layer_->view_ == this) layer_->view_ = nullptr;
  // Subviews held elsewhere live on without a superview. This is not a detach: no move hooks run.
  for (auto& s : subviews_) s->superview_.reset();
}

// ---- Geometry ------------------------------------------------------------------------------------

Rect View::frame() const { return layer_->frame(); }

void View::setFrame(const Rect& frame) {
  OS_DCHECK_MAIN_THREAD();
  detail::noteLayoutMutation();
  // Both are read before the layer changes, because geometryChanged compares them with the new
  // values to decide which hooks run.
  Rect oldFrame = this->frame(), oldBounds = bounds();
  if (layer_->affineTransform().isIdentity()) {
    layer_->setFrame(frame);
  } else {
    // With a transform the frame is the transformed box: keep the transform, move the centre.
    Rect s = frame.standardized();
    // Puts the anchor point at the same fraction of the new box: frame (10, 20, 100, 50) with the
    // anchor in the middle gives position (60, 45). The bounds are left as they are, so the size
    // asked for is not applied.
    layer_->setPosition({s.origin.x + layer_->anchorPoint().x * s.size.width,
                         s.origin.y + layer_->anchorPoint().y * s.size.height});
  }
  geometryChanged(oldFrame, oldBounds);
}

Rect View::bounds() const { return layer_->bounds(); }

void View::setBounds(const Rect& bounds) {
  OS_DCHECK_MAIN_THREAD();
  detail::noteLayoutMutation();
  // The frame is kept as well as the bounds, since a new bounds size changes the frame too.
  Rect oldFrame = frame(), oldBounds = this->bounds();
  layer_->setBounds(bounds);
  geometryChanged(oldFrame, oldBounds);
}

Point View::center() const {
  // The centre is the position unless the anchor point was moved off the middle.
  Rect b = layer_->bounds();
  Point a = layer_->anchorPoint();
  Point p = layer_->position();
  // The way from the anchor point to the middle of the bounds, turned and scaled like the view.
  // With anchor (0, 0), bounds 100 by 40, no transform and position (10, 10), the offset is (50,
  // 20) and the centre (60, 30).
  Size off = layer_->affineTransform().apply(Size{(0.5 - a.x) * b.size.width, (0.5 - a.y) * b.size.height});
  return {p.x + off.width, p.y + off.height};
}

void View::setCenter(Point c) {
  OS_DCHECK_MAIN_THREAD();
  detail::noteLayoutMutation();
  Rect oldFrame = frame(), oldBounds = bounds();
  Point now = center();
  Point p = layer_->position();
  // Moves the position by the distance the centre has to travel, which keeps the anchor offset:
  // from centre (60, 30) to (70, 30), position (10, 10) becomes (20, 10).
  layer_->setPosition({p.x + c.x - now.x, p.y + c.y - now.y});
  geometryChanged(oldFrame, oldBounds);
}

AffineTransform View::transform() const { return layer_->affineTransform(); }

void View::setTransform(const AffineTransform& t) {
  OS_DCHECK_MAIN_THREAD();
  // The frame is derived from the transform, so it can change here without a call to setFrame;
  // geometryChanged then reports it.
  Rect oldFrame = frame(), oldBounds = bounds();
  layer_->setAffineTransform(t);
  geometryChanged(oldFrame, oldBounds);
}

// Shared end of the geometry setters. The hooks run first, each only when its value really
// changed, so setting the same frame again calls neither.
void View::geometryChanged(const Rect& oldFrame, const Rect& oldBounds) {
  Rect f = frame(), b = bounds();
  if (!(f == oldFrame)) frameDidChange(oldFrame);
  if (!(b == oldBounds)) boundsDidChange(oldBounds);
  // A move, or a new bounds origin, stops here: subviews are placed in the view's own coordinates
  // and need no new layout.
  if (oldBounds.size == b.size) return;
  if (autoresizesSubviews_) resizeSubviews(oldBounds.size);
  setNeedsLayout();
  // A size change can move views pinned by constraints to this one in the superview.
  if (auto s = superview(); s && !translatesMask_ && !s->inLayout_) s->setNeedsLayout();
}

// Needs the size from before the change, because the right and bottom margins of the subviews are
// measured against it.
void View::resizeSubviews(Size oldSize) {
  Size now = layer_->bounds().size;
  double dw = now.width - oldSize.width, dh = now.height - oldSize.height;
  // Shares the change of one axis among its flexible parts in proportion to their lengths. With
  // margins 20 and 20, width 60, a change of 40 and only the width and right margin flexible, the
  // width gets 40 * 60 / 80 = 30 and the margin 10.
  auto distribute = [](double delta, double& lead, double& size, double& trail, bool fl, bool fs, bool ft) {
    double total = (fl ? lead : 0) + (fs ? size : 0) + (ft ? trail : 0);
    int n = fl + fs + ft;
    // Nothing is flexible on this axis: the view keeps its place and size, and the trailing margin
    // takes the change.
    if (n == 0) {
      trail += delta;
      return;
    }
    // Parts that add up to zero or less give no usable proportion, so the change is split evenly:
    // two empty parts and a change of 40 get 20 each.
    auto share = [&](double part) { return total > 0 ? delta * part / total : delta / n; };
    double dl = fl ? share(lead) : 0, ds = fs ? share(size) : 0;
    lead += dl;
    size += ds;
    // The trailing part takes the remainder, so the three parts together change by exactly delta.
    trail += delta - dl - ds;
  };
  for (auto& sv : subviews_) {
    AutoresizingMask m = sv->autoresizingMask_;
    // Subviews placed by constraints are left to the solver; resizing them here would work against
    // it.
    if (m == Autoresizing::none || !sv->translatesMask_) continue;
    Rect f = sv->frame();
    double l = f.minX(), w = f.width(), r = oldSize.width - f.maxX();
    double t = f.minY(), h = f.height(), b = oldSize.height - f.maxY();
    if (dw != 0)
      distribute(dw, l, w, r, m & Autoresizing::flexibleLeftMargin, m & Autoresizing::flexibleWidth,
                 m & Autoresizing::flexibleRightMargin);
    if (dh != 0)
      distribute(dh, t, h, b, m & Autoresizing::flexibleTopMargin, m & Autoresizing::flexibleHeight,
                 m & Autoresizing::flexibleBottomMargin);
    // Shrinking can take a length below zero: width 10 as the only flexible part with a change of
    // -30 gives -20, which becomes 0. Setting the frame carries the resize on to the subview's own
    // subviews.
    sv->setFrame(Rect(l, t, std::max(0.0, w), std::max(0.0, h)));
  }
}

// ---- Appearance ----------------------------------------------------------------------------------

std::optional<Color> View::backgroundColor() const { return layer_->backgroundColor(); }
void View::setBackgroundColor(std::optional<Color> color) { OS_DCHECK_MAIN_THREAD(); layer_->setBackgroundColor(color); }
double View::alpha() const { return layer_->opacity(); }
// Out-of-range values go to the nearer end, so 1.5 is stored as 1.
void View::setAlpha(double alpha) { OS_DCHECK_MAIN_THREAD(); layer_->setOpacity(std::clamp(alpha, 0.0, 1.0)); }
bool View::isHidden() const { return layer_->isHidden(); }
void View::setHidden(bool hidden) { OS_DCHECK_MAIN_THREAD(); layer_->setHidden(hidden); }
bool View::clipsToBounds() const { return layer_->masksToBounds(); }
void View::setClipsToBounds(bool clips) { OS_DCHECK_MAIN_THREAD(); layer_->setMasksToBounds(clips); }

void View::setContentMode(ContentMode m) {
  OS_DCHECK_MAIN_THREAD();
  contentMode_ = m;
  setNeedsDisplay();
}

// The nearest tint wins, starting with the view itself; system blue applies when no view up to the
// root has one.
Color View::tintColor() const {
  for (const View* v = this; v; v = v->superview_.lock().get())
    if (v->tint_) return *v->tint_;
  return Color::systemBlue();
}

namespace {
// Tells the whole subtree, including views with a tint of their own, whose resolved colour may be
// the same as before.
void tintChanged(View& v) {
  v.tintColorDidChange();
  for (auto& s : v.subviews()) tintChanged(*s);
}
}  // namespace

void View::setTintColor(std::optional<Color> c) {
  OS_DCHECK_MAIN_THREAD();
  // An empty value removes the view's own tint, so it takes its superview's again.
  tint_ = c;
  tintChanged(*this);
}

// ---- Tags ----------------------------------------------------------------------------------------

void View::setAssociatedObject(const void* key, std::shared_ptr<os::Object> value) {
  // Keys are compared by address, so a caller must pass the same pointer to set, replace and read
  // a value. A null value removes the entry.
  for (auto it = associated_.begin(); it != associated_.end(); ++it) {
    if (it->first != key) continue;
    auto old = std::move(it->second);  // released once the table is consistent again
    if (value) it->second = std::move(value);
    else associated_.erase(it);
    return;
  }
  if (value) associated_.emplace_back(key, std::move(value));
}

std::shared_ptr<os::Object> View::associatedObject(const void* key) const {
  for (auto& [k, value] : associated_)
    if (k == key) return value;
  return nullptr;
}

// Searches depth first, the view itself before its subviews and those from back to front, so with
// duplicate tags the first one met in that order is returned.
ViewRef View::viewWithTag(long tag) {
  if (tag_ == tag) return std::static_pointer_cast<View>(shared_from_this());
  for (auto& s : subviews_)
    if (auto v = s->viewWithTag(tag)) return v;
  return nullptr;
}

// ---- Hierarchy -----------------------------------------------------------------------------------

ViewRef View::window() const {
  // Climbs to the root and returns it only if it is a window, so a tree that is not in a window
  // gives null. A window returns itself.
  const View* v = this;
  while (auto s = v->superview_.lock()) v = s.get();
  if (!v->isWindow()) return nullptr;
  return std::static_pointer_cast<View>(const_cast<View*>(v)->shared_from_this());
}

// A view counts as its own descendant. attach relies on this walk to refuse a view that contains
// the new superview, which would make a cycle.
bool View::isDescendantOf(const View* view) const {
  if (!view) return false;
  for (const View* v = this; v;) {
    if (v == view) return true;
    auto s = v->superview_.lock();
    v = s.get();
  }
  return false;
}

void View::notifyWindowChange(View* oldWindow, View* newWindow, bool will) {
  (void)oldWindow;
  if (will)
    willMoveToWindow(newWindow);
  else
    didMoveToWindow();
  // The hooks may add or remove subviews, so the walk uses a copy, which also keeps the views
  // alive.
  auto subs = subviews_;
  for (auto& s : subs) s->notifyWindowChange(oldWindow, newWindow, will);
}

// Expects subviews_ to hold the view at this index already, so the entry after it is its follower:
// for B in [A, B, C], B's layer goes just below C's.
void View::moveLayerTo(const ViewRef& view, size_t index, bool toBack) {
  // Keep the layer order of subviews the same as the subview order: the layer goes just below the
  // layer of the subview that now follows it, or on top of every sublayer; the first subview goes
  // below free-standing sublayers only when it is put there (sendSubviewToBack, insert at 0) while
  // others exist.
  if (index == 0 && (toBack || subviews_.size() > 1))
    layer_->insertSublayer(view->layer_, 0);  // the back-most subview is below every sublayer
  else if (index + 1 < subviews_.size())
    layer_->insertSublayerBelow(view->layer_, subviews_[index + 1]->layer_.get());
  else
    layer_->addSublayer(view->layer_);
}

// The one way into subviews_ for adding, inserting and reordering. Null, the view itself and its
// ancestors are ignored; an index past the end means the front.
void View::attach(const ViewRef& view, size_t index, bool toBack) {
  if (!view || view.get() == this || isDescendantOf(view.get())) return;
  auto self = std::static_pointer_cast<View>(shared_from_this());
  if (view->superview_.lock() == self) {
    // Already here: only the order changes.
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    size_t from = static_cast<size_t>(it - subviews_.begin());
    subviews_.erase(it);
    // Erasing moved the later entries down by one. Moving A in [A, B, C] to index 3 therefore
    // inserts at 2 and gives [B, C, A].
    if (from < index) --index;
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<long>(index), view);
    moveLayerTo(view, index, toBack);
    return;
  }
  detail::noteLayoutMutation();
  // Both windows are read before the tree changes, so the will and did hooks are told about the
  // same move. A move within one window skips the window hooks.
  ViewRef oldWindow = view->window();
  ViewRef newWindow = window();
  bool windowChanges = oldWindow != newWindow;
  view->willMoveToSuperview(this);
  if (windowChanges) view->notifyWindowChange(oldWindow.get(), newWindow.get(), true);
  if (auto old = view->superview()) {
    // The old parent is left directly rather than through removeFromSuperview, so the view gets
    // one pair of move hooks for the new superview and none for a null one.
    old->willRemoveSubview(view.get());
    auto& v = old->subviews_;
    v.erase(std::remove(v.begin(), v.end(), view), v.end());
    view->layer_->removeFromSuperlayer();
  }
  // Clamped only now, since the hooks above may have changed the list.
  index = std::min(index, subviews_.size());
  subviews_.insert(subviews_.begin() + static_cast<long>(index), view);
  // Set before the did hooks run, so that they see the new superview and window.
  view->superview_ = self;
  moveLayerTo(view, index, toBack);
  view->didMoveToSuperview();
  if (windowChanges) view->notifyWindowChange(oldWindow.get(), newWindow.get(), false);
  didAddSubview(view.get());
  view->setNeedsLayout();
  setNeedsLayout();
}

void View::addSubview(const ViewRef& view) { attach(view, subviews_.size()); }

// Index 0 is also passed on as a request for the very back, which puts the layer below every
// sublayer and not just below the next subview's.
void View::insertSubview(const ViewRef& view, size_t index) { attach(view, index, index == 0); }

void View::insertSubviewAbove(const ViewRef& view, const ViewRef& sibling) {
  auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
  // An unknown sibling is no error: the view is added in front instead.
  if (it == subviews_.end()) return addSubview(view);
  attach(view, static_cast<size_t>(it - subviews_.begin()) + 1);
}

void View::insertSubviewBelow(const ViewRef& view, const ViewRef& sibling) {
  auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
  if (it == subviews_.end()) return addSubview(view);
  // The sibling's own index is right even if the view already sits before it, as attach corrects
  // for the removal: A below C in [A, B, C] gives [B, A, C].
  attach(view, static_cast<size_t>(it - subviews_.begin()));
}

void View::bringSubviewToFront(const ViewRef& view) {
  // Unlike addSubview this does not adopt a view: one that is not a subview here is ignored.
  if (!view || view->superview_.lock().get() != this) return;
  attach(view, subviews_.size());
}

void View::sendSubviewToBack(const ViewRef& view) {
  if (!view || view->superview_.lock().get() != this) return;
  attach(view, 0, true);
}

void View::exchangeSubviews(size_t i, size_t j) {
  // An index out of range, or twice the same one, changes nothing.
  if (i >= subviews_.size() || j >= subviews_.size() || i == j) return;
  std::swap(subviews_[i], subviews_[j]);
  // Rebuild the layer order of the subviews, keeping free-standing sublayers where they are.
  for (size_t k = 0; k < subviews_.size(); ++k) moveLayerTo(subviews_[k], k, false);
}

// With notify false the hooks are skipped, but focus, layers and constraints are still cleaned up.
void View::detachFromSuperview(bool notify) {
  auto parent = superview();
  if (!parent) return;
  auto self = std::static_pointer_cast<View>(shared_from_this());  // alive until the hooks ran
  detail::noteLayoutMutation();
  // Read while still attached; once superview_ is reset, the climb to the window is cut off.
  ViewRef oldWindow = window();
  if (notify) {
    willMoveToSuperview(nullptr);
    if (oldWindow) notifyWindowChange(oldWindow.get(), nullptr, true);
    parent->willRemoveSubview(this);
  }
  // Resign focus held inside the removed subtree.
  if (auto fr = Responder::currentFirstResponder()) {
    // Focus is given up while the view is still in the tree, so code that runs on resigning still
    // finds its window.
    if (auto frView = std::dynamic_pointer_cast<View>(fr); frView && frView->isDescendantOf(this))
      frView->resignFirstResponder();
  }
  auto& v = parent->subviews_;
  v.erase(std::remove(v.begin(), v.end(), self), v.end());
  superview_.reset();
  layer_->removeFromSuperlayer();
  // Constraints that tie this subtree to views outside it go away with it.
  for (View* p = parent.get(); p; p = p->superview_.lock().get()) {
    // Collected first and removed afterwards, because removeConstraint erases from the list being
    // walked.
    std::vector<std::shared_ptr<LayoutConstraint>> gone;
    for (auto& c : p->constraints_) {
      auto a = c->firstItem(), b = c->secondItem();
      bool aIn = a && a->isDescendantOf(this), bIn = b && b->isDescendantOf(this);
      // One end inside the subtree is enough. Constraints installed on views within the subtree
      // are not visited and stay with it.
      if (aIn || bIn) gone.push_back(c);
    }
    for (auto& c : gone) p->removeConstraint(c);
  }
  if (notify) {
    didMoveToSuperview();
    if (oldWindow) notifyWindowChange(oldWindow.get(), nullptr, false);
  }
  parent->setNeedsLayout();
}

void View::removeFromSuperview() { detachFromSuperview(true); }

// ---- Responder chain -----------------------------------------------------------------------------

Responder* View::nextResponder() const {
  // A living owner comes before the superview in the chain; a root view without an owner ends it
  // with null.
  if (auto c = owner_.lock()) return c.get();
  return superview_.lock().get();
}

// Returns true when focus inside this view's subtree was given up, and false when there was none
// there or the responder declined without force.
bool View::endEditing(bool force) {
  auto fr = Responder::currentFirstResponder();
  auto v = std::dynamic_pointer_cast<View>(fr);
  if (!v || !v->isDescendantOf(this)) return false;
  if (v->resignFirstResponder()) return true;
  if (force) {
    // Forced: the responder goes even when it declines.
    v->markFirstResponder(false);
    return true;
  }
  return false;
}

// ---- Layout --------------------------------------------------------------------------------------

namespace detail {
void noteLayerDisplayChange();  // Layer.cpp
}  // namespace detail

// The base version places subviews by their constraints, so an override that still wants this must
// call it.
void View::layoutSubviews() { detail::resolveConstraints(*this); }

void View::setNeedsLayout() {
  OS_DCHECK_MAIN_THREAD();
  // Set before the ownership check below, so a request made during construction is remembered and
  // served once a pass reaches the view.
  needsLayout_ = true;
  // What the layout moves counts as changes of the layers it moves: asking for it places nothing.
  detail::noteLayerDisplayChange();
  auto w = weak_from_this();
  if (w.expired()) return;  // still being constructed
  // queued_ keeps the view from entering the list twice; runPendingLayout clears it.
  if (!queued_) {
    queued_ = true;
    pendingLayout().push_back(std::static_pointer_cast<View>(w.lock()));
  }
  // One pass at the next turn; scheduled afresh each time, so a run loop reset cannot lose it.
  static const int passTag = 0;
  // The address of the static tag identifies the pass. Cancelling before scheduling leaves one
  // pending call however many views ask.
  os::RunLoop::main().cancelPerforms(&passTag);
  os::RunLoop::main().after(0, &View::runPendingLayout, &passTag);
}

void View::layoutIfNeeded() {
  // Constraints of a superview may place this view: a pending superview layout runs first.
  if (auto s = superview(); s && s->needsLayout_ && !s->inLayout_) {
    // Cleared before the layout, so that a request made while it runs is not wiped out but stays
    // for a later pass.
    s->needsLayout_ = false;
    s->inLayout_ = true;
    s->layoutSubviews();
    s->inLayout_ = false;
  }
  layoutSubtree();
}

void View::layoutSubtree() {
  // Keeps the view alive if its own layout code removes it from its last owner.
  auto self = shared_from_this();
  // inLayout_ stops re-entry when layoutSubviews calls layoutIfNeeded on the same view. A view
  // that needs no layout still passes the call down, since a subview may need it.
  if (needsLayout_ && !inLayout_) {
    needsLayout_ = false;
    inLayout_ = true;
    layoutSubviews();
    inLayout_ = false;
  }
  // Taken after the layout, so subviews added by it are included, and copied because their layout
  // may change the list.
  auto subs = subviews_;
  for (auto& s : subs) s->layoutSubtree();
}

// Ignores the proposed size and answers with the current one, so sizeToFit changes the size only
// for views that override this.
Size View::sizeThatFits(Size) const { return bounds().size; }

void View::sizeToFit() {
  Size s = sizeThatFits(bounds().size);
  Rect f = frame();
  f.size = s;
  setFrame(f);
}

void View::invalidateIntrinsicContentSize() {
  detail::noteLayoutMutation();
  // The constraint solver is asked to run again only for views placed by constraints.
  if (translatesMask_) return;
  constraintsChanged();
}

void View::setTranslatesAutoresizingMaskIntoConstraints(bool t) {
  OS_DCHECK_MAIN_THREAD();
  translatesMask_ = t;
  detail::noteLayoutMutation();
  // The superview is asked because its layout decides where this view goes, by frame or by
  // constraints.
  if (auto s = superview()) s->setNeedsLayout();
}

void View::constraintsChanged() {
  // A constraint can move views anywhere up the tree (a container sized by its content): the
  // top-most view solves again, and so do this view and its superview.
  setNeedsLayout();
  ViewRef top = superview();
  if (top) top->setNeedsLayout();
  while (top && top->superview()) top = top->superview();
  if (top) top->setNeedsLayout();
}

void View::addConstraint(const std::shared_ptr<LayoutConstraint>& c) {
  if (!c) return;
  // Adding a constraint twice keeps one entry, but still marks it active and asks for a new solve.
  if (std::find(constraints_.begin(), constraints_.end(), c) == constraints_.end()) constraints_.push_back(c);
  c->installedOn_ = std::static_pointer_cast<View>(shared_from_this());
  c->active_ = true;
  detail::noteLayoutMutation();
  constraintsChanged();
}

void View::addConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& cs) {
  for (auto& c : cs) addConstraint(c);
}

void View::removeConstraint(const std::shared_ptr<LayoutConstraint>& c) {
  auto it = std::find(constraints_.begin(), constraints_.end(), c);
  // A constraint installed on another view is left untouched, with its active state.
  if (it == constraints_.end()) return;
  constraints_.erase(it);
  c->installedOn_.reset();
  c->active_ = false;
  detail::noteLayoutMutation();
  constraintsChanged();
}

void View::removeConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& cs) {
  for (auto& c : cs) removeConstraint(c);
}

// The comparison serves as the index: 0 for horizontal, 1 for vertical. The compression priorities
// use the same order.
float View::contentHuggingPriority(LayoutAxis axis) const { return hugging_[axis == LayoutAxis::vertical]; }
void View::setContentHuggingPriority(float p, LayoutAxis axis) { OS_DCHECK_MAIN_THREAD(); hugging_[axis == LayoutAxis::vertical] = p; }
float View::contentCompressionResistancePriority(LayoutAxis axis) const {
  return compression_[axis == LayoutAxis::vertical];
}
void View::setContentCompressionResistancePriority(float p, LayoutAxis axis) {
  OS_DCHECK_MAIN_THREAD();
  compression_[axis == LayoutAxis::vertical] = p;
}

LayoutAnchor View::anchor(LayoutAttribute attribute) {
  // Needs a view already owned by a shared_ptr, so anchors cannot be taken in a constructor.
  return LayoutAnchor{std::static_pointer_cast<View>(shared_from_this()), attribute};
}
LayoutAnchor View::leftAnchor() { return anchor(LayoutAttribute::left); }
LayoutAnchor View::rightAnchor() { return anchor(LayoutAttribute::right); }
LayoutAnchor View::topAnchor() { return anchor(LayoutAttribute::top); }
LayoutAnchor View::bottomAnchor() { return anchor(LayoutAttribute::bottom); }
LayoutAnchor View::leadingAnchor() { return anchor(LayoutAttribute::leading); }
LayoutAnchor View::trailingAnchor() { return anchor(LayoutAttribute::trailing); }
LayoutAnchor View::widthAnchor() { return anchor(LayoutAttribute::width); }
LayoutAnchor View::heightAnchor() { return anchor(LayoutAttribute::height); }
LayoutAnchor View::centerXAnchor() { return anchor(LayoutAttribute::centerX); }
LayoutAnchor View::centerYAnchor() { return anchor(LayoutAttribute::centerY); }

// ---- Coordinates ---------------------------------------------------------------------------------

namespace {

// From a view's own coordinates to its superview's.
Point toSuper(const View& v, Point p) {
  // Measures the point from the anchor, applies the transform there, then adds the position. For
  // bounds 100 by 40, a middle anchor, position (60, 30) and no transform, (0, 0) becomes (-50,
  // -20) and then (10, 10), the frame's origin.
  const Layer& l = v.layer();
  Rect b = l.bounds();
  Point local{p.x - b.origin.x - l.anchorPoint().x * b.size.width, p.y - b.origin.y - l.anchorPoint().y * b.size.height};
  Point t = l.affineTransform().apply(local);
  return {t.x + l.position().x, t.y + l.position().y};
}

Point fromSuper(const View& v, Point p) {
  const Layer& l = v.layer();
  Rect b = l.bounds();
  // The steps of toSuper undone in reverse order: (10, 10) in the same example leads back to (0,
  // 0).
  Point local = l.affineTransform().inverted().apply(Point{p.x - l.position().x, p.y - l.position().y});
  return {local.x + b.origin.x + l.anchorPoint().x * b.size.width, local.y + b.origin.y + l.anchorPoint().y * b.size.height};
}

Point toRoot(const View* v, Point p) {
  // Stops in the root's own coordinates; the root's position is not added.
  while (auto s = v->superview()) {
    p = toSuper(*v, p);
    v = s.get();
  }
  return p;
}

Point fromRoot(const View* v, Point p) {
  // Lists the views from v up to, but without, the root. It is walked backwards because each step
  // needs the point in the superview's coordinates: for B inside A inside the root, A comes first,
  // then B.
  std::vector<const View*> chain;
  for (const View* c = v; c->superview(); c = c->superview().get()) chain.push_back(c);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = fromSuper(**it, p);
  return p;
}

}  // namespace

Point View::convertPointToView(Point p, const View* view) const {
  // Goes by way of the root, so the result has meaning only if both views share one. A null view
  // leaves the point in root coordinates.
  Point r = toRoot(this, p);
  return view ? fromRoot(view, r) : r;
}

Point View::convertPointFromView(Point p, const View* view) const {
  // With a null view the point is taken as being in root coordinates already.
  Point r = view ? toRoot(view, p) : p;
  return fromRoot(this, r);
}

Rect View::convertRectToView(const Rect& r, const View* view) const {
  // All four corners are converted, since a rotated rectangle no longer lines up with the axes.
  // The result is the box around them: 100 by 40 turned by 90 degrees gives 40 by 100.
  Point a = convertPointToView({r.minX(), r.minY()}, view), b = convertPointToView({r.maxX(), r.minY()}, view);
  Point c = convertPointToView({r.minX(), r.maxY()}, view), d = convertPointToView({r.maxX(), r.maxY()}, view);
  double x0 = std::min({a.x, b.x, c.x, d.x}), x1 = std::max({a.x, b.x, c.x, d.x});
  double y0 = std::min({a.y, b.y, c.y, d.y}), y1 = std::max({a.y, b.y, c.y, d.y});
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect View::convertRectFromView(const Rect& r, const View* view) const {
  // Four corners and their box again, for the opposite direction.
  Point a = convertPointFromView({r.minX(), r.minY()}, view), b = convertPointFromView({r.maxX(), r.minY()}, view);
  Point c = convertPointFromView({r.minX(), r.maxY()}, view), d = convertPointFromView({r.maxX(), r.maxY()}, view);
  double x0 = std::min({a.x, b.x, c.x, d.x}), x1 = std::max({a.x, b.x, c.x, d.x});
  double y0 = std::min({a.y, b.y, c.y, d.y}), y1 = std::max({a.y, b.y, c.y, d.y});
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

// ---- Hit testing ---------------------------------------------------------------------------------

bool View::pointInside(Point p) const { return bounds().contains(p); }

ViewRef View::hitTest(Point p) {
  // These cases rule out the whole subtree, as the subviews are not asked.
  if (isHidden() || !userInteractionEnabled_ || alpha() < 0.01) return nullptr;
  // A subview's part that sticks out of these bounds cannot be hit, even when it is not clipped.
  if (!pointInside(p)) return nullptr;
  auto subs = subviews_;
  // Later subviews lie on top, so they are asked first; the view itself answers only when none of
  // them does.
  for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
    if (auto hit = (*it)->hitTest(fromSuper(**it, p))) return hit;
  }
  return std::static_pointer_cast<View>(shared_from_this());
}

// ---- Gestures ------------------------------------------------------------------------------------

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g) {
  if (!g) return;
  // A recognizer belongs to one view at a time, so adding it here takes it off the old one.
  if (auto old = g->view(); old && old.get() != this) old->removeGestureRecognizer(g);
  if (std::find(gestures_.begin(), gestures_.end(), g) == gestures_.end()) gestures_.push_back(g);
  g->view_ = std::static_pointer_cast<View>(shared_from_this());
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g) {
  auto it = std::find(gestures_.begin(), gestures_.end(), g);
  // Returning early keeps the view_ link of a recognizer that belongs to another view.
  if (it == gestures_.end()) return;
  (*it)->view_.reset();
  gestures_.erase(it);
}

// ---- Drawing -------------------------------------------------------------------------------------

namespace detail {
// One flag per thread, so threads that draw at once do not mix their answers. draw raises it and
// nothing here lowers it, so a reader must reset it before the draw it asks about.
bool& viewDrewNothing() {
  thread_local bool drewNothing = false;
  return drewNothing;
}
}  // namespace detail

// A view of its own draws nothing (its background and layers are the layer's); a frame learns so
// from this (a view that draws overrides it).
void View::draw(Canvas&, const Rect&) { detail::viewDrewNothing() = true; }

// ---- Animations ----------------------------------------------------------------------------------

void View::animate(double duration, const std::function<void()>& animations, std::function<void(bool)> completion) {
  animate(duration, 0, 0, animations, std::move(completion));
}

void View::animate(double duration, double delay, AnimationOptions options, const std::function<void()>& animations,
                   std::function<void(bool)> completion) {
  // The group is open while the block runs, so the block's changes fall inside it. An empty block
  // still opens and closes the group, which has taken over the completion.
  detail::pushAnimationGroup(duration, delay, options, std::move(completion));
  if (animations) animations();
  // Without this option the layout waits for a later turn, when the group is already closed.
  if (options & AnimationOption::layoutSubviews) {
    // Layout that the block asked for happens inside the animation.
    runPendingLayout();
  }
  detail::popAnimationGroup();
}

void View::transition(const ViewRef& view, double duration, AnimationOptions options,
                      const std::function<void()>& animations, std::function<void(bool)> completion) {
  detail::pushAnimationGroup(duration, 0, options, std::move(completion));
  // Recorded before the block runs, so the group holds the view's layer even if the block changes
  // nothing on it.
  if (view) detail::recordLayerChange(view->layer(), "transition");
  if (animations) animations();
  detail::popAnimationGroup();
}

void View::performWithoutAnimation(const std::function<void()>& actions) {
  bool was = detail::animationsEnabled();
  detail::setAnimationsEnabledFlag(false);
  if (actions) actions();
  // Puts back the earlier setting rather than true, so a nested call does not switch animations on
  // inside the outer one.
  detail::setAnimationsEnabledFlag(was);
}

bool View::areAnimationsEnabled() { return detail::animationsEnabled(); }
void View::setAnimationsEnabled(bool enabled) { OS_DCHECK_MAIN_THREAD(); detail::setAnimationsEnabledFlag(enabled); }

// ---- Description ---------------------------------------------------------------------------------

std::string View::description() const {
  // Optional parts appear only when they say something: tag 7 and alpha 0.5 add "; tag = 7; alpha
  // = 0.5", while tag 0, full opacity and empty text add nothing.
  std::ostringstream s;
  s << "<" << className() << ": frame = " << toString(frame());
  if (tag_) s << "; tag = " << tag_;
  if (isHidden()) s << "; hidden = YES";
  if (alpha() < 1) s << "; alpha = " << alpha();
  std::string text = displayText();
  if (!text.empty()) s << "; text = '" << text << "'";
  s << ">";
  return s.str();
}

}  // namespace os::ui
