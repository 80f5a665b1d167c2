/*
 * Builds a fixed layout once, at load, and lets the courier repeat one server request from it. The
 * bar item's tap runs the refresh, which sends the company code and the stored account id through
 * the service made at load, so the view must have loaded first. A returned record goes with the
 * page to the hand-over; a refusal ends in the binding page, whose completion starts the refresh
 * again, or in an error message.
 */
#include "shell/Business/Auth/DWKCityNotOpenViewController.h"

#include "os/foundation/Bundle.h"
#include "os/ui/Font.h"
#include "os/ui/Image.h"
#include "os/ui/NavigationItem.h"
#include "shell/Business/Auth/DWKAuthHandOver.h"
#include "shell/Business/Auth/DWKBindMobileViewController.h"
#include "shell/Business/Auth/DWKError.h"
#include "shell/Business/Auth/Manager/DWKUserDefaults.h"
#include "shell/Utils/Category/DWKHUD.h"
#include "ui/QZXBarButtonCategory.h"
#include "ui/QZXStringSizeCategory.h"

namespace {
constexpr double kCityRegistrationHUDSeconds = 120;
// The label and the text measuring at load both take this font; with two different fonts the
// measured frame would not fit the text. If the named font is absent, the system font steps in at
// the same size.
os::ui::Font announcementFont() {
  return os::ui::Font::named("PingFang-SC-Light", 20).value_or(os::ui::Font::systemFont(20));
}
}  // namespace

DWKCityNotOpenViewController::DWKCityNotOpenViewController() { setTitle(std::string("未开通城市")); }

std::shared_ptr<os::ui::ImageView> DWKCityNotOpenViewController::imageView() {
  if (!imageView_) {
    imageView_ = std::make_shared<os::ui::ImageView>(os::ui::Image::named("city_notopen"));
    imageView_->setContentMode(os::ui::ContentMode::scaleAspectFit);
    imageView_->setClipsToBounds(true);
  }
  return imageView_;
}

std::shared_ptr<os::ui::Label> DWKCityNotOpenViewController::descriptionLab() {
  if (!descriptionLab_) {
    descriptionLab_ = std::make_shared<os::ui::Label>(os::ui::Rect{});
    descriptionLab_->setTextAlignment(os::ui::TextAlignment::center);
    descriptionLab_->setNumberOfLines(0);
    descriptionLab_->setFont(announcementFont());
  }
  return descriptionLab_;
}

void DWKCityNotOpenViewController::viewDidLoad() {
  DWKViewController::viewDidLoad();
  // The page lays out below the navigation bar.
  setEdgesForExtendedLayout(os::ui::RectEdge::none);
  xqAuthService_ = std::make_shared<DWKAuthService>();
  auto root = view();
  root->setBackgroundColor(os::ui::Color::white());
  const double v = root->bounds().size.width, vh = root->bounds().size.height;

  auto image = imageView();
  // The image's centre sits 100 points above the middle. In a 375 by 667 view it starts at x 30, y
  // 146 and ends at y 321, so the label's top is 351.
  image->setFrame({(v - 315) / 2, vh / 2 - 100 - 175.0 / 2, 315, 175});
  root->addSubview(image);

  auto label = descriptionLab();
  // Only the top edge set here lasts: x, width and height are replaced once the text is measured.
  label->setFrame({0, image->frame().maxY() + 30, v - 60, 30});
  label->setCenter({v / 2, label->center().y});
  root->addSubview(label);

  // The page's own bar item keeps this block, so a strong capture would keep the page alive.
  std::weak_ptr<DWKCityNotOpenViewController> weak = shared_from_this_as<DWKCityNotOpenViewController>();
  navigationItem()->setRightBarButtonItem(customBarButtonItemWithImage(
      os::ui::Image::named("refresh"), os::ui::Image::named("refresh"), this, [weak](os::ui::Control&) {
        if (auto self = weak.lock()) self->refreshCityOpenStatus();
      }));

  // The announcement grows downward within V - 60, from x 30.
  std::string text = cityNotOpenText_.value_or("");
  os::ui::Size size = qz_sizeWithFont(text, announcementFont(), {v - 60, vh}, os::ui::LineBreakMode::byWordWrapping);
  label->setFrame({30, label->frame().origin.y, size.width, size.height});
  label->setText(text);
}

void DWKCityNotOpenViewController::refreshCityOpenStatus() {
  dwk_postLoading(*view(), os::Bundle::mainBundle().localizedString("common.loading"), kCityRegistrationHUDSeconds);
  long long accountId = os::longLongValue(DWKUserDefaults::userDefaultsValueForKey(kDWKAccountIDKey));
  std::weak_ptr<DWKCityNotOpenViewController> weak = shared_from_this_as<DWKCityNotOpenViewController>();
  xqAuthService_->getPostmanInfoWithCpCode(
      cpCode_, accountId,
      [weak](std::shared_ptr<DWKUserInfoTrellisModel> record) {
        auto self = weak.lock();
        if (!self) return;
        DWKAuthHandOver{DWKAuthHandOver::Page::cityNotOpen}(self, record);
      },
      [weak](const os::ErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        // The loading display goes before either outcome, so it covers neither the binding page
        // nor the error message.
        dwk_cleanUp(*self->view(), true);
        // His number went to another account: he binds one, and the refresh goes again.
        if (DWKBindMobileViewController::openForNoMobileBound(self, error, std::nullopt, [weak] {
              if (auto page = weak.lock()) page->refreshCityOpenStatus();
            })) {
          return;
        }
        dwk_postError(*self->view(), DWKError::message(error));
      });
}
