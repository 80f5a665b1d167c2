/*
 * Turns the offset and size changes of a scroll view into refresh cycles for a header above its
 * content and a footer below it. Installing a component records it in a table and attaches it as
 * subview and observer. The observer callbacks or a direct call then pick a state, setState stores
 * it, and stateDidChange moves the insets and runs the block. The state stays at refreshing until
 * the owner ends it. Both components measure from originalInset_, the scroll view's inset without
 * their own height.
 */
#include "os/ui/Refresh.h"
#include "os/foundation/ThreadChecker.h"

#include <algorithm>
#include <map>

#include "os/foundation/DateFormatter.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/TableView.h"

namespace os::ui {

namespace {

// One map exists per component type, so a header and a footer on the same scroll view don't
// displace each other. The values are weak: an entry does not keep its component alive.
template <class T>
std::map<const ScrollView*, std::weak_ptr<T>>& table() {
  static std::map<const ScrollView*, std::weak_ptr<T>> t;
  return t;
}

template <class T>
std::shared_ptr<T> lookup(const ScrollView& scrollView) {
  auto& t = table<T>();
  auto it = t.find(&scrollView);
  if (it == t.end()) return nullptr;
  auto c = it->second.lock();
  // The key is a bare address, which a new scroll view may reuse after the old one is destroyed.
  // An entry counts only if its component still points back at this very scroll view; otherwise it
  // is dropped.
  if (!c || c->scrollView().get() != &scrollView) {
    t.erase(it);
    return nullptr;
  }
  return c;
}

template <class T>
void install(const std::shared_ptr<ScrollView>& scrollView, std::shared_ptr<T> component) {
  if (!scrollView) return;
  if (auto old = lookup<T>(*scrollView)) {
    // Setting the same component again must not attach it twice.
    if (old == component) return;
    old->detach();
    old->removeFromSuperview();
  }
  table<T>().erase(scrollView.get());
  if (!component) return;
  table<T>()[scrollView.get()] = component;
  component->attach(scrollView);
}

// Indexes titles_, which has four slots for the four states; a new state needs a larger array and
// a title in both constructors.
int stateIndex(RefreshState s) { return static_cast<int>(s); }

}  // namespace

// ---- Component ----------------------------------------------------------------------------------

RefreshComponent::RefreshComponent(double height) : View(Rect(0, 0, 0, height)) {
  setAutoresizingMask(Autoresizing::flexibleWidth);
  setBackgroundColor(Color::clear());
  stateLabel_ = std::make_shared<Label>();
  stateLabel_->setFont(Font::boldSystemFont(14));
  stateLabel_->setTextColor(Color::rgb(0x5A5A5A));
  stateLabel_->setTextAlignment(TextAlignment::center);
}

RefreshComponent::~RefreshComponent() {
  // During the scroll view's own destruction lock() gives null, and there is no observer left to
  // remove.
  if (observed_)
    if (auto s = scrollView_.lock(); s && s.get() == observed_) s->removeObserver(this);
}

void RefreshComponent::setTitle(const std::string& title, RefreshState state) {
  OS_DCHECK_MAIN_THREAD();
  titles_[stateIndex(state)] = title;
  stateLabel_->setText(shownTitle());
}

std::string RefreshComponent::titleForState(RefreshState state) const { return titles_[stateIndex(state)]; }

std::string RefreshComponent::shownTitle() const { return titles_[stateIndex(state_)]; }

void RefreshComponent::attach(const std::shared_ptr<ScrollView>& scrollView) {
  // Ends an earlier observation first, while scrollView_ still names the old scroll view.
  detach();
  scrollView_ = scrollView;
  // Must be read before a subclass adds room for itself, as the footer does after this call.
  originalInset_ = scrollView->contentInset();
  scrollView->setAlwaysBounceVertical(true);
  Rect f = frame();
  // Keeps the y and height that the subclass set before calling here; x and width follow the
  // scroll view.
  setFrame(Rect(0, f.y(), scrollView->bounds().width(), f.height()));
  if (!stateLabel_->superview()) addSubview(stateLabel_);
  scrollView->addSubview(shared_from_this_as<View>());
  std::weak_ptr<RefreshComponent> weak = shared_from_this_as<RefreshComponent>();
  // The scroll view stores this closure and also holds the component as a subview, so the closure
  // takes it weakly.
  scrollView->addObserver(this, [weak](ScrollView&, const std::string& key) {
    auto self = weak.lock();
    if (!self) return;
    if (key == "contentOffset") self->scrollViewContentOffsetDidChange();
    else if (key == "contentSize") self->scrollViewContentSizeDidChange();
  });
  observed_ = scrollView.get();
  stateLabel_->setText(shownTitle());
}

void RefreshComponent::detach() {
  if (observed_)
    if (auto s = scrollView_.lock(); s && s.get() == observed_) s->removeObserver(this);
  observed_ = nullptr;
}

void RefreshComponent::setState(RefreshState s) {
  OS_DCHECK_MAIN_THREAD();
  // Setting the current state again does nothing, so stateDidChange sees real changes and a block
  // isn't started twice.
  if (s == state_) return;
  // Keeps the component alive to the end of the call, since the block may remove or replace it on
  // its scroll view.
  auto self = shared_from_this();
  RefreshState previous = state_;
  state_ = s;
  stateLabel_->setText(shownTitle());
  setNeedsLayout();
  stateDidChange(previous);
}

void RefreshComponent::runBlock() {
  if (!block_) return;
  // Runs a copy, because the block may call setRefreshingBlock and so destroy the stored function
  // while it is running.
  auto block = block_;
  block();
}

void RefreshComponent::animateInsets(const EdgeInsets& insets, double duration, std::function<void()> done) {
  auto s = scrollView_.lock();
  // Without a scroll view nothing is animated and done is not called.
  if (!s) return;
  View::animate(duration, 0, AnimationOption::allowUserInteraction | AnimationOption::beginFromCurrentState,
                [&] { s->setContentInset(insets); }, [done](bool) {
                  if (done) done();
                });
}

// ---- Header -------------------------------------------------------------------------------------

RefreshHeader::RefreshHeader() : RefreshComponent(kHeight) {
  titles_[stateIndex(RefreshState::idle)] = "下拉可以刷新";
  titles_[stateIndex(RefreshState::pulling)] = "松开立即刷新";
  titles_[stateIndex(RefreshState::refreshing)] = "正在刷新数据中...";
  titles_[stateIndex(RefreshState::noMoreData)] = "下拉可以刷新";
  timeLabel_ = std::make_shared<Label>();
  timeLabel_->setFont(Font::boldSystemFont(14));
  timeLabel_->setTextColor(Color::rgb(0x5A5A5A));
  timeLabel_->setTextAlignment(TextAlignment::center);
  timeLabel_->setText("最后更新：无记录");
}

std::shared_ptr<RefreshHeader> RefreshHeader::create(Block block) {
  auto h = std::make_shared<RefreshHeader>();
  h->setRefreshingBlock(std::move(block));
  return h;
}

void RefreshHeader::attach(const std::shared_ptr<ScrollView>& scrollView) {
  // Sits directly above the content's origin, out of sight at rest. Set before the base attach,
  // which keeps this y.
  setFrame(Rect(0, -kHeight, scrollView->bounds().width(), kHeight));
  if (!timeLabel_->superview()) addSubview(timeLabel_);
  RefreshComponent::attach(scrollView);
  if (autoAlpha_) setAlpha(0);
}

void RefreshHeader::setAutomaticallyChangeAlpha(bool a) {
  OS_DCHECK_MAIN_THREAD();
  autoAlpha_ = a;
  if (a && !isRefreshing()) setAlpha(std::min(1.0, pullingPercent_));
  else if (!a) setAlpha(1);
}

void RefreshHeader::setPullingPercent(double p) {
  OS_DCHECK_MAIN_THREAD();
  pullingPercent_ = p;
  // Left alone while refreshing, when the header has to stay fully visible.
  if (autoAlpha_ && !isRefreshing()) setAlpha(std::clamp(p, 0.0, 1.0));
}

void RefreshHeader::layoutSubviews() {
  RefreshComponent::layoutSubviews();
  Rect b = bounds();
  stateLabel_->setFrame(Rect(0, 0, b.width(), b.height() / 2));
  timeLabel_->setFrame(Rect(0, b.height() / 2, b.width(), b.height() / 2));
}

void RefreshHeader::scrollViewContentOffsetDidChange() {
  auto s = scrollView_.lock();
  if (!s) return;
  double y = s->contentOffset().y;
  if (isRefreshing()) {
    // While refreshing the header stays open by as much as is pulled, at most its height.
    EdgeInsets insets = s->contentInset();
    // With an original top of 64 the inset stays within 64 to 118: y = -100 gives 100, y = -200
    // gives 118 and y = 0 gives 64. The inset is not touched during a drag.
    double top = std::clamp(-y, originalInset_.top, originalInset_.top + kHeight);
    if (insets.top != top && !s->isDragging()) {
      insets.top = top;
      s->setContentInset(insets);
    }
    return;
  }
  // Read again on each change outside refreshing, so an inset the screen has changed is picked up.
  // During refreshing the inset includes the header's height and must not be taken as the
  // original.
  originalInset_ = s->contentInset();
  double happen = -originalInset_.top;
  if (y > happen) {
    setPullingPercent(0);
    return;
  }
  double percent = (happen - y) / kHeight;
  // With a top inset of 64, happen is -64 and full is -118; y = -91 gives 0.5. Dragging to -119
  // turns idle into pulling, and returning to -118 turns it back.
  double full = happen - kHeight;
  if (s->isDragging()) {
    setPullingPercent(percent);
    if (state() == RefreshState::idle && y < full) setState(RefreshState::pulling);
    else if (state() == RefreshState::pulling && y >= full) setState(RefreshState::idle);
  } else if (state() == RefreshState::pulling) {
    // The finger has let go while the header was pulled past its height.
    beginRefreshing();
  } else if (percent < 1) {
    setPullingPercent(percent);
  }
}

void RefreshHeader::beginRefreshing() {
  if (isRefreshing()) return;
  if (autoAlpha_) setAlpha(1);
  // Comes before setState, because the alpha stops following the percentage once the state is
  // refreshing. Needs an attached header: without a scroll view the state changes but the block
  // does not run.
  setPullingPercent(1);
  setState(RefreshState::refreshing);
}

void RefreshHeader::endRefreshing() {
  if (!isRefreshing()) return;
  setState(RefreshState::idle);
}

void RefreshHeader::stateDidChange(RefreshState previous) {
  auto s = scrollView_.lock();
  if (!s) return;
  if (state() == RefreshState::refreshing) {
    // Open the header, then run the block once it is in view.
    EdgeInsets insets = s->contentInset();
    // Built on originalInset_ and not on the current inset, so the height can't be added twice.
    insets.top = originalInset_.top + kHeight;
    std::weak_ptr<RefreshHeader> weak = shared_from_this_as<RefreshHeader>();
    std::weak_ptr<ScrollView> weakScroll = s;
    View::animate(0.25, 0, AnimationOption::allowUserInteraction | AnimationOption::beginFromCurrentState,
                  [&] {
                    s->setContentInset(insets);
                    s->setContentOffset({s->contentOffset().x, -insets.top});
                  },
                  [weak](bool) {
                    // If refreshing was ended before the animation finished, the block is not run.
                    if (auto self = weak.lock(); self && self->isRefreshing()) self->runBlock();
                  });
  } else if (state() == RefreshState::idle && previous == RefreshState::refreshing) {
    lastUpdated_ = os::Date::now();
    static const os::DateFormatter hhmm("HH:mm");
    timeLabel_->setText("最后更新：今天 " + hhmm.stringFromDate(*lastUpdated_));
    EdgeInsets insets = s->contentInset();
    insets.top = originalInset_.top;
    animateInsets(insets, 0.4);
    // Scrolls back only if the header still shows. With an original top of 64, an offset of -118
    // moves to -64, while a user already at 300 stays there.
    if (s->contentOffset().y < -originalInset_.top) {
      View::animate(0.4, [&] { s->setContentOffset({s->contentOffset().x, -originalInset_.top}); });
    }
    pullingPercent_ = 0;
    if (autoAlpha_) setAlpha(0);
  }
}

// ---- Footer -------------------------------------------------------------------------------------

RefreshFooter::RefreshFooter() : RefreshComponent(kHeight) {
  titles_[stateIndex(RefreshState::idle)] = "点击或上拉加载更多";
  titles_[stateIndex(RefreshState::pulling)] = "点击或上拉加载更多";
  titles_[stateIndex(RefreshState::refreshing)] = "正在加载更多的数据...";
  titles_[stateIndex(RefreshState::noMoreData)] = "已经全部加载完毕";
}

std::shared_ptr<RefreshFooter> RefreshFooter::create(Block block) {
  auto f = std::make_shared<RefreshFooter>();
  f->setRefreshingBlock(std::move(block));
  return f;
}

void RefreshFooter::attach(const std::shared_ptr<ScrollView>& scrollView) {
  setFrame(Rect(0, scrollView->contentSize().height, scrollView->bounds().width(), kHeight));
  RefreshComponent::attach(scrollView);
  // Room for the footer after the last row.
  EdgeInsets insets = scrollView->contentInset();
  // The base attach has saved the inset without the footer, so 10 becomes 54 while
  // originalInset_.bottom remains 10.
  insets.bottom = originalInset_.bottom + kHeight;
  scrollView->setContentInset(insets);
  // Attaching again keeps the recognizer from the first time, so a tap isn't handled twice.
  if (gestureRecognizers().empty()) {
    auto tap = std::make_shared<TapGestureRecognizer>();
    std::weak_ptr<RefreshFooter> weak = shared_from_this_as<RefreshFooter>();
    tap->addTarget([weak](GestureRecognizer&) {
      if (auto self = weak.lock(); self && self->state() == RefreshState::idle) self->beginRefreshing();
    });
    addGestureRecognizer(tap);
  }
}

void RefreshFooter::layoutSubviews() {
  RefreshComponent::layoutSubviews();
  stateLabel_->setFrame(bounds());
}

void RefreshFooter::scrollViewContentSizeDidChange() {
  auto s = scrollView_.lock();
  if (!s) return;
  Rect f = frame();
  setFrame(Rect(0, s->contentSize().height, f.width(), kHeight));
  // A new content size may mean the first rows came or the last ones went, which changes whether a
  // title is shown.
  stateLabel_->setText(shownTitle());
}

// A list with no rows has nothing more to load and nothing loaded: the footer says nothing there (the
// page's own words for an empty list stand alone, not under "已经全部加载完毕").
std::string RefreshFooter::shownTitle() const {
  auto s = scrollView_.lock();
  if (!s) return RefreshComponent::shownTitle();
  bool empty = s->contentSize().height <= 0;
  if (auto table = std::dynamic_pointer_cast<TableView>(s)) {
    empty = true;
    // Stops at the first section with a row: counts of 0, 0 and 5 end the loop at the third with
    // empty false. A table with no sections stays empty.
    for (long section = 0, n = table->numberOfSections(); empty && section < n; ++section) {
      empty = table->numberOfRowsInSection(section) == 0;
    }
  }
  return empty ? std::string() : RefreshComponent::shownTitle();
}

void RefreshFooter::scrollViewContentOffsetDidChange() {
  auto s = scrollView_.lock();
  if (!s || state() != RefreshState::idle || isHidden() || !s->isDragging()) return;
  double visible = s->bounds().height();
  double content = s->contentSize().height;
  // Only a list that fills its view loads more by dragging; the footer must be fully in view.
  if (content + originalInset_.top + originalInset_.bottom <= visible) return;
  // With content 1000, no bottom inset and a view 600 high, this triggers at y = 444, where the
  // view's lower edge is at 1044, the footer's end. Unlike the header, it doesn't wait for the
  // finger to lift.
  if (s->contentOffset().y >= content + originalInset_.bottom + kHeight - visible) beginRefreshing();
}

void RefreshFooter::beginRefreshing() {
  // Also refuses noMoreData, so resetNoMoreData must come first.
  if (state() != RefreshState::idle) return;
  setState(RefreshState::refreshing);
}

void RefreshFooter::endRefreshing() {
  // Leaves noMoreData as it is, so a later endRefreshing doesn't undo it.
  if (isRefreshing()) setState(RefreshState::idle);
}

void RefreshFooter::endRefreshingWithNoMoreData() { setState(RefreshState::noMoreData); }

void RefreshFooter::resetNoMoreData() {
  if (state() == RefreshState::noMoreData) setState(RefreshState::idle);
}

void RefreshFooter::stateDidChange(RefreshState) {
  // Runs inside setState with the new state already stored, so the block may end refreshing before
  // it returns.
  if (state() == RefreshState::refreshing) runBlock();
}

// ---- Attaching ----------------------------------------------------------------------------------

void setRefreshHeader(const std::shared_ptr<ScrollView>& scrollView, std::shared_ptr<RefreshHeader> header) {
  install(scrollView, std::move(header));
}

std::shared_ptr<RefreshHeader> refreshHeader(const ScrollView& scrollView) { return lookup<RefreshHeader>(scrollView); }

void setRefreshFooter(const std::shared_ptr<ScrollView>& scrollView, std::shared_ptr<RefreshFooter> footer) {
  install(scrollView, std::move(footer));
}

std::shared_ptr<RefreshFooter> refreshFooter(const ScrollView& scrollView) { return lookup<RefreshFooter>(scrollView); }

}  // namespace os::ui
