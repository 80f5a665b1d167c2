#include "ui/QZToastView.h"

#include <algorithm>

#include "os/foundation/Text.h"
#include "os/ui/ActivityIndicatorView.h"
#include "os/ui/Application.h"
#include "os/ui/Image.h"
#include "os/ui/Screen.h"
#include "ui/QZXStringSizeCategory.h"

using namespace os::ui;

namespace {

const char kToastStackKey = 0;

class ToastStack : public os::Object {
 public:
  std::vector<std::shared_ptr<QZToastView>> toasts;
};

// The window of a view, or the root-most view of a tree that is in no window.
View* stackHolder(View& view) {
  View* v = &view;
  while (auto s = v->superview()) v = s.get();
  return v;
}

}  // namespace

std::vector<std::shared_ptr<QZToastView>>& toastStack(View& window) {
  auto stack = std::dynamic_pointer_cast<ToastStack>(window.associatedObject(&kToastStackKey));
  if (!stack) {
    stack = std::make_shared<ToastStack>();
    window.setAssociatedObject(&kToastStackKey, stack);
  }
  return stack->toasts;
}

QZToastView::~QZToastView() {
  if (timer_) timer_->invalidate();
}

std::shared_ptr<QZToastView> QZToastView::initWithText(const std::string& text, QZToastIconType type) {
  auto toast = std::make_shared<QZToastView>();
  toast->iconType_ = type;
  Font font = Font::systemFont(15);
  Size textSize;
  int lines = 1;
  size_t length = os::text::utf16Length(text);
  if (length < 17) {
    textSize = qz_sizeWithFont(text, font, {kMaxWidth, 1e9}, LineBreakMode::byWordWrapping);
  } else {
    lines = int((length + 15) / 16);
    double charWidth = qz_sizeWithFont("测", font).width;
    textSize = qz_sizeWithFont(text, font, {16 * charWidth, 1e9}, LineBreakMode::byWordWrapping);
  }
  bool hasIcon = type != QZToastIconType::none;
  double width = std::min(textSize.width + (hasIcon ? 52 : 30), kMaxWidth);
  double height = textSize.height + 15;
  toast->setFrame(Rect(0, 0, width, height));
  toast->setBackgroundColor(Color::clear());

  toast->background_ = std::make_shared<ImageView>(toast->bounds());
  if (auto bg = Image::named("Toast_BG")) toast->background_->setImage(bg->stretchable(6, 6));
  toast->addSubview(toast->background_);

  Rect iconFrame(10, (height - 20) / 2, 20, 20);
  if (type == QZToastIconType::success || type == QZToastIconType::failure) {
    auto icon = std::make_shared<ImageView>(iconFrame);
    icon->setImage(Image::named(type == QZToastIconType::success ? "Toast_Icon_Success" : "Toast_Icon_Failure"));
    toast->icon_ = icon;
  } else if (type == QZToastIconType::activity) {
    auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::white);
    spinner->setFrame(iconFrame);
    spinner->startAnimating();
    toast->icon_ = spinner;
  }
  if (toast->icon_) toast->addSubview(toast->icon_);

  double x = hasIcon ? 37 : 15;
  double labelWidth = std::min(textSize.width, kMaxWidth - 2 * x);
  auto label = std::make_shared<Label>(Rect(x, 0, labelWidth, height - 2));
  label->setLineBreakMode(LineBreakMode::byWordWrapping);
  label->setNumberOfLines(lines);
  label->setFont(font);
  label->setTextAlignment(labelWidth == textSize.width ? TextAlignment::center : TextAlignment::left);
  label->setBackgroundColor(Color::clear());
  label->setTextColor(Color::white());
  label->setText(text);
  toast->label_ = label;
  toast->addSubview(label);
  toast->second_ = 2;
  return toast;
}

std::shared_ptr<QZToastView> QZToastView::presentToastWithin(const ViewRef& view, QZToastIconType icon,
                                                             const std::string& text, double duration,
                                                             std::function<void()> completion) {
  if (!view) return nullptr;
  auto toast = initWithText(text, icon);
  toast->second_ = duration;
  toast->completion_ = std::move(completion);
  view->addSubview(toast);
  toast->pushToStack();
  toast->showToast();
  return toast;
}

std::shared_ptr<QZToastView> QZToastView::presentModalToastWithin(const ViewRef& view, QZToastIconType icon,
                                                                  const std::string& text, double duration,
                                                                  std::function<void()> completion) {
  if (!view) return nullptr;
  auto background = std::make_shared<View>(view->bounds());
  view->addSubview(background);
  auto toast = initWithText(text, icon);
  toast->second_ = duration;
  toast->completion_ = std::move(completion);
  background->addSubview(toast);
  toast->backgoundView_ = background;
  toast->pushToStack();
  toast->showToast();
  return toast;
}

std::shared_ptr<QZToastView> QZToastView::present(const ViewRef& container, const ViewRef& background,
                                                  QZToastIconType icon, const std::string& text) {
  auto toast = initWithText(text, icon);
  toast->backgoundView_ = background;
  container->addSubview(toast);
  toast->setCenter(container->bounds().center());
  toast->pushToStack();
  return toast;
}

std::shared_ptr<QZToastView> QZToastView::presentToastWithin(const ViewRef& view, const std::string& text) {
  if (!view) return nullptr;
  return present(view, nullptr, QZToastIconType::activity, text);
}

std::shared_ptr<QZToastView> QZToastView::presentToastWithText(const std::string& text) {
  auto window = Application::sharedApplication().keyWindow();
  if (!window) return nullptr;
  // The application frame is the screen below the status bar; the toast goes below the navigation bar.
  Rect screen = Screen::main().bounds;
  auto background = std::make_shared<View>(Rect(0, 64, screen.width(), screen.height() - 20 - 44 - 20));
  window->addSubview(background);
  return present(background, background, QZToastIconType::activity, text);
}

std::shared_ptr<QZToastView> QZToastView::presentModelToastWithin(const ViewRef& view, const std::string& text) {
  if (!view) return nullptr;
  auto background = std::make_shared<View>(Rect(0, 0, view->bounds().width(), view->bounds().height()));
  view->addSubview(background);
  return present(background, background, QZToastIconType::none, text);
}

void QZToastView::showToast() {
  if (auto parent = superview()) setCenter(parent->bounds().center());
  if (timer_) timer_->invalidate();
  auto self = std::static_pointer_cast<QZToastView>(shared_from_this());
  // The timer holds the toast until it fires or the toast is dismissed.
  timer_ = os::RunLoop::main().scheduleTimer(second_, false, [self](os::Timer&) { self->dismissToast(); });
}

void QZToastView::dismissToast() {
  if (dismissing_) return;  // the timer and the caller may both ask
  dismissing_ = true;
  if (timer_) timer_->invalidate();
  timer_.reset();
  popFromStack();
  auto self = std::static_pointer_cast<QZToastView>(shared_from_this());
  View::animate(kFadeDuration, 0, 0, [self] { self->setAlpha(0); }, [self](bool) {
    self->updateAllToastDisplay();
    if (auto background = self->backgoundView_.lock()) {
      background->removeFromSuperview();
      self->backgoundView_.reset();
    } else {
      self->removeFromSuperview();
    }
    if (self->completion_) {
      auto completion = std::move(self->completion_);
      self->completion_ = nullptr;
      completion();
    }
  });
}

std::vector<std::shared_ptr<QZToastView>>* QZToastView::stack() {
  auto owner = stackOwner_.lock();
  if (!owner) {
    View* holder = stackHolder(*this);
    if (holder == this) return nullptr;  // in no view at all
    owner = holder->shared_from_this_as<View>();
    stackOwner_ = owner;
  }
  return &toastStack(*owner);
}

void QZToastView::pushToStack() {
  auto* s = stack();
  if (!s) return;
  s->push_back(std::static_pointer_cast<QZToastView>(shared_from_this()));
  suppressRelatedToasts(true);
  updateAllToastDisplay();
}

void QZToastView::popFromStack() {
  auto* s = stack();
  if (!s) return;
  suppressRelatedToasts(false);
  s->erase(std::remove_if(s->begin(), s->end(), [this](const auto& t) { return t.get() == this; }), s->end());
}

void QZToastView::suppressRelatedToasts(bool suppress) {
  auto* s = stack();
  if (!s) return;
  auto toasts = *s;
  for (auto& t : toasts) {
    if (t.get() == this) break;
    if (relatedToToast(*t)) t->suppressCount_ += suppress ? 1 : -1;
  }
}

void QZToastView::updateAllToastDisplay() {
  auto* s = stack();
  if (!s) return;
  auto toasts = *s;
  for (auto& t : toasts) {
    if (t.get() == this) break;
    t->setHidden(t->suppressCount_ > 0);
  }
}

View* QZToastView::place() const {
  if (auto background = backgoundView_.lock()) return background->superview().get();
  return superview().get();
}

bool QZToastView::relatedToToast(const QZToastView& other) const {
  View* a = place();
  View* b = other.place();
  if (!a || !b) return a == b;
  return a->isDescendantOf(b) || b->isDescendantOf(a);
}
