/*
 * Shows columns of rows with the chosen row of each in the middle. Row counts and selections are
 * cached per component and loaded from the data source on first need, while titles and sizes are
 * asked of the delegate as they are used. Changes to the cache request a layout, and
 * layoutSubviews() then places labels just for the rows near each selection. A finished drag goes
 * through userSelectRow(), the one path that tells the delegate; selectRow() is silent.
 */
#include "os/ui/PickerView.h"

#include <algorithm>
#include <cmath>

#include "os/ui/GestureRecognizer.h"
#include "os/ui/Label.h"
#include "os/ui/Screen.h"
#include "os/foundation/ThreadChecker.h"

namespace os::ui {

PickerView::PickerView() : PickerView(Rect(0, 0, Screen::main().bounds.width(), kHeight)) {}

// Rows at the top and bottom may be placed partly outside the frame, so they must be clipped.
PickerView::PickerView(const Rect& frame) : View(frame) { setClipsToBounds(true); }

void PickerView::setDataSource(std::weak_ptr<PickerViewDataSource> d) {
  OS_DCHECK_MAIN_THREAD();
  dataSource_ = std::move(d);
  // Only marks the cache stale; the new source is asked when something next calls ensureLoaded().
  loaded_ = false;
  setNeedsLayout();
}

void PickerView::setDelegate(std::weak_ptr<PickerViewDelegate> d) {
  OS_DCHECK_MAIN_THREAD();
  delegate_ = std::move(d);
  setNeedsLayout();
}

void PickerView::setShowsSelectionIndicator(bool s) {
  OS_DCHECK_MAIN_THREAD();
  showsIndicator_ = s;
  setNeedsLayout();
}

void PickerView::ensureLoaded() {
  if (!loaded_) reloadAllComponents();
}

void PickerView::reloadAllComponents() {
  // Set before the data source is called, so that a source which asks the picker for its counts
  // does not start another load.
  loaded_ = true;
  auto ds = dataSource();
  long n = ds ? std::max(0L, ds->numberOfComponentsInPickerView(*this)) : 0;
  rows_.assign(static_cast<size_t>(n), 0);
  // Unlike the row counts, the selections survive a reload, and loadComponent() then fits them to
  // the new counts: row 7 becomes row 4 when five rows remain.
  selected_.resize(static_cast<size_t>(n), 0);
  for (long c = 0; c < n; ++c) loadComponent(c);
  setNeedsLayout();
}

void PickerView::reloadComponent(long component) {
  ensureLoaded();
  if (component < 0 || component >= static_cast<long>(rows_.size())) return;
  loadComponent(component);
  setNeedsLayout();
}

void PickerView::loadComponent(long c) {
  auto ds = dataSource();
  long rows = ds ? std::max(0L, ds->pickerViewNumberOfRowsInComponent(*this, c)) : 0;
  rows_[static_cast<size_t>(c)] = rows;
  long& sel = selected_[static_cast<size_t>(c)];
  // No rows is a case of its own, because std::clamp must not get an upper bound of -1.
  sel = rows == 0 ? 0 : std::clamp(sel, 0L, rows - 1);
}

long PickerView::numberOfComponents() {
  ensureLoaded();
  return static_cast<long>(rows_.size());
}

long PickerView::numberOfRowsInComponent(long component) {
  ensureLoaded();
  if (component < 0 || component >= static_cast<long>(rows_.size())) return 0;
  return rows_[static_cast<size_t>(component)];
}

void PickerView::selectRow(long row, long component, bool) {
  ensureLoaded();
  if (component < 0 || component >= static_cast<long>(rows_.size())) return;
  long rows = rows_[static_cast<size_t>(component)];
  selected_[static_cast<size_t>(component)] = rows == 0 ? 0 : std::clamp(row, 0L, rows - 1);
  setNeedsLayout();
}

long PickerView::selectedRowInComponent(long component) {
  ensureLoaded();
  if (component < 0 || component >= static_cast<long>(rows_.size())) return -1;
  // The stored index is 0 for an empty component, so it has to be told apart from a real first row
  // here.
  if (rows_[static_cast<size_t>(component)] == 0) return -1;
  return selected_[static_cast<size_t>(component)];
}

void PickerView::userSelectRow(long row, long component) {
  ensureLoaded();
  if (component < 0 || component >= static_cast<long>(rows_.size())) return;
  if (rows_[static_cast<size_t>(component)] == 0) return;
  selectRow(row, component);
  // Keeps the picker alive if the delegate drops its last owner during the call. It also means a
  // shared_ptr must own the picker, or shared_from_this() throws.
  auto keep = shared_from_this();
  // Reports the stored row, after clamping, and does so even when the clamp left the selection
  // where it was.
  if (auto d = delegate()) d->pickerViewDidSelectRow(*this, selected_[static_cast<size_t>(component)], component);
}

std::string PickerView::titleForRow(long row, long component) {
  auto d = delegate();
  if (!d) return "";
  // An attributed title wins over the plain one, but only its text is used.
  if (auto a = d->pickerViewAttributedTitleForRow(*this, row, component)) return a->string();
  return d->pickerViewTitleForRow(*this, row, component).value_or("");
}

double PickerView::rowHeight(long component) {
  auto d = delegate();
  auto h = d ? d->pickerViewRowHeightForComponent(*this, component) : std::nullopt;
  // Zero and negative heights fall back to the default, since layout and the drag divide by this
  // value.
  return h && *h > 0 ? *h : kDefaultRowHeight;
}

double PickerView::componentWidth(long component) {
  long n = static_cast<long>(rows_.size());
  if (n == 0) return 0;
  if (auto d = delegate())
    if (auto w = d->pickerViewWidthForComponent(*this, component)) return *w;
  return bounds().width() / static_cast<double>(n);
}

double PickerView::componentX(long component) {
  double x = 0;
  for (long c = 0; c < component; ++c) x += componentWidth(c);
  // Components narrower than the wheel sit centred in it.
  double total = 0;
  for (long c = 0; c < static_cast<long>(rows_.size()); ++c) total += componentWidth(c);
  // Two components of 100 in a picker 320 wide leave 120 over, so they start at 60 and 160. When
  // the total is wider than the picker, the first starts at 0.
  return x + std::max(0.0, (bounds().width() - total) / 2);
}

Size PickerView::rowSizeForComponent(long component) {
  ensureLoaded();
  return {componentWidth(component), rowHeight(component)};
}

void PickerView::didMoveToSuperview() {
  // The gesture is set up here because no shared_ptr owns the picker yet in its constructor. Later
  // moves find pan_ set and do not add a second one.
  if (pan_ || weak_from_this().expired()) return;
  pan_ = std::make_shared<PanGestureRecognizer>();
  // The picker owns the recognizer, so a strong reference in the handler would form a cycle that
  // keeps both alive.
  std::weak_ptr<PickerView> weak = std::static_pointer_cast<PickerView>(shared_from_this());
  pan_->addTarget(this, [weak](GestureRecognizer&) {
    if (auto self = weak.lock()) self->handlePan();
  });
  addGestureRecognizer(pan_);
}

void PickerView::handlePan() {
  if (pan_->state() != GestureRecognizer::State::ended) return;
  Point start = pan_->locationInView(this);
  Point t = pan_->translationInView(this);
  // Goes back to where the drag began, so that drifting sideways does not turn a neighbouring
  // component.
  start = {start.x - t.x, start.y - t.y};
  for (long c = 0; c < static_cast<long>(rows_.size()); ++c) {
    double x = componentX(c);
    if (start.x < x || start.x >= x + componentWidth(c)) continue;
    // Dragging up selects later rows: with rows 32 high, a translation of -70 gives 2.19, rounded
    // to two rows on. Less than half a row changes nothing, and selectRow() clamps a drag past
    // either end.
    long delta = std::lround(-t.y / rowHeight(c));
    if (delta != 0) userSelectRow(selected_[static_cast<size_t>(c)] + delta, c);
    return;
  }
}

void PickerView::layoutSubviews() {
  View::layoutSubviews();
  ensureLoaded();
  if (weak_from_this().expired()) return;
  double mid = bounds().height() / 2;
  size_t used = 0;
  // Hands out labels from a pool in order, making one only when all are in use. The loop after the
  // rows hides the labels this pass did not need.
  auto label = [&]() {
    if (used == labels_.size()) {
      auto l = std::make_shared<Label>();
      l->setTextAlignment(TextAlignment::center);
      l->setFont(Font::systemFont(20));
      labels_.push_back(l);
      addSubview(l);
    }
    auto l = labels_[used++];
    l->setHidden(false);
    return l;
  };
  double indicatorHeight = kDefaultRowHeight;
  for (long c = 0; c < static_cast<long>(rows_.size()); ++c) {
    double rh = rowHeight(c), x = componentX(c), w = componentWidth(c);
    if (c == 0) indicatorHeight = rh;
    long rows = rows_[static_cast<size_t>(c)], sel = selected_[static_cast<size_t>(c)];
    // Rounded up to include partly visible rows: a height of 216 with rows of 32 gives 108 / 32 =
    // 3.375, so up to four rows on each side of the selected one, which sits at y = 92.
    long reach = static_cast<long>(std::ceil(mid / rh));
    for (long r = std::max(0L, sel - reach); r < std::min(rows, sel + reach + 1); ++r) {
      auto l = label();
      double y = mid - rh / 2 + static_cast<double>(r - sel) * rh;
      l->setFrame(Rect(x, y, w, rh));
      l->setText(titleForRow(r, c));
      l->setTextColor(r == sel ? Color::black() : Color::white(0.6));
    }
  }
  for (size_t i = used; i < labels_.size(); ++i) labels_[i]->setHidden(true);

  if (!lineTop_) {
    lineTop_ = std::make_shared<View>();
    lineBottom_ = std::make_shared<View>();
    for (auto& l : {lineTop_, lineBottom_}) {
      l->setBackgroundColor(Color::rgb(0xC8C7CC));
      addSubview(l);
    }
  }
  // One device pixel, for example 0.5 points at scale 2; the lower bound of 1 avoids dividing by a
  // zero scale.
  double hairline = 1.0 / std::max(1.0, Screen::main().scale);
  // Both lines lie just inside the band of the selected row, whose height comes from the first
  // component.
  lineTop_->setFrame(Rect(0, mid - indicatorHeight / 2, bounds().width(), hairline));
  lineBottom_->setFrame(Rect(0, mid + indicatorHeight / 2 - hairline, bounds().width(), hairline));
  lineTop_->setHidden(!showsIndicator_);
  lineBottom_->setHidden(!showsIndicator_);
}

}  // namespace os::ui
