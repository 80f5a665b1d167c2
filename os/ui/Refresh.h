#pragma once
// The pull-to-refresh package: a header that refreshes when the list is pulled down past it and
// released, and a footer that sits after the last row and loads more when the list is dragged to its
// end (or the footer is tapped). Each runs its refreshing block when triggered or when refreshing is
// begun in code, ends its refreshing state on request, and the footer has a no-more-data state.
//
//   auto header = os::ui::RefreshHeader::create([weak] { if (auto s = weak.lock()) s->refreshData(); });
//   header->setAutomaticallyChangeAlpha(true);       // the header's alpha follows the pull
//   os::ui::setRefreshHeader(table, header);
//   os::ui::setRefreshFooter(table, os::ui::RefreshFooter::create([weak] { ... }));
//   ... os::ui::refreshHeader(*table)->endRefreshing();
//   ... os::ui::refreshFooter(*table)->endRefreshingWithNoMoreData();
//
// The controls follow their scroll view through its observers. Main thread only; blocks run on the
// main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "os/foundation/Clock.h"
#include "os/ui/Label.h"
#include "os/ui/ScrollView.h"

namespace os::ui {

enum class RefreshState { idle, pulling, refreshing, noMoreData };

// What header and footer share: state, block, the scroll view they sit in.
class RefreshComponent : public View {
 public:
  using Block = std::function<void()>;
  ~RefreshComponent() override;

  RefreshState state() const { return state_; }
  bool isRefreshing() const { return state_ == RefreshState::refreshing; }
  void setRefreshingBlock(Block block) { block_ = std::move(block); }
  // Starts refreshing as if triggered by a finger: the block runs.
  virtual void beginRefreshing() = 0;
  virtual void endRefreshing() = 0;
  std::shared_ptr<ScrollView> scrollView() const { return scrollView_.lock(); }
  // The texts shown per state.
  void setTitle(const std::string& title, RefreshState state);
  std::string titleForState(RefreshState state) const;
  std::shared_ptr<Label> stateLabel() const { return stateLabel_; }

  // Internal: attaches to / detaches from a scroll view (done by setRefreshHeader / setRefreshFooter).
  virtual void attach(const std::shared_ptr<ScrollView>& scrollView);
  void detach();

 protected:
  explicit RefreshComponent(double height);
  virtual void scrollViewContentOffsetDidChange() {}
  virtual void scrollViewContentSizeDidChange() {}
  void setState(RefreshState s);
  virtual void stateDidChange(RefreshState previous) { (void)previous; }
  void runBlock();
  // The text the state label shows now: the title of the state.
  virtual std::string shownTitle() const;
  void animateInsets(const EdgeInsets& insets, double duration, std::function<void()> done = {});
  std::weak_ptr<ScrollView> scrollView_;
  EdgeInsets originalInset_;
  std::shared_ptr<Label> stateLabel_;
  std::string titles_[4];

 private:
  RefreshState state_ = RefreshState::idle;
  Block block_;
  ScrollView* observed_ = nullptr;
};

class RefreshHeader : public RefreshComponent {
 public:
  static constexpr double kHeight = 54;
  static std::shared_ptr<RefreshHeader> create(Block block);
  RefreshHeader();

  // The alpha follows how far the header is pulled into view (1 while refreshing).
  bool automaticallyChangeAlpha() const { return autoAlpha_; }
  void setAutomaticallyChangeAlpha(bool a);
  // 0 (hidden) to 1 (fully pulled out) and beyond.
  double pullingPercent() const { return pullingPercent_; }
  std::optional<os::Date> lastUpdatedTime() const { return lastUpdated_; }
  std::shared_ptr<Label> lastUpdatedTimeLabel() const { return timeLabel_; }

  // Scrolls the header into view, opens it and runs the block once it is open.
  void beginRefreshing() override;
  // Closes the header (animated) and remembers the time as the last update.
  void endRefreshing() override;
  void attach(const std::shared_ptr<ScrollView>& scrollView) override;
  void layoutSubviews() override;

 protected:
  void scrollViewContentOffsetDidChange() override;
  void stateDidChange(RefreshState previous) override;

 private:
  bool autoAlpha_ = false;
  double pullingPercent_ = 0;
  std::optional<os::Date> lastUpdated_;
  std::shared_ptr<Label> timeLabel_;
  void setPullingPercent(double p);
};

class RefreshFooter : public RefreshComponent {
 public:
  static constexpr double kHeight = 44;
  static std::shared_ptr<RefreshFooter> create(Block block);
  RefreshFooter();

  void beginRefreshing() override;
  void endRefreshing() override;
  // No more rows: the footer says so and no longer triggers.
  void endRefreshingWithNoMoreData();
  // Back to idle after endRefreshingWithNoMoreData (a refresh from the top starts over).
  void resetNoMoreData();
  void attach(const std::shared_ptr<ScrollView>& scrollView) override;
  void layoutSubviews() override;

 protected:
  void scrollViewContentOffsetDidChange() override;
  void scrollViewContentSizeDidChange() override;
  void stateDidChange(RefreshState previous) override;
  // Nothing while the list has no rows (a table without rows, another scroll view without content).
  std::string shownTitle() const override;
};

// Attaching: one header and one footer per scroll view, kept as its subviews; setting another
// replaces the previous one, nullptr removes it. The lookups do not retain.
void setRefreshHeader(const std::shared_ptr<ScrollView>& scrollView, std::shared_ptr<RefreshHeader> header);
std::shared_ptr<RefreshHeader> refreshHeader(const ScrollView& scrollView);
void setRefreshFooter(const std::shared_ptr<ScrollView>& scrollView, std::shared_ptr<RefreshFooter> footer);
std::shared_ptr<RefreshFooter> refreshFooter(const ScrollView& scrollView);

}  // namespace os::ui
