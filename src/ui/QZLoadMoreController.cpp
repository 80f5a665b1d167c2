/*
 * Asks the delegate for the next page when scrolling comes near the chosen end, one request at a
 * time. isLoading is set before the delegate is called and blocks further requests until
 * loadMoreControllerDidEndLoading clears it, so the owner must report failed requests too.
 * setNextCursor then stores the next cursors or ends the paging.
 */
#include "ui/QZLoadMoreController.h"

#include <algorithm>

#include "os/foundation/RunLoop.h"

std::uint64_t QZLoadMoreController::pageSize() {
  if (pageSize_ == 0) pageSize_ = 10;
  return pageSize_;
}

double QZLoadMoreController::preloadHeight() {
  if (preloadHeight_ == 0) preloadHeight_ = 300;
  return preloadHeight_;
}

void QZLoadMoreController::runWhenScrollViewDidScroll(const os::ui::ScrollView& scrollView) {
  runWhenScrollViewDidScroll(scrollView.frame(), scrollView.contentSize(), scrollView.contentOffset(),
                             scrollView.contentInset());
}

void QZLoadMoreController::runWhenScrollViewDidScroll(const os::ui::Rect& frame, os::ui::Size contentSize,
                                                      os::ui::Point contentOffset,
                                                      const os::ui::EdgeInsets& contentInset) {
  if (isLoading || noMore) return;
  // Content that does not fill the view never asks for a page.
  if (contentSize.height < frame.height() - contentInset.top) return;
  bool load = false;
  if (direct == QZLoadMoreDirectionBottom) {
    // Content 2000 high in a 600-point frame without insets can scroll to 1400; less the 300
    // preload points, loading starts beyond 1100. When nothing can scroll, max gives 0 and the
    // threshold is -300, so offset 0 already loads.
    double threshold = std::max(contentInset.bottom + contentSize.height - frame.height(), 0.0) - preloadHeight();
    load = contentOffset.y > threshold;
  } else if (direct == QZLoadMoreDirectionTop) {
    load = contentOffset.y < preloadHeight();
  }
  if (!load) return;
  // Set first, so a delegate that causes another scroll callback does not get a second request.
  isLoading = true;
  if (auto d = delegate()) d->loadMoreControllerWillBeginLoading(*this);
}

void QZLoadMoreController::loadMoreControllerDidEndLoading() {
  // Scroll callbacks during the delay are still ignored; the weak pointer lets the controller go
  // away meanwhile.
  std::weak_ptr<QZLoadMoreController> weak = weak_from_this_as<QZLoadMoreController>();
  os::RunLoop::main().after(0.01, [weak] {
    if (auto self = weak.lock()) self->isLoading = false;
  });
}

void QZLoadMoreController::neverLoadMore() { noMore = true; }

void QZLoadMoreController::setNextCursor(std::int64_t cursor, bool hasMore) {
  if (!hasMore) return neverLoadMore();
  nextCursor = cursor;
  noMore = false;
}

void QZLoadMoreController::setNextCursor(std::int64_t cursor, std::int64_t cursorCustom, bool hasMore) {
  if (!hasMore) return neverLoadMore();
  nextCursor = cursor;
  nextCursorCustom = cursorCustom;
  noMore = false;
}

void QZLoadMoreController::reset() { setNextCursor(0, true); }
