#include "QZCProfile/Punishment/QZPunishDetailViewController.h"

#include "os/ui/Font.h"
#include "os/ui/Label.h"
#include "ui/QZXColorCategory.h"

using namespace os::ui;

void QZPunishDetailViewController::viewDidLoad() {
  QZCInternalBaseNavigationViewController::viewDidLoad();
  setTitle(std::string(kTitle));
  view()->setBackgroundColor(qzx_colorWithRGB(0xF2F2F2));
  auto notice = std::make_shared<Label>(Rect(20, 120, view()->bounds().width() - 40, 24));
  notice->setText(kNotice);
  notice->setFont(Font::systemFont(14));
  notice->setTextColor(qzx_colorWithRGB(0x999999));
  notice->setTextAlignment(TextAlignment::center);
  view()->addSubview(notice);
}
