#pragma once
// QZCInternalBaseNavigationViewController: the base of the module screens with a white navigation bar
// and a thin grey line under it. The bar look is applied when the screen appears and the look of the
// screen before it is put back when it leaves. Main thread only.
#include "os/ui/Image.h"
#include "ui/QZInternalBaseViewController.h"
#include "ui/QZNavigationBarLook.h"

class QZCInternalBaseNavigationViewController : public QZInternalBaseViewController {
 public:
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  // The bar's look as it was when this screen appeared.
  const QZNavigationBarLook& savedNavigationBarLook() const { return saved_; }
  // The shadow line: 1 x 0.5 points of 0xB2B2B2 at the screen's scale, made once.
  static os::ui::ImageRef qzx_shadowImage();

 private:
  QZNavigationBarLook saved_;
};
