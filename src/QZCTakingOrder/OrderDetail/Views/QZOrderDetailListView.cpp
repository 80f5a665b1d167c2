/*
 * Stacks a section's lines from top to bottom, with viewHeight_ as the cursor shared by the adding
 * methods. Each line is created at or just below the cursor, and its bottom edge plus any gap goes
 * to grow, which moves the cursor and resizes the view, so the order of calls is the order on
 * screen. The buttons are placed from the bounds as they are at the moment of the call, so they
 * are added after the lines they should align with.
 */
#include "QZCTakingOrder/OrderDetail/Views/QZOrderDetailListView.h"

#include "QZCTakingOrder/OrderDetail/Views/QZOrderDetailViews.h"
#include "os/ui/Font.h"
#include "os/ui/Label.h"
#include "os/ui/Layer.h"
#include "ui/QZXColorCategory.h"

using namespace os::ui;

QZOrderDetailListView::QZOrderDetailListView(const Rect& frame) : View(frame) {
  setBackgroundColor(Color::white());
}

// Takes an absolute y in this view's coordinates, not an increment, and assigns it without
// comparing, so a smaller value would shrink the section. The height given to the constructor
// lasts only until the first call.
void QZOrderDetailListView::grow(double bottom) {
  viewHeight_ = bottom;
  Rect f = frame();
  f.size.height = viewHeight_;
  setFrame(f);
}

void QZOrderDetailListView::addTitleView(const std::string& text) {
  auto title = QZNibLoadView::make<QZOrderDetailTitleView>();
  title->setFrame(Rect(15, viewHeight_, bounds().width() - 30, 30));
  title->setTitle(text);
  addSubview(title);
  grow(title->frame().maxY());
}

// Adds the label 20 below the cursor but leaves the cursor alone, so the caller must call grow.
// With the cursor at 40 the label spans 60 to 96, and the callers' extra 20 moves the cursor to
// 116.
std::shared_ptr<Label> QZOrderDetailListView::digitalLabel(const std::string& text, const Color& color) {
  auto l = std::make_shared<Label>(Rect(0, viewHeight_ + 20, bounds().width(), 36));
  l->setTextAlignment(TextAlignment::center);
  l->setFont(Font::systemFont(36));
  l->setTextColor(color);
  l->setText(text);
  addSubview(l);
  return l;
}

void QZOrderDetailListView::addDigitalView(const std::string& text, const Color& color,
                                           const std::optional<AttributedString>& attributed) {
  auto l = digitalLabel(text, color);
  // Set after the plain text, so the styled text is the one that shows.
  if (attributed) l->setAttributedText(*attributed);
  grow(l->frame().maxY() + 20);
}

void QZOrderDetailListView::addDigitalView(const std::string& text) { addDigitalView(text, qzx_colorWithRGB(0x555555)); }

void QZOrderDetailListView::addDigitalViewAttributed(const std::string& text, const std::optional<AttributedString>& attributed) {
  auto l = digitalLabel(text, qzx_colorWithRGB(0x555555));
  l->setAttributedText(attributed.value_or(AttributedString()));
  grow(l->frame().maxY() + 20);
}

void QZOrderDetailListView::addKeyValues(const std::vector<QZOrderDetailRow>& rows) {
  // Each row takes 26: 15 for the row and 11 for the gap, which also follows the last one. Three
  // rows started at 40 land at 40, 66 and 92 and leave the cursor at 118.
  for (const auto& row : rows) {
    auto v = QZNibLoadView::make<QZOrderDetailWaterSingleView>();
    v->setFrame(Rect(35, viewHeight_, bounds().width() - 70, 15));
    v->setTitleValue(row.title, row.value);
    addSubview(v);
    grow(v->frame().maxY() + 11);
  }
}

void QZOrderDetailListView::addTextLabel(const std::string& text, bool isTextAlignCenter) {
  auto l = std::make_shared<Label>(Rect(isTextAlignCenter ? 0 : 20, viewHeight_ + 20, bounds().width(), 15));
  l->setText(text);
  l->setTextColor(qzx_colorWithRGB(0x555555));
  l->setFont(Font::systemFont(15));
  l->setTextAlignment(isTextAlignCenter ? TextAlignment::center : TextAlignment::left);
  addSubview(l);
  grow(l->frame().maxY());
}

void QZOrderDetailListView::addPrintButton() {
  double w = bounds().width();
  // Centred on the height reached so far, and not moved by lines added later. In bounds of 375 by
  // 120 the button lands at x 271, y 46.
  auto b = std::make_shared<Button>(Rect(w - 20 - 84, (bounds().height() - 28) / 2, 84, 28));
  b->setTitle(std::string("打印面单"), ControlState::normal);
  b->setTitleColor(qzx_colorWithRGB(0x0085FF), ControlState::normal);
  b->setTitleColor(Color::white(), ControlState::highlighted);
  b->titleLabel()->setFont(Font::systemFont(14));
  b->titleLabel()->setTextAlignment(TextAlignment::center);
  b->layer().setCornerRadius(4);
  b->layer().setMasksToBounds(true);
  b->layer().setBorderWidth(0.5);
  b->layer().setBorderColor(qzx_colorWithRGB(0x0085FF));
  // The view holds the button and the button holds this handler, so a strong reference here would
  // keep the section alive in a cycle.
  auto weak = weak_from_this_as<QZOrderDetailListView>();
  b->addTarget(this, [weak](Control& sender) {
    auto self = weak.lock();
    if (!self) return;
    if (auto d = self->delegate.lock()) d->printWaybillData(static_cast<Button&>(sender));
  }, ControlEvent::touchUpInside);
  addSubview(b);
}

void QZOrderDetailListView::addPunishRoleButton() {
  double w = bounds().width();
  // The bottom edge lies 20 below the current bounds: at a height of 120 the button spans 112 to
  // 140. The section encloses it only once it has grown by at least 20 more.
  auto b = std::make_shared<Button>(Rect(w - 35 - 84, bounds().height() + 20 - 28, 84, 28));
  b->setTitle(std::string("了解处罚规则"), ControlState::normal);
  b->setTitleColor(qzx_colorWithRGB(0x0085FF), ControlState::normal);
  // The named font can be absent, in which case the system font of the same size is used.
  auto font = Font::named("PingFang-SC-Regular", 14);
  b->titleLabel()->setFont(font ? *font : Font::systemFont(14));
  b->setContentHorizontalAlignment(ContentHorizontalAlignment::right);
  auto weak = weak_from_this_as<QZOrderDetailListView>();
  b->addTarget(this, [weak](Control&) {
    auto self = weak.lock();
    if (!self) return;
    if (auto d = self->delegate.lock()) d->gotoPunishRolePage();
  }, ControlEvent::touchUpInside);
  addSubview(b);
}

// Takes a distance relative to the cursor, unlike grow, and leaves blank space of that height.
void QZOrderDetailListView::addHeight(double h) { grow(viewHeight_ + h); }
