#pragma once
// The welcome screen's spinner: the platform's large white activity indicator.
#include <memory>

#include "os/ui/View.h"

std::shared_ptr<os::ui::View> dwk_makeLargeWhiteSpinner();
void dwk_startSpinner(const std::shared_ptr<os::ui::View>& spinner);
bool dwk_isSpinnerAnimating(const std::shared_ptr<os::ui::View>& spinner);
