/*
 * Draws a row of three icon-and-label steps across the window's width. The constructor fixes the
 * band's size and the step width, and create then runs layoutViews, which asks dataSource for the
 * icons, texts and colours and builds one container per step. A view made through the constructor
 * alone therefore stays empty until layoutViews is called.
 */
#include "shell/Business/Auth/DWKAuthHeadView.h"

#include "os/foundation/Bundle.h"
#include "os/ui/Font.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/Window.h"
#include "shell/DWKEntry/DWKUIEntry.h"
#include "ui/QZXStringSizeCategory.h"

namespace {
double windowWidth() {
  auto window = DWKUIEntry::window();
  return window ? window->bounds().size.width : 375;
}
}  // namespace

DWKAuthHeadView::DWKAuthHeadView(const os::ui::Rect& frame, bool s1, bool s2, bool s3)
    : os::ui::View(os::ui::Rect{frame.origin.x, frame.origin.y, windowWidth(), 50}),
      highLightStep1_(s1), highLightStep2_(s2), highLightStep3_(s3) {
  setBackgroundColor(os::ui::Color::rgb(0xF5F5FA));
  // At a width of 375 each step gets (375 - 18) / 3 = 119.
  stepWidth_ = (windowWidth() - 18) / 3;
}

std::shared_ptr<DWKAuthHeadView> DWKAuthHeadView::create(const os::ui::Rect& frame, bool s1, bool s2, bool s3) {
  auto view = std::make_shared<DWKAuthHeadView>(frame, s1, s2, s3);
  view->layoutViews();
  return view;
}

const std::vector<DWKAuthHeadView::Step>& DWKAuthHeadView::dataSource() {
  // Filled on the first call and kept, so the flags are read only once.
  if (dataSource_.empty()) {
    auto& bundle = os::Bundle::mainBundle();
    const struct {
      const char* icon;
      const char* key;
      bool on;
    } steps[] = {{"auth_step_mirelle_icon", "auth.head.view.mirelle.title", highLightStep1_},
                 {"auth_step_mobile_icon", "auth.head.view.mobile.bind", highLightStep2_},
                 {"auth_step_identification_icon", "auth.head.view.identification.title", highLightStep3_}};
    for (const auto& s : steps) {
      dataSource_.push_back({os::ui::Image::named(std::string(s.icon) + (s.on ? "_highlight" : "_normal")),
                             bundle.localizedString(s.key), os::ui::Color::rgb(s.on ? 0x0684FA : 0xC4C2C2)});
    }
  }
  return dataSource_;
}

void DWKAuthHeadView::layoutViews() {
  const bool narrow = windowWidth() < 375;
  const auto& steps = dataSource();
  for (size_t i = 0; i < steps.size(); ++i) {
    // With a width of 375 the steps start at 18, 142 and 261; with 320, which is narrow and drops
    // the left margin, at 0, about 115.7 and about 216.3.
    double x = static_cast<double>(i) * stepWidth_ + (narrow ? 0 : 18);
    if (i > 0) x += 5 + (narrow ? 10 : 0);
    auto container = std::make_shared<os::ui::View>(os::ui::Rect{x, 0, stepWidth_, bounds().size.height});
    auto icon = std::make_shared<os::ui::ImageView>(os::ui::Rect{0, (bounds().size.height - 26) / 2, 26, 26});
    icon->setImage(steps[i].icon);
    container->addSubview(icon);
    // The label starts with no size because its frame depends on the text, measured below once the
    // font is known.
    auto label = std::make_shared<os::ui::Label>(os::ui::Rect{icon->frame().maxX() + 4, 0, 0, 0});
    label->setText(steps[i].labelText);
    label->setFont(os::ui::Font::systemFont(15));
    label->setTextColor(steps[i].labelColor);
    label->setNumberOfLines(1);
    label->setLineBreakMode(os::ui::LineBreakMode::byTruncatingTail);
    // What the icon and the 4-point gap leave: 119 - 30 = 89 at a width of 375; longer text is cut
    // with an ellipsis.
    double room = stepWidth_ - 26 - 4;
    os::ui::Size size = qz_sizeWithFont(steps[i].labelText, label->font(), {room, label->font().lineHeight()},
                                        os::ui::LineBreakMode::byTruncatingTail);
    label->setFrame({icon->frame().maxX() + 4, (bounds().size.height - size.height) / 2, std::min(size.width, room),
                     size.height});
    container->addSubview(label);
    addSubview(container);
  }
}
