#pragma once
// The module's pull-to-refresh header: a 70-point strip above a scroll view's content with a state
// title ("下拉刷新", "松手刷新", "正在刷新") and the loading animation. It follows its scroll view
// through the scroll view's observers and runs its handler when the courier releases a pull of more
// than 30 points beyond the full header; it holds the list open while loading until the owner calls
// stopAnimating. Attach it with addQZPullToRefreshWithActionHandler (UIScrollView+QZPullToRefresh.h).
// Main thread only: the handler runs on the main thread, in the scroll report or call that starts
// loading.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Clock.h"
#include "os/foundation/DateFormatter.h"
#include "os/ui/Label.h"
#include "os/ui/ScrollView.h"

class QZAnimationView;

using QZPullToRefreshState = unsigned long;
constexpr QZPullToRefreshState QZPullToRefreshStateStopped = 0;
constexpr QZPullToRefreshState QZPullToRefreshStateTriggered = 1;
constexpr QZPullToRefreshState QZPullToRefreshStateLoading = 2;
// Stands for all three states in the per-state setters only.
constexpr QZPullToRefreshState QZPullToRefreshStateAll = 10;

class QZPullToRefreshView : public os::ui::View {
 public:
  static constexpr double kHeight = 70;

  explicit QZPullToRefreshView(const os::ui::Rect& frame);
  ~QZPullToRefreshView() override;
  static std::shared_ptr<QZPullToRefreshView> create(const os::ui::Rect& frame);

  std::function<void()> pullToRefreshActionHandler;

  QZPullToRefreshState state() const { return state_; }
  void setState(QZPullToRefreshState state);
  std::shared_ptr<os::ui::ScrollView> scrollView() const { return scrollView_.lock(); }
  void setScrollView(const std::shared_ptr<os::ui::ScrollView>& s) { scrollView_ = s; }

  const std::vector<std::string>& titles() const { return titles_; }
  const std::vector<std::string>& subtitles() const { return subtitles_; }
  // A custom view per state; nullptr where none is set.
  const std::vector<os::ui::ViewRef>& viewForState() const { return viewForState_; }

  std::shared_ptr<os::ui::Label> titleLabel();
  std::shared_ptr<os::ui::Label> subtitleLabel();
  // The subtitle label while the date line is shown, else nullptr.
  std::shared_ptr<os::ui::Label> dateLabel();
  std::shared_ptr<QZAnimationView> animationView() const { return animationView_; }

  os::ui::Color textColor() const { return textColor_; }
  void setTextColor(const os::ui::Color& c);

  double originalTopInset = 0;
  bool wasTriggeredByUser = false;
  bool isDynamicSetClipsToBounds = true;
  bool showsDateLabel = false;
  bool isObserving() const { return observing_; }

  void startAnimating();
  void stopAnimating();
  void triggerRefresh();

  // nullopt / nullptr is stored as "none"; QZPullToRefreshStateAll sets states 0 to 2.
  void setTitle(std::optional<std::string> title, QZPullToRefreshState state);
  void setSubtitle(std::optional<std::string> subtitle, QZPullToRefreshState state);
  void setCustomView(os::ui::ViewRef view, QZPullToRefreshState state);

  // The date line: "Last Updated: %@" with the date, or "Never" (localised); the date is not kept.
  void setLastUpdatedDate(std::optional<os::Date> date);
  const os::DateFormatter& dateFormatter();
  void setDateFormatter(const os::DateFormatter& formatter);

  // The scroll view moved to `offset` (from its observer).
  void scrollViewDidScroll(os::ui::Point offset);
  void layoutSubviews() override;
  void willMoveToSuperview(os::ui::View* newSuperview) override;

  // Observation of the scroll view's "contentOffset" and "frame"; never added twice.
  void startObserving();
  void stopObserving();
  // Animates the top inset back to originalTopInset (0.3 s).
  void resetScrollViewContentInset();

 private:
  QZPullToRefreshState state_ = QZPullToRefreshStateStopped;
  std::weak_ptr<os::ui::ScrollView> scrollView_;
  std::vector<std::string> titles_, subtitles_;
  std::vector<os::ui::ViewRef> viewForState_;
  std::shared_ptr<os::ui::Label> titleLabel_, subtitleLabel_;
  std::shared_ptr<QZAnimationView> animationView_;
  os::ui::Color textColor_;
  std::optional<os::DateFormatter> dateFormatter_;
  bool observing_ = false;
  os::ui::ScrollView* observed_ = nullptr;  // the scroll view the observers were added to

  void setScrollViewContentInsetForLoading();
  void setScrollViewContentInset(const os::ui::EdgeInsets& insets);
  void writeDateLine(std::optional<os::Date> date);
};
