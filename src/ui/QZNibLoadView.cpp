#include "ui/QZNibLoadView.h"

#include "base/QZXLog.h"
#include "os/ui/Nib.h"
#include "ui/QZAutolayoutHelpers.h"

namespace {

// Shared by the view and the cell: load, add and pin the content, then the hooks.
template <class T>
void loadInto(T& self) {
  if (self.nibLoaded) return;
  os::ui::Nib::loadNibNamed(self.className(), &self);
  if (!self.view) {
    QZLogWarn("%@ has no content view from its nib", self.className());
    return;
  }
  auto host = self.template shared_from_this_as<os::ui::View>();
  host->addSubview(self.view);
  QZAutolayoutHelpers::layoutView(self.view, host);
  self.addtionalInitialization();
  self.setUIStyle();
  self.nibLoaded = true;
}

}  // namespace

void QZNibLoadView::loadFromNib() { loadInto(*this); }

void QZNibLoadCell::loadFromNib() { loadInto(*this); }
