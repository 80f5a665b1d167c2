#pragma once
// Views and cells filled with the content of the nib named after their class (os/ui/Nib.h): the nib's
// builder sets the `view` outlet (and the subclass's own outlets); `view` is added to the object and
// pinned to its four edges, then addtionalInitialization and setUIStyle run. A nib is loaded at most
// once. Make them with QZNibLoadView::make<T>(...) (the stand-in for the initialisers, which load
// the nib); awakeFromNib loads it too when it has not been loaded. Main thread only.
#include <memory>
#include <string>
#include <utility>

#include "os/ui/TableViewCell.h"
#include "os/ui/View.h"

// Adds `content` to `host` and pins it to the four edges; false (logged) when there is no content.
bool qz_addNibContent(os::ui::View& host, const os::ui::ViewRef& content);

// What the nib-loaded view and cell share, over their platform class.
template <class Base>
class QZNibLoading : public Base {
 public:
  using Base::Base;

  template <class T, class... Args>
  static std::shared_ptr<T> make(Args&&... args) {
    auto v = std::make_shared<T>(std::forward<Args>(args)...);
    v->loadFromNib();
    return v;
  }

  os::ui::ViewRef view;  // the nib's content view (outlet)
  bool nibLoaded = false;

  virtual void awakeFromNib() { loadFromNib(); }
  // The content goes into the object itself (for a cell too, not into its content view).
  void loadFromNib();
  // The class's own name; loadFromNib takes the name from the class directly.
  virtual std::string nibName() const { return this->className(); }
  virtual void addtionalInitialization() {}
  virtual void setUIStyle() {}
};

class QZNibLoadView : public QZNibLoading<os::ui::View> {
 public:
  using QZNibLoading<os::ui::View>::QZNibLoading;
};

class QZNibLoadCell : public QZNibLoading<os::ui::TableViewCell> {
 public:
  using QZNibLoading<os::ui::TableViewCell>::QZNibLoading;
};

extern template class QZNibLoading<os::ui::View>;
extern template class QZNibLoading<os::ui::TableViewCell>;
