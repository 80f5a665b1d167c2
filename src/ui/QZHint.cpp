#include "ui/QZHint.h"

#include <deque>
#include <mutex>
#include <vector>

#include "base/QZXLog.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/Label.h"

using namespace os::ui;

namespace {

// The texts waiting behind the hint up over one view, attached to that view.
struct HintWaiting {
  std::string text;
  float displaytime;
  int postion;
};
class HintQueue : public os::Object {
 public:
  ~HintQueue() override {
    for (const auto& w : waiting) QZLogInfo("hint never shown, dropped with its view: %@", w.text);
  }
  std::deque<HintWaiting> waiting;
  std::string upText;
};
const char kHintQueueKey = 0;

std::shared_ptr<HintQueue> hintQueueOf(View& view, bool make) {
  auto queue = std::dynamic_pointer_cast<HintQueue>(view.associatedObject(&kHintQueueKey));
  if (!queue && make) {
    queue = std::make_shared<HintQueue>();
    view.setAssociatedObject(&kHintQueueKey, queue);
  }
  return queue;
}

ViewRef hintUp(const View& view) {
  for (const auto& v : view.subviews())
    if (v->tag() == QZHint::kHintTag) return v;
  return nullptr;
}

// The box a hint's text stands in: a class of its own, so a tool reading the screen can tell a hint
// from the page's own views.
class QZHintBox final : public View {
 public:
  using View::View;
};

std::recursive_mutex& hintLock() {
  static std::recursive_mutex m;
  return m;
}

// The container of a hint: the label placed at (15, 15) of a black box 30 points larger.
ViewRef makeHint(const std::string& text, const View& view, double labelWidth, std::optional<TextAlignment> align,
                 int postion) {
  auto label = std::make_shared<Label>(Rect(15, 15, labelWidth, 30));
  label->setNumberOfLines(0);
  if (align) label->setTextAlignment(*align);
  label->setText(text);
  label->setFont(Font::boldSystemFont(16));
  label->setTextColor(Color::white());
  label->setBackgroundColor(Color::clear());
  label->sizeToFit();
  Size ls = label->frame().size;
  double y = postion < 0 ? (view.bounds().height() - ls.height - 30) / 2 : double(postion);
  auto box = std::make_shared<QZHintBox>(
      Rect((view.bounds().width() - ls.width - 30) / 2, y, ls.width + 30, ls.height + 30));
  label->setFrame(Rect(15, 15, ls.width, ls.height));
  box->addSubview(label);
  box->layer().setCornerRadius(7);
  box->setBackgroundColor(Color::black().withAlpha(0.7));
  return box;
}

// Runs `step` on the hint after `delay` seconds unless the hint has gone by then.
void later(const ViewRef& hint, double delay, std::function<void(const ViewRef&)> step) {
  std::weak_ptr<View> weak = hint;
  os::RunLoop::main().after(delay, [weak, step] {
    if (auto h = weak.lock()) step(h);
  });
}

}  // namespace

void QZHint::toast(const std::string& text, const ViewRef& view) { toast(text, view, 1.5f, -1); }

void QZHint::toast(const std::string& text, const ViewRef& view, float displaytime) {
  toast(text, view, displaytime, -1);
}

namespace {

void showHint(const std::string& text, const ViewRef& view, float displaytime, int postion);

// The next text waiting, once no hint is up over the view.
void showNextHint(const ViewRef& view) {
  auto queue = hintQueueOf(*view, false);
  if (!queue || queue->waiting.empty() || hintUp(*view)) return;
  HintWaiting next = std::move(queue->waiting.front());
  queue->waiting.pop_front();
  showHint(next.text, view, next.displaytime, next.postion);
}

void showHint(const std::string& text, const ViewRef& view, float displaytime, int postion) {
  auto hint = makeHint(text, *view, 230, TextAlignment::center, postion);
  hint->setTag(QZHint::kHintTag);
  view->addSubview(hint);
  hintQueueOf(*view, true)->upText = text;
  std::weak_ptr<View> weakView = view;
  // Full size for the display time, then 0.2 s shrinking to 0.8, 0.2 s waiting, 0.2 s fading; then the
  // next text waiting.
  later(hint, displaytime, [weakView](const ViewRef& h) {
    View::animate(0.2, [h] { h->setTransform(AffineTransform::scale(0.8, 0.8)); }, [h, weakView](bool) {
      later(h, 0.2, [weakView](const ViewRef& h2) {
        View::animate(0.2, [h2] { h2->setAlpha(0); }, [h2, weakView](bool) {
          h2->removeFromSuperview();
          std::lock_guard<std::recursive_mutex> lock(hintLock());
          if (auto v = weakView.lock()) showNextHint(v);
        });
      });
    });
  });
}

}  // namespace

void QZHint::toast(const std::string& text, const ViewRef& view, float displaytime, int postion) {
  std::lock_guard<std::recursive_mutex> lock(hintLock());
  if (!view) return;
  auto queue = hintQueueOf(*view, true);
  if (hintUp(*view) || !queue->waiting.empty()) {
    // Told already: the text showing, or the last one waiting.
    if (hintUp(*view) && queue->waiting.empty() && queue->upText == text) return;
    if (!queue->waiting.empty() && queue->waiting.back().text == text) return;
    queue->waiting.push_back({text, displaytime, postion});
    showNextHint(view);  // at once when the hint up went another way
    return;
  }
  showHint(text, view, displaytime, postion);
}

void QZHint::dismiss(const ViewRef& view) {
  std::lock_guard<std::recursive_mutex> lock(hintLock());
  if (!view) return;
  for (const auto& v : std::vector<ViewRef>(view->subviews())) {
    if (v->tag() == kHintTag) v->removeFromSuperview();
  }
  showNextHint(view);
}

size_t QZHint::waiting(const View& view) {
  auto queue = std::dynamic_pointer_cast<HintQueue>(view.associatedObject(&kHintQueueKey));
  return queue ? queue->waiting.size() : 0;
}

void QZHint::toastTransparency(const std::string& text, const ViewRef& view, float displaytime, int postion) {
  if (!view) return;
  ViewRef hint;
  for (auto& v : view->subviews())
    if (v->tag() == kHintTag) hint = v;
  if (hint) {
    view->addSubview(hint);  // to the front
  } else {
    hint = makeHint(text, *view, 200, std::nullopt, postion);
    view->addSubview(hint);
  }
  later(hint, displaytime, [](const ViewRef& h) {
    View::animate(
        0.4,
        [h] {
          h->setTransform(AffineTransform::scale(0.8, 0.8));
          h->setAlpha(0);
        },
        [h](bool) { h->removeFromSuperview(); });
  });
}
