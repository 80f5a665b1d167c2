#include "ui/QZToastView.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "base/QZXLog.h"
#include "os/foundation/Text.h"
#include "os/ui/ActivityIndicatorView.h"
#include "os/ui/Application.h"
#include "os/ui/Image.h"
#include "os/ui/Screen.h"
#include "os/ui/ViewController.h"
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

// One view is the other or encloses it.
bool relatedViews(const View& a, const View& b) { return a.isDescendantOf(&b) || b.isDescendantOf(&a); }

const char kToastLineKey = 0;

// The order toasts are told in, over every view (main thread only).
unsigned long long toastsTold = 0;

// The toasts with a time that are up (from their showing until their time is over).
std::vector<std::weak_ptr<QZToastView>>& timedToastsUp() {
  static auto* up = new std::vector<std::weak_ptr<QZToastView>>();
  return *up;
}

}  // namespace

// ------------------------------------------------------------------------------------ the line

// The toasts waiting their turn on one view, in the order told, attached to that view. While toasts wait
// it is a hidden subview of the view, so it hears the view come into a window.
class QZToastLine : public View {
 public:
  struct Waiting {
    unsigned long long told;
    std::shared_ptr<QZToastView> toast;
  };

  explicit QZToastLine(View& host) : View(Rect(0, 0, 0, 0)), host_(host.shared_from_this_as<View>()) {
    setHidden(true);
    setUserInteractionEnabled(false);
  }
  ~QZToastLine() override;

  static std::shared_ptr<QZToastLine> of(const View& host) {
    return std::dynamic_pointer_cast<QZToastLine>(host.associatedObject(&kToastLineKey));
  }
  static std::shared_ptr<QZToastLine> ofMade(View& host) {
    auto line = of(host);
    if (!line) {
      line = std::make_shared<QZToastLine>(host);
      host.setAssociatedObject(&kToastLineKey, line);
    }
    return line;
  }

  std::shared_ptr<View> host() const { return host_.lock(); }
  bool hostInWindow() {
    auto h = host_.lock();
    auto window = h ? h->window() : nullptr;
    if (window) lastWindow_ = window;
    return window != nullptr;
  }
  // The view came into a window (a page shown again): what waits may come, in the turn after the move.
  void didMoveToWindow() override {
    View::didMoveToWindow();
    if (waiting.empty() || !hostInWindow()) return;
    os::RunLoop::main().async([] { QZToastLine::advance(); });
  }

  void enqueue(std::shared_ptr<QZToastView> toast) {
    toast->line_ = std::static_pointer_cast<QZToastLine>(shared_from_this());
    waiting.push_back({++toastsTold, std::move(toast)});
    if (!listed_) {
      lines().push_back(std::static_pointer_cast<QZToastLine>(shared_from_this()));
      listed_ = true;
    }
  }
  // A subview of its view while toasts wait, out of it once none does.
  void follow() {
    auto h = host_.lock();
    if (!h) return;
    if (!waiting.empty()) {
      if (superview() != h) h->insertSubview(shared_from_this_as<View>(), 0);
    } else if (superview()) {
      removeFromSuperview();
    }
  }
  void remove(const QZToastView& toast) {
    waiting.erase(std::remove_if(waiting.begin(), waiting.end(), [&](const Waiting& w) { return w.toast.get() == &toast; }),
                  waiting.end());
    follow();
  }

  // Shows every waiting toast whose turn has come, in the order told.
  static void advance();

  std::deque<Waiting> waiting;

 private:
  std::weak_ptr<View> host_, lastWindow_;
  bool listed_ = false;

  // The lines with toasts waiting.
  static std::vector<std::weak_ptr<QZToastLine>>& lines() {
    static auto* all = new std::vector<std::weak_ptr<QZToastLine>>();
    return *all;
  }
  // A toast with a time is up in the view, or in a view enclosing it or enclosed by it.
  static bool timedToastUpBy(const View& view) {
    auto& up = timedToastsUp();
    up.erase(std::remove_if(up.begin(), up.end(), [](const auto& t) { return t.expired(); }), up.end());
    for (const auto& weak : up) {
      auto toast = weak.lock();
      View* place = toast ? toast->place() : nullptr;
      if (place && relatedViews(*place, view)) return true;
    }
    return false;
  }
};

QZToastLine::~QZToastLine() {
  if (waiting.empty()) return;
  // The view went away with toasts it never showed: they go to the window it was last in.
  std::vector<std::shared_ptr<QZToastView>> toasts;
  for (auto& w : waiting) toasts.push_back(std::move(w.toast));
  std::weak_ptr<View> window = lastWindow_;
  os::RunLoop::main().async([toasts, window] {
    auto shown = window.lock();
    for (const auto& toast : toasts) {
      if (toast->dismissing_) continue;  // dismissed meanwhile
      if (shown) {
        QZToastView::tell(*shown, toast);
        continue;
      }
      QZLogInfo("toast never shown, dropped with its view: %@", toast->text_);
      toast->dismissing_ = true;
      if (auto unseen = std::exchange(toast->owed_.unseen, nullptr)) unseen();  // its words go back
      if (toast->completion_) {
        auto completion = std::move(toast->completion_);
        toast->completion_ = nullptr;
        completion();
      }
    }
  });
}

void QZToastLine::advance() {
  static bool advancing = false, again = false;
  if (advancing) {
    again = true;
    return;
  }
  advancing = true;
  do {
    again = false;
    auto& all = lines();
    std::vector<std::shared_ptr<QZToastLine>> live;
    for (const auto& weak : all) {
      auto line = weak.lock();
      if (line && !line->waiting.empty()) {
        live.push_back(line);
      } else if (line) {
        line->listed_ = false;
      }
    }
    all.assign(live.begin(), live.end());
    // Every waiting toast in the order told; one whose view or an earlier one's is related waits on.
    std::vector<std::pair<unsigned long long, std::shared_ptr<QZToastLine>>> order;
    for (const auto& line : live)
      for (const auto& w : line->waiting) order.emplace_back(w.told, line);
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ViewRef> heldBack;
    for (const auto& [told, line] : order) {
      auto host = line->host();
      if (!host) continue;
      bool blocked = line->waiting.empty() || line->waiting.front().told != told;
      blocked = blocked || std::any_of(heldBack.begin(), heldBack.end(), [&](const ViewRef& h) { return relatedViews(*h, *host); });
      blocked = blocked || (line->waiting.front().toast->timed_ && !line->hostInWindow());
      blocked = blocked || timedToastUpBy(*host);
      if (blocked) {
        heldBack.push_back(host);
        continue;
      }
      auto next = std::move(line->waiting.front().toast);
      line->waiting.pop_front();
      next->line_.reset();
      line->follow();
      if (next->owedNoMore()) continue;  // the next one of its line may come in this pass
      next->putOn(*host);
    }
  } while (again);
  advancing = false;
}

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
  toast->text_ = text;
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
  toast->timed_ = true;
  return tell(*view, toast);
}

std::shared_ptr<QZToastView> QZToastView::presentOwnToastWithin(const ViewRef& view, QZToastIconType icon,
                                                                const std::string& text, double duration,
                                                                QZToastOwed owed) {
  if (!view) return nullptr;
  auto toast = initWithText(text, icon);
  toast->second_ = duration;
  toast->timed_ = true;
  toast->own_ = true;
  toast->owed_ = std::move(owed);
  return tell(*view, toast);
}

bool QZToastView::owedNoMore() {
  if (!owed_.stillOwed || owed_.stillOwed()) return false;
  QZLogInfo("toast not shown, its words are no longer the screen's: %@", text_);
  dismissing_ = true;
  auto unseen = std::move(owed_.unseen);
  owed_ = {};
  if (unseen) unseen();
  if (completion_) {
    auto completion = std::move(completion_);
    completion_ = nullptr;
    completion();
  }
  return true;
}

std::shared_ptr<QZToastView> QZToastView::presentModalToastWithin(const ViewRef& view, QZToastIconType icon,
                                                                  const std::string& text, double duration,
                                                                  std::function<void()> completion) {
  if (!view) return nullptr;
  auto toast = initWithText(text, icon);
  toast->second_ = duration;
  toast->completion_ = std::move(completion);
  toast->timed_ = true;
  toast->backing_ = Backing::viewBounds;
  return tell(*view, toast);
}

std::shared_ptr<QZToastView> QZToastView::presentToastWithin(const ViewRef& view, const std::string& text) {
  if (!view) return nullptr;
  return tell(*view, initWithText(text, QZToastIconType::activity));
}

std::shared_ptr<QZToastView> QZToastView::presentToastWithText(const std::string& text) {
  auto window = Application::sharedApplication().keyWindow();
  if (!window) return nullptr;
  auto toast = initWithText(text, QZToastIconType::activity);
  toast->backing_ = Backing::belowBars;
  return tell(*window, toast);
}

std::shared_ptr<QZToastView> QZToastView::presentModelToastWithin(const ViewRef& view, const std::string& text) {
  if (!view) return nullptr;
  auto toast = initWithText(text, QZToastIconType::none);
  toast->backing_ = Backing::viewSize;
  return tell(*view, toast);
}

// Whether the view is on a page going from sight: another page slides over it, or it slides away. Its
// view stays in the window while the move runs, yet nobody reads it.
bool QZToastView::onAPageGoingAway(const View& view) {
  for (const View* v = &view; v; v = v->superview().get()) {
    auto* page = dynamic_cast<ViewController*>(v->nextResponder());
    if (!page || page->viewIfLoaded().get() != v) continue;
    // (Only the move: a page that never heard appearance calls, a child added by hand, reads as gone.)
    for (const ViewController* p = page; p; p = p->parentViewController().get()) {
      if (p->appearanceState() == ViewController::AppearanceState::disappearing) return true;
    }
    return false;
  }
  return false;
}

std::shared_ptr<QZToastView> QZToastView::tell(View& view, std::shared_ptr<QZToastView> toast) {
  auto line = QZToastLine::ofMade(view);
  line->hostInWindow();  // notes the window the view is in
  if (toast->timed_ && !toast->own_) {
    if (line->waiting.empty()) {
      // The same words up on the view, nothing waiting: their time starts again.
      for (const auto& weak : timedToastsUp()) {
        auto up = weak.lock();
        if (!up || up->dismissing_ || up->place() != &view || !up->sameWords(*toast)) continue;
        up->second_ = toast->second_;
        up->addCompletion(std::move(toast->completion_));
        up->showToast();
        return up;
      }
    } else if (const auto& last = line->waiting.back().toast; last->timed_ && last->sameWords(*toast)) {
      last->addCompletion(std::move(toast->completion_));  // told already
      return last;
    }
  }
  line->enqueue(toast);
  QZToastLine::advance();
  line->follow();  // still waiting: the line hears the view come into a window
  return toast;
}

void QZToastView::putOn(View& view) {
  ViewRef container = view.shared_from_this_as<View>();
  ViewRef background;
  switch (backing_) {
    case Backing::none:
      break;
    case Backing::viewBounds:
      background = std::make_shared<View>(view.bounds());
      break;
    case Backing::viewSize:
      background = std::make_shared<View>(Rect(0, 0, view.bounds().width(), view.bounds().height()));
      break;
    case Backing::belowBars: {
      // The application frame is the screen below the status bar; the toast goes below the navigation bar.
      Rect screen = Screen::main().bounds;
      background = std::make_shared<View>(Rect(0, 64, screen.width(), screen.height() - 20 - 44 - 20));
      break;
    }
  }
  if (background) {
    view.addSubview(background);
    backgoundView_ = background;
    container = background;
  }
  auto self = std::static_pointer_cast<QZToastView>(shared_from_this());
  container->addSubview(self);
  if (!timed_) setCenter(container->bounds().center());
  pushToStack();
  if (timed_) {
    showToast();
    timedToastsUp().push_back(self);
  }
  if (owed_.seen || owed_.unseen) {
    // Whether its words were seen: still in a window a moment later (held until then).
    os::RunLoop::main().after(std::min(kSeenAfter, timed_ ? second_ : kSeenAfter), [self] {
      auto seen = std::exchange(self->owed_.seen, nullptr);
      auto unseen = std::exchange(self->owed_.unseen, nullptr);
      bool up = self->superview() && self->window() && !onAPageGoingAway(*self);
      if (!up) QZLogInfo("toast gone from sight before its words were seen: %@", self->text_);
      if (auto run = up ? seen : unseen) run();
    });
  }
}

bool QZToastView::sameWords(const QZToastView& other) const {
  return iconType_ == other.iconType_ && text_ == other.text_;
}

void QZToastView::addCompletion(std::function<void()> completion) {
  if (!completion) return;
  if (!completion_) {
    completion_ = std::move(completion);
    return;
  }
  completion_ = [first = std::move(completion_), second = std::move(completion)] {
    first();
    second();
  };
}

size_t QZToastView::waitingToasts(const View& view) {
  auto line = QZToastLine::of(view);
  return line ? line->waiting.size() : 0;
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
  if (auto line = line_.lock()) {
    // Never shown: it leaves its line, and what waited behind it may come.
    auto self = std::static_pointer_cast<QZToastView>(shared_from_this());
    line_.reset();
    line->remove(*this);
    if (completion_) {
      auto completion = std::move(completion_);
      completion_ = nullptr;
      completion();
    }
    QZToastLine::advance();
    return;
  }
  if (timer_) timer_->invalidate();
  timer_.reset();
  popFromStack();
  auto self = std::static_pointer_cast<QZToastView>(shared_from_this());
  // Its time is over: the next toast told may come, over it as it fades out.
  auto& up = timedToastsUp();
  up.erase(std::remove_if(up.begin(), up.end(), [&](const auto& t) { return t.expired() || t.lock() == self; }), up.end());
  QZToastLine::advance();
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
