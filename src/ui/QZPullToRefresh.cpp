/*
 * Attaches a refresh header to a scroll view and finds it again through a table keyed by the
 * scroll view's address. The other functions look the header up first and do nothing, or answer
 * false, when there is none. Showing the header starts its observation of the scroll view; hiding
 * it stops that and restores the inset.
 */
#include "ui/QZPullToRefresh.h"

#include <map>

namespace {

// The header of each scroll view, not retained: the scroll view keeps it as a subview. An entry is
// only believed while the header still names that scroll view.
std::map<const os::ui::ScrollView*, std::weak_ptr<QZPullToRefreshView>>& headers() {
  static std::map<const os::ui::ScrollView*, std::weak_ptr<QZPullToRefreshView>> table;
  return table;
}

}  // namespace

std::shared_ptr<QZPullToRefreshView> pullToRefreshView(const os::ui::ScrollView& scrollView) {
  auto& table = headers();
  auto it = table.find(&scrollView);
  if (it == table.end()) return nullptr;
  auto header = it->second.lock();
  // An address can be reused after a scroll view is freed, so the header must still name this very
  // object; stale entries are dropped on lookup.
  if (!header || header->scrollView().get() != &scrollView) {
    table.erase(it);
    return nullptr;
  }
  return header;
}

void addQZPullToRefreshWithActionHandler(const std::shared_ptr<os::ui::ScrollView>& scrollView,
                                         std::function<void()> handler) {
  if (!scrollView || pullToRefreshView(*scrollView)) return;
  double height = QZPullToRefreshView::kHeight;
  auto header = QZPullToRefreshView::create(os::ui::Rect(0, -height, scrollView->bounds().width(), height));
  header->pullToRefreshActionHandler = std::move(handler);
  header->setTextColor(os::ui::Color{150.0 / 255, 150.0 / 255, 150.0 / 255, 1});
  header->setScrollView(scrollView);
  scrollView->setClipsToBounds(true);
  scrollView->addSubview(header);
  header->originalTopInset = scrollView->contentInset().top;
  // Must come before setShowsPullToRefresh, which finds the header through this table. The scroll
  // view must be set by then too, or startObserving would return early.
  headers()[scrollView.get()] = header;
  setShowsPullToRefresh(*scrollView, true);
}

void triggerPullToRefresh(const os::ui::ScrollView& scrollView) {
  auto header = pullToRefreshView(scrollView);
  if (!header) return;
  // setState calls the handler only on the step from triggered to loading, so this state has to
  // come first.
  header->setState(QZPullToRefreshStateTriggered);
  header->startAnimating();
}

bool showsPullToRefresh(const os::ui::ScrollView& scrollView) {
  auto header = pullToRefreshView(scrollView);
  return header && !header->isHidden();
}

void setShowsPullToRefresh(const os::ui::ScrollView& scrollView, bool shows) {
  auto header = pullToRefreshView(scrollView);
  if (!header) return;
  header->setHidden(!shows);
  if (shows) {
    header->startObserving();
  } else if (header->isObserving()) {
    // Skipped for a header that is already hidden, so hiding twice does not animate the inset
    // again.
    header->stopObserving();
    header->resetScrollViewContentInset();
  }
}
