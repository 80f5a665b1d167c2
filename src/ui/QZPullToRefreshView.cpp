/*
 * Runs a refresh header through its stopped, triggered and loading states and draws the texts or
 * custom view of the current one. Once startObserving is called, offset changes reach
 * scrollViewDidScroll, which chooses the next state from the pull distance and whether the finger
 * is down. setState applies the effects: the scroll view's top inset, the action handler and the
 * animation. Scrolling does not end loading; the owner does that with stopAnimating. The scroll
 * view is held weakly, so the methods that need it return early once it has gone.
 */
#include "ui/QZPullToRefreshView.h"

#include <algorithm>
#include <cmath>

#include "os/foundation/Bundle.h"
#include "os/foundation/Format.h"
#include "os/ui/Screen.h"
#include "ui/QZAnimationView.h"
#include "ui/QZPullToRefresh.h"
#include "ui/QZXStringSizeCategory.h"

namespace {

// A pull must go this far beyond the full header before a release starts loading.
constexpr double kTriggerDistance = 30;

// Both arguments are captured by reference, so this relies on View::animate running the block
// before it returns.
void animateInset(const std::shared_ptr<os::ui::ScrollView>& scrollView, const os::ui::EdgeInsets& insets) {
  using namespace os::ui;
  View::animate(0.3, 0, AnimationOption::allowUserInteraction | AnimationOption::beginFromCurrentState,
                [&] { scrollView->setContentInset(insets); });
}

}  // namespace

QZPullToRefreshView::QZPullToRefreshView(const os::ui::Rect& frame)
    : os::ui::View(frame),
      titles_{"下拉刷新", "松手刷新", "正在刷新"},
      subtitles_(4),
      viewForState_(4),
      textColor_(os::ui::Color::rgb(0x9CABBA)) {
  setAutoresizingMask(os::ui::Autoresizing::flexibleWidth);
}

std::shared_ptr<QZPullToRefreshView> QZPullToRefreshView::create(const os::ui::Rect& frame) {
  auto v = std::make_shared<QZPullToRefreshView>(frame);
  auto screenWidth = os::ui::Screen::main().bounds.width();
  v->animationView_ = QZAnimationView::create(os::ui::Rect(0, 0, 30, 20), 0);
  v->animationView_->setBackgroundColor(os::ui::Color::clear());
  // Placed once, from the screen's width and not the header's: 375 gives a centre x of 152.5.
  // layoutSubviews does not move it.
  v->animationView_->setCenter({screenWidth / 2 - 35, frame.height() / 2});
  v->addSubview(v->animationView_);
  return v;
}

QZPullToRefreshView::~QZPullToRefreshView() {
  // Released while its scroll view still shows it: the observations go with it.
  if (observing_ && observed_) {
    // The observer is removed only from the scroll view it was added to; observed_ is a plain
    // pointer, used for comparing and not followed.
    if (auto s = scrollView_.lock(); s && s.get() == observed_) s->removeObserver(this);
  }
}

// Created and added on first use, so calling this getter changes the view tree. The first text
// lasts until layoutSubviews writes the one for the current state.
std::shared_ptr<os::ui::Label> QZPullToRefreshView::titleLabel() {
  if (!titleLabel_) {
    titleLabel_ = std::make_shared<os::ui::Label>(os::ui::Rect(0, 0, 210, 20));
    titleLabel_->setText(os::Bundle::mainBundle().localizedString("Pull down to refresh..."));
    titleLabel_->setFont(os::ui::Font::boldSystemFont(12));
    titleLabel_->setBackgroundColor(os::ui::Color::clear());
    titleLabel_->setTextColor(textColor_);
    titleLabel_->setTextAlignment(os::ui::TextAlignment::center);
    titleLabel_->setCenter({frame().width() / 2, titleLabel_->center().y});
    addSubview(titleLabel_);
  }
  return titleLabel_;
}

std::shared_ptr<os::ui::Label> QZPullToRefreshView::subtitleLabel() {
  if (!subtitleLabel_) {
    subtitleLabel_ = std::make_shared<os::ui::Label>(os::ui::Rect(0, 0, 210, 20));
    subtitleLabel_->setFont(os::ui::Font::systemFont(12));
    subtitleLabel_->setBackgroundColor(os::ui::Color::clear());
    subtitleLabel_->setTextColor(textColor_);
    subtitleLabel_->setTextAlignment(os::ui::TextAlignment::center);
    subtitleLabel_->setCenter({frame().width() / 2, subtitleLabel_->center().y});
    addSubview(subtitleLabel_);
  }
  return subtitleLabel_;
}

// The date shares the subtitle's label, so this is null until showsDateLabel is set, as
// setLastUpdatedDate does.
std::shared_ptr<os::ui::Label> QZPullToRefreshView::dateLabel() { return showsDateLabel ? subtitleLabel() : nullptr; }

void QZPullToRefreshView::setTextColor(const os::ui::Color& c) {
  textColor_ = c;
  titleLabel()->setTextColor(c);
  subtitleLabel()->setTextColor(c);
}

// ---- Observation ----------------------------------------------------------------------------------

void QZPullToRefreshView::startObserving() {
  auto s = scrollView_.lock();
  // A second call adds no second observer, and a header without a scroll view stays unobserved.
  if (observing_ || !s) return;
  // The scroll view keeps the closure and also the header as its subview, so the closure must not
  // own the header.
  std::weak_ptr<QZPullToRefreshView> weak = std::static_pointer_cast<QZPullToRefreshView>(shared_from_this());
  s->addObserver(this, [weak](os::ui::ScrollView& scroll, const std::string& key) {
    auto self = weak.lock();
    if (!self) return;
    if (key == "contentOffset") {
      self->scrollViewDidScroll(scroll.contentOffset());
    } else if (key == "frame") {
      self->setNeedsLayout();
      self->layoutIfNeeded();
    }
  });
  observing_ = true;
  observed_ = s.get();
}

void QZPullToRefreshView::stopObserving() {
  if (!observing_) return;
  if (auto s = scrollView_.lock(); s && s.get() == observed_) s->removeObserver(this);
  observing_ = false;
  observed_ = nullptr;
}

void QZPullToRefreshView::willMoveToSuperview(os::ui::View* newSuperview) {
  os::ui::View::willMoveToSuperview(newSuperview);
  // Leaving its scroll view (while it still shows the header) ends the observation.
  if (!newSuperview && superview() && observing_) {
    // A header that was hidden through setShowsPullToRefresh has stopped observing already.
    if (auto s = scrollView_.lock(); s && showsPullToRefresh(*s)) stopObserving();
  }
}

// ---- Scrolling ------------------------------------------------------------------------------------

void QZPullToRefreshView::scrollViewDidScroll(os::ui::Point offset) {
  auto s = scrollView_.lock();
  if (!s) return;
  // Keeps the header alive to the end of the call: a state change may run the handler, and that
  // may remove the header.
  auto self = shared_from_this();
  if (isDynamicSetClipsToBounds) {
    bool clip = offset.y <= 0;
    if (s->clipsToBounds() != clip) s->setClipsToBounds(clip);
  }
  titleLabel()->setHidden(offset.y > 0);
  if (state_ == QZPullToRefreshStateLoading) {
    os::ui::EdgeInsets insets = s->contentInset();
    // While loading, the inset follows the offset between 0 and the full header. With a header 60
    // high and an original inset of 0, an offset of -100 gives 60, -20 gives 20 and 50 gives 0.
    insets.top = std::min(std::max(-offset.y, 0.0), originalTopInset + frame().height());
    s->setContentInset(insets);
    return;
  }
  // With the header at y -60 and an original inset of 0 the threshold is -90. Dragging to -95
  // triggers, letting go then loads, and dragging back to -80 first returns to stopped.
  double threshold = frame().origin.y - originalTopInset - kTriggerDistance;
  // The release is tested first: a let-go header already springing back past the threshold must
  // still load, not fall into the last branch and stop.
  if (!s->isDragging() && state_ == QZPullToRefreshStateTriggered) {
    setState(QZPullToRefreshStateLoading);
  } else if (offset.y < threshold && s->isDragging() && state_ == QZPullToRefreshStateStopped) {
    setState(QZPullToRefreshStateTriggered);
  } else if (offset.y >= threshold && state_ != QZPullToRefreshStateStopped) {
    setState(QZPullToRefreshStateStopped);
  }
}

void QZPullToRefreshView::setScrollViewContentInset(const os::ui::EdgeInsets& insets) {
  if (auto s = scrollView_.lock()) animateInset(s, insets);
}

void QZPullToRefreshView::resetScrollViewContentInset() {
  auto s = scrollView_.lock();
  if (!s) return;
  os::ui::EdgeInsets insets = s->contentInset();
  // Only the top is put back; the other edges keep whatever they are now.
  insets.top = originalTopInset;
  setScrollViewContentInset(insets);
}

void QZPullToRefreshView::setScrollViewContentInsetForLoading() {
  auto s = scrollView_.lock();
  if (!s) return;
  double offset = std::max(-s->contentOffset().y, 0.0);
  os::ui::EdgeInsets insets = s->contentInset();
  // Starts from the present pull so the content does not jump: at an offset of -95 a header 60
  // high over an original inset of 0 gets 60, at -40 it gets 40.
  insets.top = std::min(offset, originalTopInset + frame().height());
  setScrollViewContentInset(insets);
}

void QZPullToRefreshView::setState(QZPullToRefreshState state) {
  if (state_ == state) return;
  auto self = shared_from_this();
  QZPullToRefreshState previous = state_;
  // Stored before the effects below, because inset changes and the handler can lead back into
  // methods that read the state.
  state_ = state;
  setNeedsLayout();
  if (state == QZPullToRefreshStateLoading) {
    setScrollViewContentInsetForLoading();
    // Loading entered straight from stopped, as by a direct startAnimating, shows the animation
    // without calling the handler.
    if (previous == QZPullToRefreshStateTriggered && pullToRefreshActionHandler) {
      auto handler = pullToRefreshActionHandler;  // the handler may replace itself
      handler();
    }
    animationView_->startChangingAnimation();
  } else if (state == QZPullToRefreshStateStopped) {
    resetScrollViewContentInset();
    animationView_->stopChangingAnimation();
  }
}

void QZPullToRefreshView::startAnimating() {
  auto s = scrollView_.lock();
  if (!s) return;
  auto self = shared_from_this();
  // An offset within about 0.00000012 of zero counts as resting at the top. The header is then out
  // of sight, so the list is scrolled to reveal it, and the flag tells stopAnimating to scroll
  // back.
  if (std::fabs(s->contentOffset().y) < std::ldexp(1.0, -23)) {
    s->setContentOffset({s->contentOffset().x, -frame().height()}, true);
    wasTriggeredByUser = false;
  } else {
    wasTriggeredByUser = true;
  }
  // Comes after the flag is set, since the handler run from here may call stopAnimating, which
  // reads it.
  setState(QZPullToRefreshStateLoading);
}

void QZPullToRefreshView::stopAnimating() {
  auto self = shared_from_this();
  setState(QZPullToRefreshStateStopped);
  auto s = scrollView_.lock();
  if (!s || wasTriggeredByUser) return;
  // Scrolls back only if the list is still at or above its resting place. With an original inset
  // of 0, an offset of -60 returns to 0, while a reader already at 200 is left there.
  if (s->contentOffset().y <= -originalTopInset) s->setContentOffset({s->contentOffset().x, -originalTopInset}, true);
}

void QZPullToRefreshView::triggerRefresh() {
  if (auto s = scrollView_.lock()) triggerPullToRefresh(*s);
}

// ---- Texts and custom views -----------------------------------------------------------------------

void QZPullToRefreshView::setTitle(std::optional<std::string> title, QZPullToRefreshState state) {
  // No title means an empty text, not a return to the default one. A state beyond the list is
  // ignored.
  std::string t = title.value_or("");
  if (state == QZPullToRefreshStateAll) {
    for (int i = 0; i < 3; ++i) titles_[i] = t;
  } else if (state < titles_.size()) {
    titles_[state] = t;
  }
  setNeedsLayout();
}

void QZPullToRefreshView::setSubtitle(std::optional<std::string> subtitle, QZPullToRefreshState state) {
  std::string t = subtitle.value_or("");
  if (state == QZPullToRefreshStateAll) {
    for (int i = 0; i < 3; ++i) subtitles_[i] = t;
  } else if (state < subtitles_.size()) {
    subtitles_[state] = t;
  }
  setNeedsLayout();
}

void QZPullToRefreshView::setCustomView(os::ui::ViewRef view, QZPullToRefreshState state) {
  if (state == QZPullToRefreshStateAll) {
    // The same view may fill several slots; layoutSubviews leaves it in place when the next state
    // uses it too. A null view brings the texts back.
    for (int i = 0; i < 3; ++i) viewForState_[i] = view;
  } else if (state < viewForState_.size()) {
    viewForState_[state] = view;
  }
  setNeedsLayout();
}

const os::DateFormatter& QZPullToRefreshView::dateFormatter() {
  // Short date and short time in the current locale.
  if (!dateFormatter_) dateFormatter_.emplace("yy/M/d HH:mm");
  return *dateFormatter_;
}

void QZPullToRefreshView::writeDateLine(std::optional<os::Date> date) {
  auto& bundle = os::Bundle::mainBundle();
  std::string text = date ? os::format(bundle.localizedString("Last Updated: %@"), dateFormatter().stringFromDate(*date))
                          : bundle.localizedString("Never");
  subtitleLabel()->setText(text);
}

void QZPullToRefreshView::setLastUpdatedDate(std::optional<os::Date> date) {
  showsDateLabel = true;
  writeDateLine(date);
}

// The line reads as "Never" after this, until setLastUpdatedDate is called again.
void QZPullToRefreshView::setDateFormatter(const os::DateFormatter& formatter) {
  dateFormatter_ = formatter;
  writeDateLine(std::nullopt);  // the date itself is not kept
}

// ---- Layout ---------------------------------------------------------------------------------------

void QZPullToRefreshView::layoutSubviews() {
  os::ui::View::layoutSubviews();
  double W = frame().width(), H = frame().height();
  auto title = titleLabel();
  auto subtitle = subtitleLabel();
  os::ui::ViewRef custom = state_ < viewForState_.size() ? viewForState_[state_] : nullptr;
  // Only the current state's custom view stays in the header (moved only when it changes, so a
  // layout pass does not ask for another).
  for (auto& v : viewForState_)
    if (v && v != custom && v->superview().get() == this) v->removeFromSuperview();
  title->setHidden(custom != nullptr);
  subtitle->setHidden(custom != nullptr);
  if (custom) {
    if (custom->superview().get() != this) addSubview(custom);
    os::ui::Rect r = custom->bounds();
    // Centred at its own size on whole coordinates: a view 100 wide in a header of 375 gets x 138,
    // rounded from 137.5.
    custom->setFrame(os::ui::Rect(std::round((W - r.width()) / 2), std::round((H - r.height()) / 2), r.width(),
                                  r.height()));
    return;
  }
  title->setText(state_ < titles_.size() ? titles_[state_] : "");
  std::string sub = state_ < subtitles_.size() ? subtitles_[state_] : "";
  subtitle->setText(sub);  // an empty subtitle is not shown (this also clears a date line)
  double maxWidth = W - 10;
  auto measure = [&](const std::shared_ptr<os::ui::Label>& label) {
    std::string text = label->text();
    // An empty text measures zero, and a subtitle of zero height selects the title-only layout
    // below.
    if (text.empty()) return os::ui::Size{0, 0};
    return qz_sizeWithFont(text, label->font(), {maxWidth, label->font().lineHeight()}, label->lineBreakMode());
  };
  os::ui::Size ts = measure(title), ss = measure(subtitle);
  double w = std::max(ts.width, ss.width);
  // Centres the wider text 5 to the right of the middle: a header of 375 and a text of 60 give x
  // 162.5.
  double x = W / 2 - (10 + w) / 2 + 10;
  if (ss.height > 0) {
    // With a header 60 high and both texts 14 high, top is 6, the title starts at 21 and the
    // subtitle runs from 40 to 54.
    double top = H / 2 - (ts.height + ss.height + 20) / 2;
    title->setFrame(os::ui::Rect(x + 5, top + 15, w, ts.height).integral());
    subtitle->setFrame(os::ui::Rect(x, top + ts.height + 20, w, ss.height).integral());
  } else {
    // For the same header with a title alone, top is 23 and the title runs from 38 to 52.
    double top = H / 2 - ts.height / 2;
    title->setFrame(os::ui::Rect(x, top + 15, ts.width, ts.height).integral());
    subtitle->setFrame(os::ui::Rect(x, top + ts.height + 20, ss.width, ss.height).integral());
  }
}
