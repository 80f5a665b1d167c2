/*
 * Builds the plain views the pop-up cards are put together from: a grey separator, a text button
 * and the card's rounded background.
 */
#include "ui/QZPopCardSupport.h"

#include "os/ui/Label.h"
#include "ui/QZXColorCategory.h"

using namespace os::ui;

namespace qzpopcard {

std::shared_ptr<View> line() {
  auto v = std::make_shared<View>();
  v->setBackgroundColor(qzx_colorWithRGB(0xDEDEDE));
  return v;
}

std::shared_ptr<Button> button(const std::string& title, uint32_t color, std::function<void(Button&)> action) {
  auto b = std::make_shared<Button>(ButtonType::custom);
  b->setTitle(title, ControlState::normal);
  b->setTitleColor(qzx_colorWithRGB(color), ControlState::normal);
  b->titleLabel()->setFont(Font::systemFont(16));
  b->titleLabel()->setTextAlignment(TextAlignment::center);
  // The target is registered on the Button itself, which makes the cast back from Control valid.
  // `action` is called unchecked, so it must not be empty.
  b->addTarget(
      b.get(), [action](Control& sender) { action(static_cast<Button&>(sender)); }, ControlEvent::touchUpInside);
  return b;
}

void styleCard(View& card) {
  card.setBackgroundColor(qzx_colorWithRGB(0xFFFFFF));
  card.layer().setCornerRadius(4);
  card.setClipsToBounds(true);
}

}  // namespace qzpopcard
