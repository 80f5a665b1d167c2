/*
 * Turns a view model's requests into calls on the bound page, its navigation controller or its
 * scroll views. Page and scroll views are held weakly, so the operations lock the one they need
 * first and quit when it is gone; a page has to be bound before calls that need one. A refresh
 * goes in a circle: the control runs the stored callback through runnerOf, and the view model
 * later stops the animation with the matching end call.
 */
#include "ui/QZViewControllerCommonCapabilityConcrete.h"

#include "os/ui/NavigationController.h"
#include "os/ui/ProgressHUD.h"
#include "os/ui/Window.h"
#include "ui/QZAutolayoutHelpers.h"
#include "ui/QZHint.h"
#include "ui/QZInfiniteScrolling.h"
#include "ui/QZPullToRefresh.h"

using namespace os::ui;

std::shared_ptr<QZViewControllerCommonCapabilityConcrete> QZViewControllerCommonCapabilityConcrete::create() {
  return std::make_shared<QZViewControllerCommonCapabilityConcrete>();
}

void QZViewControllerCommonCapabilityConcrete::bindWithViewController(const ViewControllerRef& controller) {
  // Binding again replaces the page alone: scroll views, callbacks and a cover already shown stay
  // as they were.
  viewController_ = controller;
}

void QZViewControllerCommonCapabilityConcrete::pushViewController(const ViewControllerRef& controller) {
  pushViewController(controller, true);
}

void QZViewControllerCommonCapabilityConcrete::pushViewController(const ViewControllerRef& controller, bool animated) {
  auto page = viewController();
  if (!page || !controller) return;
  if (auto nav = page->navigationController()) nav->pushViewController(controller, animated);
}

void QZViewControllerCommonCapabilityConcrete::popViewControllerAnimated(bool animated) {
  auto page = viewController();
  if (!page) return;
  if (auto nav = page->navigationController()) nav->popViewControllerAnimated(animated);
}

void QZViewControllerCommonCapabilityConcrete::popToViewController(const ViewControllerRef& controller, bool animated) {
  auto page = viewController();
  if (!page || !controller) return;
  if (auto nav = page->navigationController()) nav->popToViewController(controller, animated);
}

std::optional<std::vector<ViewControllerRef>> QZViewControllerCommonCapabilityConcrete::viewControllers() {
  auto page = viewController();
  // A page never bound and a page already gone look the same here: both give an absent result, not
  // an empty stack.
  if (!page) return std::nullopt;
  auto nav = page->navigationController();
  if (!nav) return std::nullopt;
  return nav->viewControllers();
}

void QZViewControllerCommonCapabilityConcrete::addViewToControllerRootView(const ViewRef& view) {
  auto page = viewController();
  if (!page || !view) return;
  // The view has to be in the page's tree before it is pinned, since constraints between two views
  // need a common ancestor.
  page->view()->addSubview(view);
  QZAutolayoutHelpers::layoutView(view, page->view());
}

// The action of a refresh control: runs the capability's callback at that moment, when both are still
// there (the control holds the capability weakly).
std::function<void()> QZViewControllerCommonCapabilityConcrete::runnerOf(std::function<void()> Self::*callback) {
  // Needs this object to be owned by a shared_ptr already, which create() ensures.
  std::weak_ptr<Self> weak = shared_from_this_as<Self>();
  // Captures which member to read, not the function in it, so a callback set or replaced after the
  // scroll view was attached is the one that runs.
  return [weak, callback] {
    auto self = weak.lock();
    if (self && (*self.*callback)) (*self.*callback)();
  };
}

void QZViewControllerCommonCapabilityConcrete::setPullToRefreshScrollView(const std::shared_ptr<ScrollView>& scrollView) {
  // Null makes the capability forget the scroll view, so endPullToRefresh then does nothing; a
  // header added earlier is not removed here.
  pullScrollView_ = scrollView;
  if (scrollView) addQZPullToRefreshWithActionHandler(scrollView, runnerOf(&Self::pullToRefreshCallback_));
}

void QZViewControllerCommonCapabilityConcrete::setPullToRefreshBeginCallback(std::function<void()> callback) {
  pullToRefreshCallback_ = std::move(callback);
}

void QZViewControllerCommonCapabilityConcrete::setInfiniteToRefreshScrollView(
    const std::shared_ptr<ScrollView>& scrollView) {
  infiniteScrollView_ = scrollView;
  if (scrollView) addQZInfiniteScrollingWithActionHandler(scrollView, runnerOf(&Self::infiniteToRefreshCallback_));
}

void QZViewControllerCommonCapabilityConcrete::setInfiniteToRefreshBeginCallback(std::function<void()> callback) {
  infiniteToRefreshCallback_ = std::move(callback);
}

void QZViewControllerCommonCapabilityConcrete::endPullToRefresh() {
  auto scrollView = pullToRefreshScrollView();
  if (!scrollView) return;
  if (auto header = pullToRefreshView(*scrollView)) header->stopAnimating();
}

void QZViewControllerCommonCapabilityConcrete::endInfiniteToRefresh() {
  auto scrollView = infiniteToRefreshScrollView();
  if (!scrollView) return;
  if (auto footer = infiniteScrollingView(*scrollView)) footer->stopAnimating();
}

void QZViewControllerCommonCapabilityConcrete::showLoadingIndicator() {
  if (auto page = viewController()) ProgressHUD::showHUDAddedTo(page->view(), false);
}

void QZViewControllerCommonCapabilityConcrete::hideLoadingIndicator() {
  if (auto page = viewController()) ProgressHUD::hideHUDForView(*page->view(), false);
}

void QZViewControllerCommonCapabilityConcrete::showToast(const QZToastData& toast) {
  auto page = viewController();
  if (!page) return;
  // The hint goes into the page's window: found by walking up from the page view's superview.
  ViewRef window;
  // A page view that is not in a window runs out of superviews, and the toast is dropped.
  for (auto v = page->view()->superview(); v; v = v->superview()) {
    if (std::dynamic_pointer_cast<Window>(v)) {
      window = v;
      break;
    }
  }
  if (!window) return;
  auto displaytime = static_cast<float>(toast.toastInterval());
  // The cast to int cuts the fraction: a y of 120.7 is passed on as 120.
  if (auto y = toast.y())
    QZHint::toast(toast.toastContent(), window, displaytime, static_cast<int>(static_cast<float>(*y)));
  else
    QZHint::toast(toast.toastContent(), window, displaytime);
}

void QZViewControllerCommonCapabilityConcrete::showNoContentCover() {
  auto page = viewController();
  // noContentView_ doubles as the mark that a cover is showing.
  if (!page || noContentView_) return;
  auto cover = std::make_shared<View>();
  page->view()->addSubview(cover);
  // Otherwise constraints made from the cover's empty frame would compete with the pinning below.
  cover->setTranslatesAutoresizingMaskIntoConstraints(false);
  cover->setBackgroundColor(Color::rgb255(239, 243, 246));
  QZAutolayoutHelpers::layoutView(cover, page->view());
  noContentView_ = cover;
  // Gives the cover its size before this call returns, not at the next layout pass.
  page->view()->layoutIfNeeded();
}

void QZViewControllerCommonCapabilityConcrete::hideNoContentCover() {
  // Works through the cover itself, so it can be removed even after the page reference has
  // expired.
  if (!noContentView_) return;
  noContentView_->removeFromSuperview();
  // Without the reset, showNoContentCover would take the cover as still showing and never add
  // another.
  noContentView_.reset();
}
