#pragma once
// What a view model may do to the page it drives without knowing the page's class: navigate, attach
// and end pull-to-refresh and load-more, show loading, toasts and a cover over the page. Main thread
// only; the begin callbacks run on the main thread.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "os/ui/ScrollView.h"
#include "os/ui/View.h"
#include "os/ui/ViewController.h"
#include "ui/QZToastData.h"

class QZViewControllerCommonCapability {
 public:
  virtual ~QZViewControllerCommonCapability() = default;

  virtual void pushViewController(const os::ui::ViewControllerRef& controller) = 0;
  virtual void pushViewController(const os::ui::ViewControllerRef& controller, bool animated) = 0;
  virtual void popViewControllerAnimated(bool animated) = 0;
  virtual void popToViewController(const os::ui::ViewControllerRef& controller, bool animated) = 0;
  // The stack of the page's navigation controller; absent when the page is in none.
  virtual std::optional<std::vector<os::ui::ViewControllerRef>> viewControllers() = 0;
  virtual void addViewToControllerRootView(const os::ui::ViewRef& view) = 0;
  virtual void bindWithViewController(const os::ui::ViewControllerRef& controller) = 0;
  virtual void setPullToRefreshScrollView(const std::shared_ptr<os::ui::ScrollView>& scrollView) = 0;
  virtual void setPullToRefreshBeginCallback(std::function<void()> callback) = 0;
  virtual void setInfiniteToRefreshScrollView(const std::shared_ptr<os::ui::ScrollView>& scrollView) = 0;
  virtual void setInfiniteToRefreshBeginCallback(std::function<void()> callback) = 0;
  virtual void endPullToRefresh() = 0;
  virtual void endInfiniteToRefresh() = 0;
  virtual void showLoadingIndicator() = 0;
  virtual void hideLoadingIndicator() = 0;
  virtual void showToast(const QZToastData& toast) = 0;
  virtual void showNoContentCover() = 0;
  virtual void hideNoContentCover() = 0;
};
