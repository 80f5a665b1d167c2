/*
 * Fills a free name in the class registry with a plain screen of two labels: who is signed in, and
 * a fixed notice. registerUnlessPresent gives way only to an entry already there, so it has to run
 * after the module's own registration.
 */
#include "app/CourierOrderTakingPlaceholder.h"

#include "QZCUser/Auth/QZCAuthService.h"
#include "os/foundation/ClassRegistry.h"
#include "os/foundation/Format.h"
#include "os/ui/Color.h"
#include "os/ui/Font.h"

void CourierOrderTakingPlaceholder::registerUnlessPresent() {
  auto& registry = os::ClassRegistry::shared();
  if (!registry.contains(kModuleClassName)) registry.registerClass<CourierOrderTakingPlaceholder>(kModuleClassName);
}

void CourierOrderTakingPlaceholder::viewDidLoad() {
  os::ui::ViewController::viewDidLoad();
  setTitle(std::string(kTitle));
  auto root = view();
  root->setBackgroundColor(os::ui::Color::rgb(0xF5F5F5));
  // Frames are worked out once, from the width at load, with 20 points left free on either side: a
  // width of 375 gives labels of 335.
  double width = root->bounds().size.width;
  auto user = QZCAuthService::sharedInstance().userInfo();

  auto who = std::make_shared<os::ui::Label>(os::ui::Rect{20, 120, width - 40, 30});
  who->setText(os::format("已登录：%@（%@）", user ? user->name : std::nullopt, user ? user->cpCode : std::nullopt));
  who->setFont(os::ui::Font::boldSystemFont(18));
  who->setTextAlignment(os::ui::TextAlignment::center);
  root->addSubview(who);

  auto notice = std::make_shared<os::ui::Label>(os::ui::Rect{20, 160, width - 40, 24});
  notice->setText(kNotice);
  notice->setFont(os::ui::Font::systemFont(14));
  notice->setTextColor(os::ui::Color::rgb(0x999999));
  notice->setTextAlignment(os::ui::TextAlignment::center);
  root->addSubview(notice);
}
