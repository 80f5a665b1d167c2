#pragma once
// The capability object a view model owns: bound weakly to one page (and weakly to the scroll views
// it refreshes), so it never keeps a page alive; every call on a page that has gone, or on a page
// outside a navigation controller for the navigation calls, does nothing. Main thread only.
#include <functional>
#include <memory>

#include "os/foundation/Object.h"
#include "ui/QZViewControllerCommonCapability.h"

class QZViewControllerCommonCapabilityConcrete : public os::Object, public QZViewControllerCommonCapability {
 public:
  static std::shared_ptr<QZViewControllerCommonCapabilityConcrete> create();

  void pushViewController(const os::ui::ViewControllerRef& controller) override;
  void pushViewController(const os::ui::ViewControllerRef& controller, bool animated) override;
  void popViewControllerAnimated(bool animated) override;
  void popToViewController(const os::ui::ViewControllerRef& controller, bool animated) override;
  std::optional<std::vector<os::ui::ViewControllerRef>> viewControllers() override;
  // Adds the view to the page's view, pinned to its four edges.
  void addViewToControllerRootView(const os::ui::ViewRef& view) override;
  void bindWithViewController(const os::ui::ViewControllerRef& controller) override;
  // Adds the module's pull-to-refresh header; a pull runs the begin callback when one is set.
  void setPullToRefreshScrollView(const std::shared_ptr<os::ui::ScrollView>& scrollView) override;
  void setPullToRefreshBeginCallback(std::function<void()> callback) override;
  // Adds the module's load-more footer; reaching it runs the begin callback when one is set.
  void setInfiniteToRefreshScrollView(const std::shared_ptr<os::ui::ScrollView>& scrollView) override;
  void setInfiniteToRefreshBeginCallback(std::function<void()> callback) override;
  void endPullToRefresh() override;
  void endInfiniteToRefresh() override;
  // The progress HUD on the page's view, not animated.
  void showLoadingIndicator() override;
  void hideLoadingIndicator() override;
  // A hint in the page's window for the record's whole seconds, at its y (truncated) when it has one.
  void showToast(const QZToastData& toast) override;
  // A plain light-grey cover over the whole page (once; a second call while it shows does nothing).
  void showNoContentCover() override;
  void hideNoContentCover() override;

  std::shared_ptr<os::ui::ViewController> viewController() const { return viewController_.lock(); }
  std::shared_ptr<os::ui::ScrollView> pullToRefreshScrollView() const { return pullScrollView_.lock(); }
  std::shared_ptr<os::ui::ScrollView> infiniteToRefreshScrollView() const { return infiniteScrollView_.lock(); }
  os::ui::ViewRef noContentView() const { return noContentView_; }
  // Kept for a page that wants it; no operation here uses it.
  os::ui::ViewRef reloadingView() const { return reloadingView_; }
  void setReloadingView(os::ui::ViewRef view) { reloadingView_ = std::move(view); }
  const std::function<void()>& pullToRefreshCallback() const { return pullToRefreshCallback_; }
  const std::function<void()>& InfiniteToRefreshCallback() const { return infiniteToRefreshCallback_; }

 private:
  using Self = QZViewControllerCommonCapabilityConcrete;
  std::function<void()> runnerOf(std::function<void()> Self::*callback);
  std::weak_ptr<os::ui::ViewController> viewController_;
  std::weak_ptr<os::ui::ScrollView> pullScrollView_, infiniteScrollView_;
  os::ui::ViewRef noContentView_, reloadingView_;
  std::function<void()> pullToRefreshCallback_, infiniteToRefreshCallback_;
};
