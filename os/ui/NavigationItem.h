#pragma once
// NavigationItem: what a navigation bar shows while a controller is on top of its stack — a title
// or a title view, the left and right bar button items, and how the back button looks. Every
// controller has one (ViewController::navigationItem()); the bar follows changes at once.
//
// Setting a single left or right item replaces everything on that side; the arrays list the left
// items from the outside in (left edge first) and the right items from the outside in (right edge
// first).
// Threads: main thread only (checked in builds with checks); handlers, actions and delegates given here
// run on the main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Object.h"
#include "os/ui/BarButtonItem.h"

namespace os::ui {

class View;

class NavigationItem : public os::Object {
 public:
  NavigationItem() = default;
  explicit NavigationItem(std::optional<std::string> title) : title_(std::move(title)) {}

  std::optional<std::string> title() const { return title_; }
  void setTitle(std::optional<std::string> title);
  std::shared_ptr<View> titleView() const { return titleView_; }
  void setTitleView(std::shared_ptr<View> v);
  std::optional<std::string> prompt() const { return prompt_; }
  void setPrompt(std::optional<std::string> p) { prompt_ = std::move(p); }

  const std::vector<BarButtonItemRef>& leftBarButtonItems() const { return left_; }
  void setLeftBarButtonItems(std::vector<BarButtonItemRef> items, bool animated = false);
  BarButtonItemRef leftBarButtonItem() const { return left_.empty() ? nullptr : left_.front(); }
  void setLeftBarButtonItem(BarButtonItemRef item, bool animated = false);
  const std::vector<BarButtonItemRef>& rightBarButtonItems() const { return right_; }
  void setRightBarButtonItems(std::vector<BarButtonItemRef> items, bool animated = false);
  BarButtonItemRef rightBarButtonItem() const { return right_.empty() ? nullptr : right_.front(); }
  void setRightBarButtonItem(BarButtonItemRef item, bool animated = false);

  // The back button is hidden while this item is on top.
  bool hidesBackButton() const { return hidesBack_; }
  void setHidesBackButton(bool h, bool animated = false);
  // The item the next item's back button shows for this one (nullptr: "‹" and this item's title).
  BarButtonItemRef backBarButtonItem() const { return back_; }
  void setBackBarButtonItem(BarButtonItemRef item);
  // Left items shown next to the back button instead of replacing it.
  bool leftItemsSupplementBackButton() const { return supplementBack_; }
  void setLeftItemsSupplementBackButton(bool s);

  // Called after every change (the bar that shows the item listens).
  void setChangeHandler(std::function<void()> h) { changed_ = std::move(h); }
  std::string description() const override;

 private:
  std::optional<std::string> title_, prompt_;
  std::shared_ptr<View> titleView_;
  std::vector<BarButtonItemRef> left_, right_;
  BarButtonItemRef back_;
  bool hidesBack_ = false;
  bool supplementBack_ = false;
  std::function<void()> changed_;
  void notify();
};

}  // namespace os::ui
