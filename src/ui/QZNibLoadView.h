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

class QZNibLoadView : public os::ui::View {
 public:
  using os::ui::View::View;

  template <class T, class... Args>
  static std::shared_ptr<T> make(Args&&... args) {
    auto v = std::make_shared<T>(std::forward<Args>(args)...);
    v->loadFromNib();
    return v;
  }

  os::ui::ViewRef view;  // the nib's content view (outlet)
  bool nibLoaded = false;

  virtual void awakeFromNib() { loadFromNib(); }
  void loadFromNib();
  // The class's own name; loadFromNib takes the name from the class directly.
  virtual std::string nibName() const { return className(); }
  virtual void addtionalInitialization() {}
  virtual void setUIStyle() {}
};

class QZNibLoadCell : public os::ui::TableViewCell {
 public:
  using os::ui::TableViewCell::TableViewCell;

  template <class T, class... Args>
  static std::shared_ptr<T> make(Args&&... args) {
    auto v = std::make_shared<T>(std::forward<Args>(args)...);
    v->loadFromNib();
    return v;
  }

  os::ui::ViewRef view;
  bool nibLoaded = false;

  virtual void awakeFromNib() { loadFromNib(); }
  // The content goes into the cell itself, not its content view.
  void loadFromNib();
  virtual std::string nibName() const { return className(); }
  virtual void addtionalInitialization() {}
  virtual void setUIStyle() {}
};
