#pragma once
// Decides from a scroll view's geometry when the next page of a cursor-paged list is asked for, and
// keeps the cursors and whether more pages exist. The owner calls runWhenScrollViewDidScroll from
// its scroll callback and loadMoreControllerDidEndLoading when a page request has finished.
// Main thread only; the end of loading is re-posted to the main queue.
#include <cstdint>
#include <memory>

#include "os/foundation/Object.h"
#include "os/ui/ScrollView.h"

class QZLoadMoreController;

// 0: load when near the end of the content; 1: near its beginning; other values never load.
using QZLoadMoreDirection = std::uint64_t;
constexpr QZLoadMoreDirection QZLoadMoreDirectionBottom = 0;
constexpr QZLoadMoreDirection QZLoadMoreDirectionTop = 1;

class QZLoadMoreDelegate {
 public:
  virtual ~QZLoadMoreDelegate() = default;
  // The next page is to be asked for (with nextCursor and nextCursorCustom).
  virtual void loadMoreControllerWillBeginLoading(QZLoadMoreController& controller) { (void)controller; }
};

class QZLoadMoreController : public os::Object {
 public:
  bool isLoading = false;
  bool noMore = false;
  std::int64_t nextCursor = 0;
  std::int64_t nextCursorCustom = 0;
  QZLoadMoreDirection direct = QZLoadMoreDirectionBottom;

  // 10 while 0 (the getter stores 10).
  std::uint64_t pageSize();
  void setPageSize(std::uint64_t size) { pageSize_ = size; }
  // 300 points while 0 (the getter stores 300).
  double preloadHeight();
  void setPreloadHeight(double height) { preloadHeight_ = height; }

  std::shared_ptr<QZLoadMoreDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<QZLoadMoreDelegate> d) { delegate_ = std::move(d); }

  void runWhenScrollViewDidScroll(const os::ui::ScrollView& scrollView);
  void runWhenScrollViewDidScroll(const os::ui::Rect& frame, os::ui::Size contentSize, os::ui::Point contentOffset,
                                  const os::ui::EdgeInsets& contentInset);
  // 10 ms later, on the main queue, clears isLoading.
  void loadMoreControllerDidEndLoading();
  void neverLoadMore();
  // Without more pages only neverLoadMore (the cursor is kept); otherwise the cursor is stored and
  // noMore cleared.
  void setNextCursor(std::int64_t cursor, bool hasMore);
  void setNextCursor(std::int64_t cursor, std::int64_t cursorCustom, bool hasMore);
  // setNextCursor(0, true); the custom cursor is kept.
  void reset();

 private:
  std::uint64_t pageSize_ = 0;
  double preloadHeight_ = 0;
  std::weak_ptr<QZLoadMoreDelegate> delegate_;
};
