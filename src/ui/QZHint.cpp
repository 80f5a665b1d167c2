#include "ui/QZHint.h"

#include <mutex>
#include <vector>

#include "os/foundation/RunLoop.h"
#include "os/ui/Label.h"

using namespace os::ui;

namespace {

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
  auto box = std::make_shared<View>(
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

void QZHint::toast(const std::string& text, const ViewRef& view, float displaytime, int postion) {
  std::lock_guard<std::recursive_mutex> lock(hintLock());
  if (!view) return;
  for (auto& v : view->subviews())
    if (v->tag() == kHintTag) return;  // one hint at a time: the new text is dropped
  auto hint = makeHint(text, *view, 230, TextAlignment::center, postion);
  hint->setTag(kHintTag);
  view->addSubview(hint);
  // Full size for the display time, then 0.2 s shrinking to 0.8, 0.2 s waiting, 0.2 s fading.
  later(hint, displaytime, [](const ViewRef& h) {
    View::animate(0.2, [h] { h->setTransform(AffineTransform::scale(0.8, 0.8)); }, [h](bool) {
      later(h, 0.2, [](const ViewRef& h2) {
        View::animate(0.2, [h2] { h2->setAlpha(0); }, [h2](bool) { h2->removeFromSuperview(); });
      });
    });
  });
}

void QZHint::dismiss(const ViewRef& view) {
  std::lock_guard<std::recursive_mutex> lock(hintLock());
  if (!view) return;
  for (const auto& v : std::vector<ViewRef>(view->subviews())) {
    if (v->tag() == kHintTag) v->removeFromSuperview();
  }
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
