#pragma once
// Pieces the two pop-up cards share: their line colour and buttons.
// Threads: main thread only; button actions run on the main thread.
#include <functional>
#include <memory>
#include <string>

#include "os/ui/Button.h"
#include "os/ui/View.h"

namespace qzpopcard {

// A hairline of 0xDEDEDE.
std::shared_ptr<os::ui::View> line();
// A custom button with the title in `color`, the 16-point system font, centred, sending `action` on
// touch-up-inside.
std::shared_ptr<os::ui::Button> button(const std::string& title, uint32_t color,
                                       std::function<void(os::ui::Button&)> action);
// The card's white rounded look.
void styleCard(os::ui::View& card);

}  // namespace qzpopcard
