/*
 * Gives a scroll view one footer, found again through a table keyed by the scroll view's address.
 * Adding creates and registers the footer, then shows it; the other functions look it up first and
 * do nothing, or answer false, when there is none. Showing pairs observation with a larger bottom
 * inset, and hiding undoes both.
 */
#include "ui/QZInfiniteScrolling.h"

#include <map>

namespace {

// The footer of each scroll view, not retained (the scroll view keeps it as a subview).
std::map<const os::ui::ScrollView*, std::weak_ptr<QZInfiniteScrollingView>>& footers() {
  static std::map<const os::ui::ScrollView*, std::weak_ptr<QZInfiniteScrollingView>> table;
  return table;
}

}  // namespace

std::shared_ptr<QZInfiniteScrollingView> infiniteScrollingView(const os::ui::ScrollView& scrollView) {
  auto& table = footers();
  auto it = table.find(&scrollView);
  if (it == table.end()) return nullptr;
  auto footer = it->second.lock();
  // A new scroll view can get the address of one that is gone, so the footer must still name this
  // one; a stale entry is erased here.
  if (!footer || footer->scrollView().get() != &scrollView) {
    table.erase(it);
    return nullptr;
  }
  return footer;
}

void addQZInfiniteScrollingWithActionHandler(const std::shared_ptr<os::ui::ScrollView>& scrollView,
                                             std::function<void()> handler) {
  // A second call keeps the first footer and its handler.
  if (!scrollView || infiniteScrollingView(*scrollView)) return;
  auto footer = QZInfiniteScrollingView::create(
      os::ui::Rect(0, scrollView->contentSize().height, scrollView->bounds().width(), QZInfiniteScrollingView::kHeight));
  footer->infiniteScrollingHandler = std::move(handler);
  footer->setScrollView(scrollView);
  scrollView->addSubview(footer);
  footer->originalBottomInset = scrollView->contentInset().bottom;
  // Both the inset and the table entry must be in place before showing, which reads them: an inset
  // of 20 becomes 20 + kHeight, and hiding restores 20.
  footers()[scrollView.get()] = footer;
  setShowsInfiniteScrolling(*scrollView, true);
}

void triggerInfiniteScrolling(const os::ui::ScrollView& scrollView) {
  auto footer = infiniteScrollingView(scrollView);
  if (!footer) return;
  footer->setState(QZInfiniteScrollingStateTriggered);
  footer->startAnimating();
}

bool showsInfiniteScrolling(const os::ui::ScrollView& scrollView) {
  auto footer = infiniteScrollingView(scrollView);
  return footer && !footer->isHidden();
}

void setShowsInfiniteScrolling(const os::ui::ScrollView& scrollView, bool shows) {
  auto footer = infiniteScrollingView(scrollView);
  if (!footer) return;
  footer->setHidden(!shows);
  if (shows) {
    if (!footer->isObserving()) {
      footer->startObserving();
      footer->setScrollViewBottomInset(footer->originalBottomInset + QZInfiniteScrollingView::kHeight);
      footer->setNeedsLayout();
      footer->followContentEnd();
    }
  } else if (footer->isObserving()) {
    footer->stopObserving();
    if (scrollView.contentInset().bottom != footer->originalBottomInset)
      footer->setScrollViewBottomInset(footer->originalBottomInset);
  }
}
