/*
 * Fills an object with its nib's content and then runs the subclass hooks; the template is
 * instantiated below for the two platform classes.
 */
#include "ui/QZNibLoadView.h"

#include "base/QZXLog.h"
#include "os/ui/Nib.h"
#include "ui/QZAutolayoutHelpers.h"

bool qz_addNibContent(os::ui::View& host, const os::ui::ViewRef& content) {
  if (!content) {
    QZLogWarn("%@ has no content view from its nib", host.className());
    return false;
  }
  // The host must already be owned by a shared_ptr, so this cannot run from its constructor.
  auto self = host.shared_from_this_as<os::ui::View>();
  self->addSubview(content);
  QZAutolayoutHelpers::layoutView(content, self);
  return true;
}

template <class Base>
void QZNibLoading<Base>::loadFromNib() {
  if (nibLoaded) return;
  os::ui::Nib::loadNibNamed(this->className(), this);
  if (!qz_addNibContent(*this, view)) return;
  addtionalInitialization();
  setUIStyle();
  // Set last: a nib without content leaves it false, and a later call tries again.
  nibLoaded = true;
}

template class QZNibLoading<os::ui::View>;
template class QZNibLoading<os::ui::TableViewCell>;
