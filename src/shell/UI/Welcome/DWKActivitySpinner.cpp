#include "shell/UI/Welcome/DWKActivitySpinner.h"

namespace {
// Until the platform's indicator is available: a view of its size that remembers it was started.
class Spinner : public os::ui::View {
 public:
  Spinner() { setFrame(os::ui::Rect{0, 0, 37, 37}); }
  bool animating = false;
};
}  // namespace

std::shared_ptr<os::ui::View> dwk_makeLargeWhiteSpinner() { return std::make_shared<Spinner>(); }

void dwk_startSpinner(const std::shared_ptr<os::ui::View>& spinner) {
  if (auto s = std::dynamic_pointer_cast<Spinner>(spinner)) s->animating = true;
}

bool dwk_isSpinnerAnimating(const std::shared_ptr<os::ui::View>& spinner) {
  auto s = std::dynamic_pointer_cast<Spinner>(spinner);
  return s && s->animating;
}
