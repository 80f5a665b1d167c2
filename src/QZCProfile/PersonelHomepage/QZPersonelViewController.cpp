#include "QZCProfile/PersonelHomepage/QZPersonelViewController.h"

#include "QZCUser/Manager/QZCSessionFacts.h"
#include "os/ui/Font.h"
#include "os/ui/Label.h"
#include "ui/QZXColorCategory.h"

using namespace os::ui;

void QZPersonelViewController::viewDidLoad() {
  QZCInternalBaseNavigationViewController::viewDidLoad();
  setTitle(std::string(kTitle));
  view()->setBackgroundColor(qzx_colorWithRGB(0xF2F2F2));
  auto profile = QZCSessionFacts::sharedInstance().profile();
  double width = view()->bounds().width();
  struct Row {
    const char* title;
    std::optional<std::string> value;
  } rows[] = {{"姓名", profile ? profile->name : std::nullopt},
              {"快递公司", profile ? profile->company : std::nullopt},
              {"手机号", profile ? profile->mobile : std::nullopt}};
  double y = 20;
  for (const auto& row : rows) {
    auto cell = std::make_shared<View>(Rect(0, y, width, 50));
    cell->setBackgroundColor(Color::white());
    auto title = std::make_shared<Label>(Rect(15, 0, 100, 50));
    title->setText(row.title);
    title->setFont(Font::systemFont(15));
    title->setTextColor(qz_blackeColor());
    auto value = std::make_shared<Label>(Rect(115, 0, width - 130, 50));
    value->setText(row.value.value_or(""));
    value->setFont(Font::systemFont(15));
    value->setTextColor(qz_greyColor());
    value->setTextAlignment(TextAlignment::right);
    cell->addSubview(title);
    cell->addSubview(value);
    view()->addSubview(cell);
    y += 51;
  }
}
