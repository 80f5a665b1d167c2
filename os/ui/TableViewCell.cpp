/*
 * Builds and lays out one table row from parts that are mostly created on first use. Setters store
 * state and ask for a layout or refresh the selection look; assemble() then puts the parts into
 * the view tree, and layoutSubviews() gives them frames. Selection and highlight share one
 * backdrop view, kept behind the content. Touches go to the enclosing TableView, which decides
 * about selection, with tracking_ linking the start of a touch to its end. Parts attach only once
 * a shared_ptr owns the cell, so assemble() runs again from several entry points.
 */
#include "os/ui/TableViewCell.h"

#include <algorithm>
#include <cmath>

#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/Layer.h"
#include "os/ui/Path.h"
#include "os/ui/Screen.h"
#include "os/ui/TableView.h"
#include "os/ui/TextLayout.h"
#include "os/foundation/ThreadChecker.h"

namespace os::ui {

namespace {
// Gap at the left edge, on both sides of an image, right of the accessory and at the right end of
// the label area.
constexpr double kMargin = 15;
const Color kDetailGray = Color::rgb(0x8E8E93);
const Color kAccessoryGray = Color::rgb(0xC7C7CC);
}  // namespace

// contentView_ is created but not attached here: no shared_ptr owns the cell during construction,
// so weak_from_this() is still expired. assemble() attaches it later.
TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect(0, 0, Screen::main().bounds.width(), 44)),
      style_(style),
      reuseIdentifier_(std::move(reuseIdentifier)),
      contentView_(std::make_shared<View>(Rect(0, 0, Screen::main().bounds.width(), 44))) {
  setBackgroundColor(Color::white());
  contentView_->setAutoresizingMask(Autoresizing::flexibleWidth | Autoresizing::flexibleHeight);
}

// Creates the label on first call, so merely asking for it adds a view. It can be attached at
// once, even on a cell not yet in a table, because its parent contentView_ is already held by a
// shared_ptr.
std::shared_ptr<Label> TableViewCell::textLabel() {
  if (!textLabel_) {
    textLabel_ = std::make_shared<Label>();
    textLabel_->setFont(style_ == TableViewCellStyle::value2 ? Font::boldSystemFont(12) : Font::systemFont(17));
    if (style_ == TableViewCellStyle::value2) {
      textLabel_->setTextColor(Color::systemBlue());
      textLabel_->setTextAlignment(TextAlignment::right);
    }
    contentView_->addSubview(textLabel_);
    setNeedsLayout();
  }
  return textLabel_;
}

std::shared_ptr<Label> TableViewCell::detailTextLabel() {
  // The default style has no second label, so callers must be ready for nullptr.
  if (style_ == TableViewCellStyle::defaultStyle) return nullptr;
  if (!detailLabel_) {
    detailLabel_ = std::make_shared<Label>();
    switch (style_) {
      case TableViewCellStyle::value1:
        detailLabel_->setFont(Font::systemFont(17));
        detailLabel_->setTextColor(kDetailGray);
        detailLabel_->setTextAlignment(TextAlignment::right);
        break;
      case TableViewCellStyle::value2:
        detailLabel_->setFont(Font::systemFont(15));
        break;
      // The subtitle style lands here; the default style has already returned above.
      default:
        detailLabel_->setFont(Font::systemFont(12));
        break;
    }
    contentView_->addSubview(detailLabel_);
    setNeedsLayout();
  }
  return detailLabel_;
}

// An image view with no image takes no room: layoutSubviews() shifts the text only when image() is
// set.
std::shared_ptr<ImageView> TableViewCell::imageView() {
  if (!imageView_) {
    imageView_ = std::make_shared<ImageView>();
    contentView_->addSubview(imageView_);
    setNeedsLayout();
  }
  return imageView_;
}

void TableViewCell::setAccessoryType(TableViewCellAccessoryType t) {
  OS_DCHECK_MAIN_THREAD();
  accessoryType_ = t;
  // Dropping the old view is enough: assemble() builds one for the new type at the next layout,
  // provided no accessoryView_ is set, since that takes precedence.
  if (builtinAccessory_) builtinAccessory_->removeFromSuperview();
  builtinAccessory_ = nullptr;
  setNeedsLayout();
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> v) {
  OS_DCHECK_MAIN_THREAD();
  // A replaced view must be detached here because assemble() only adds views. Passing the same
  // view again leaves it in place.
  if (accessoryView_ && accessoryView_ != v) accessoryView_->removeFromSuperview();
  accessoryView_ = std::move(v);
  setNeedsLayout();
}

void TableViewCell::setSelectionStyle(TableViewCellSelectionStyle s) {
  OS_DCHECK_MAIN_THREAD();
  selectionStyle_ = s;
  updateSelectionLook();
}

void TableViewCell::setBackgroundView(std::shared_ptr<View> v) {
  OS_DCHECK_MAIN_THREAD();
  if (backgroundView_ && backgroundView_ != v) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(v);
  setNeedsLayout();
}

void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> v) {
  OS_DCHECK_MAIN_THREAD();
  if (selectedBackgroundView_ && selectedBackgroundView_ != v) selectedBackgroundView_->removeFromSuperview();
  selectedBackgroundView_ = std::move(v);
  updateSelectionLook();
}

void TableViewCell::setSeparatorInset(const EdgeInsets& e) {
  OS_DCHECK_MAIN_THREAD();
  separatorInset_ = e;
  // From now on inheritSeparatorInset() has no effect on this cell. prepareForReuse() does not
  // clear the flag, so it outlasts a trip through the pool.
  ownSeparatorInset_ = true;
  setNeedsLayout();
}

void TableViewCell::inheritSeparatorInset(const EdgeInsets& e) {
  if (ownSeparatorInset_ || separatorInset_ == e) return;
  separatorInset_ = e;
  setNeedsLayout();
}

void TableViewCell::setSeparatorShown(bool shown, const Color& color) {
  OS_DCHECK_MAIN_THREAD();
  // Unchanged values cost no layout; the colour and visibility reach separator_ in
  // layoutSubviews().
  if (separatorShown_ == shown && separatorColor_ == color) return;
  separatorShown_ = shown;
  separatorColor_ = color;
  setNeedsLayout();
}

// Changes only this cell's flag and look, at once; the second argument is ignored. The set of
// selected rows is kept separately by the table.
void TableViewCell::setSelected(bool selected, bool) {
  OS_DCHECK_MAIN_THREAD();
  selected_ = selected;
  updateSelectionLook();
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
  OS_DCHECK_MAIN_THREAD();
  highlighted_ = highlighted;
  updateSelectionLook();
}

// Resets only selection and touch state. Text, image and accessory stay from the previous row, so
// the data source must set them again. Clearing tracking_ keeps a touch begun on the old row from
// being reported for the new one.
void TableViewCell::prepareForReuse() {
  selected_ = highlighted_ = false;
  tracking_ = false;
  updateSelectionLook();
}

std::shared_ptr<TableView> TableViewCell::tableView() const {
  for (auto v = superview(); v; v = v->superview())
    if (auto t = std::dynamic_pointer_cast<TableView>(v)) return t;
  return nullptr;
}

// Picks the custom backdrop or a lazily made gray one, and shows it while the cell is selected or
// highlighted, unless the style is none. When no longer needed it is hidden rather than removed,
// so the next selection need not insert it again.
void TableViewCell::updateSelectionLook() {
  bool shown = (selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::none;
  auto view = selectedBackgroundView_;
  if (!view) {
    if (!defaultSelectedBackground_) {
      defaultSelectedBackground_ = std::make_shared<View>();
      defaultSelectedBackground_->setBackgroundColor(Color::rgb(0xD9D9D9));
    }
    view = defaultSelectedBackground_;
  }
  // Both backdrops can be in the tree after a custom one is set, so the gray one must be hidden
  // explicitly.
  if (defaultSelectedBackground_ && defaultSelectedBackground_ != view) defaultSelectedBackground_->setHidden(true);
  view->setHidden(!shown);
  // Without a shared owner the view cannot be attached yet; the flags remain and assemble() calls
  // this again. Index 1 puts the backdrop just above an attached backgroundView_, index 0 at the
  // very back, so it stays below the content either way.
  if (shown && view->superview().get() != this && !weak_from_this().expired()) {
    insertSubview(view, backgroundView_ && backgroundView_->superview().get() == this ? 1 : 0);
    view->setFrame(bounds());
  }
}

// Returns a view at origin 0,0 whose size matters: layoutSubviews() keeps the size and sets only
// the position. Type none gives nullptr.
std::shared_ptr<View> TableViewCell::makeAccessory() const {
  switch (accessoryType_) {
    case TableViewCellAccessoryType::disclosureIndicator:
    case TableViewCellAccessoryType::detailDisclosureButton: {
      // A thin chevron pointing right.
      auto v = std::make_shared<View>(Rect(0, 0, 8, 13));
      auto chevron = std::make_shared<ShapeLayer>();
      chevron->setFrame(Rect(0, 0, 8, 13));
      Path p;
      p.moveTo({1, 1});
      p.lineTo({6.5, 6.5});
      p.lineTo({1, 12});
      chevron->setPath(p);
      // No fill, so the open path is drawn as a line only. Its points stay at least 1 from the
      // edges, half the line width.
      chevron->setFillColor(std::nullopt);
      chevron->setStrokeColor(kAccessoryGray);
      chevron->setLineWidth(2);
      v->layer().addSublayer(chevron);
      v->setUserInteractionEnabled(false);
      return v;
    }
    case TableViewCellAccessoryType::checkmark: {
      auto v = std::make_shared<View>(Rect(0, 0, 14, 11));
      auto tick = std::make_shared<ShapeLayer>();
      tick->setFrame(Rect(0, 0, 14, 11));
      Path p;
      p.moveTo({1, 6});
      p.lineTo({5, 10});
      p.lineTo({13, 1});
      tick->setPath(p);
      tick->setFillColor(std::nullopt);
      tick->setStrokeColor(tintColor());
      tick->setLineWidth(2);
      v->layer().addSublayer(tick);
      v->setUserInteractionEnabled(false);
      return v;
    }
    case TableViewCellAccessoryType::detailButton: {
      auto v = std::make_shared<Label>(Rect(0, 0, 22, 22));
      v->setText("i");
      v->setTextAlignment(TextAlignment::center);
      v->setTextColor(tintColor());
      // Half of the 22 side, which makes the border a circle.
      v->layer().setCornerRadius(11);
      v->layer().setBorderWidth(1);
      v->layer().setBorderColor(tintColor());
      return v;
    }
    case TableViewCellAccessoryType::none:
      break;
  }
  return nullptr;
}

// Safe to repeat: each part is added only if this cell is not yet its parent. On a first pass with
// every part present and the cell selected, the order from the back is background, selection
// backdrop, content, accessory, separator.
void TableViewCell::assemble() {
  if (weak_from_this().expired()) return;
  if (backgroundView_ && backgroundView_->superview().get() != this) insertSubview(backgroundView_, 0);
  if (contentView_->superview().get() != this) addSubview(contentView_);
  updateSelectionLook();
  if (!accessoryView_ && !builtinAccessory_) builtinAccessory_ = makeAccessory();
  auto accessory = accessoryView_ ? accessoryView_ : builtinAccessory_;
  if (accessory && accessory->superview().get() != this) addSubview(accessory);
  if (!separator_) {
    separator_ = std::make_shared<View>();
    separator_->setUserInteractionEnabled(false);
  }
  if (separator_->superview().get() != this) addSubview(separator_);
}

void TableViewCell::didMoveToSuperview() { assemble(); }

ViewRef TableViewCell::hitTest(Point p) {
  // A touch may arrive before the first layout, so the parts are attached before the search.
  assemble();
  return View::hitTest(p);
}

// Works from the right: the accessory fixes the content width, which limits the labels. For a 320
// by 44 cell with the 8 by 13 chevron, the accessory is at x = 297, the content is 287 wide and
// the labels end at 272.
void TableViewCell::layoutSubviews() {
  assemble();
  View::layoutSubviews();
  double w = bounds().width(), h = bounds().height();
  if (backgroundView_) backgroundView_->setFrame(bounds());
  if (selectedBackgroundView_) selectedBackgroundView_->setFrame(bounds());
  if (defaultSelectedBackground_) defaultSelectedBackground_->setFrame(bounds());

  auto accessory = accessoryView_ ? accessoryView_ : builtinAccessory_;
  double contentWidth = w;
  if (accessory) {
    Size s = accessory->frame().size;
    double x = w - kMargin - s.width;
    accessory->setFrame(Rect(x, std::round((h - s.height) / 2), s.width, s.height));
    contentWidth = x - 10;
  }
  contentView_->setFrame(Rect(0, 0, contentWidth, h));

  double x = kMargin;
  if (imageView_ && imageView_->image()) {
    Size s = imageView_->image()->size();
    s.height = std::min(s.height, h);
    imageView_->setFrame(Rect(kMargin, std::round((h - s.height) / 2), s.width, s.height));
    // A 30 wide image moves the text from 15 to 60.
    x = imageView_->frame().maxX() + kMargin;
  }
  double right = contentWidth - kMargin;
  switch (style_) {
    case TableViewCellStyle::defaultStyle:
      if (textLabel_) textLabel_->setFrame(Rect(x, 0, std::max(0.0, right - x), h));
      break;
    // The title takes its measured width, rounded up, and the detail gets the rest after a gap of
    // 8. With right = 272, a title of 100 leaves the detail 149 wide at 123; a title filling all
    // 257 leaves it zero width.
    case TableViewCellStyle::value1: {
      double textWidth = 0;
      if (textLabel_) {
        textWidth =
            std::min(std::ceil(lineSize(textLabel_->text(), textLabel_->font()).width), std::max(0.0, right - x));
        textLabel_->setFrame(Rect(x, 0, textWidth, h));
      }
      if (detailLabel_) {
        double dx = x + textWidth + 8;
        detailLabel_->setFrame(Rect(dx, 0, std::max(0.0, right - dx), h));
      }
      break;
    }
    // Fixed 67 wide title column and a gap of 6, so with x = 15 the detail starts at 88.
    case TableViewCellStyle::value2:
      if (textLabel_) textLabel_->setFrame(Rect(x, 0, 67, h));
      if (detailLabel_) detailLabel_->setFrame(Rect(x + 73, 0, std::max(0.0, right - x - 73), h));
      break;
    case TableViewCellStyle::subtitle: {
      double th = textLabel_ ? std::ceil(textLabel_->font().lineHeight()) : 0;
      // An empty detail counts as no height, so the title alone is centred. With line heights 21
      // and 15 in a 44 row the title is at 4 and the detail at 25; with the detail empty the title
      // moves to 12.
      double dh = detailLabel_ && !detailLabel_->text().empty() ? std::ceil(detailLabel_->font().lineHeight()) : 0;
      double y = std::round((h - th - dh) / 2);
      if (textLabel_) textLabel_->setFrame(Rect(x, y, std::max(0.0, right - x), th));
      if (detailLabel_) detailLabel_->setFrame(Rect(x, y + th, std::max(0.0, right - x), dh));
      break;
    }
  }
  if (separator_) {
    // One device pixel: 0.5 at scale 2. The lower bound of 1 also prevents division by zero.
    double hairline = 1.0 / std::max(1.0, Screen::main().scale);
    separator_->setBackgroundColor(separatorColor_);
    separator_->setHidden(!separatorShown_);
    // Measured from the full cell width, not contentWidth, so the line continues below the
    // accessory.
    separator_->setFrame(Rect(separatorInset_.left, h - hairline,
                              std::max(0.0, w - separatorInset_.left - separatorInset_.right), hairline));
  }
}

void TableViewCell::touchesBegan(const TouchSet& touches) {
  auto table = tableView();
  if (!table) return View::touchesBegan(touches);
  tracking_ = true;
  table->cellTouchDown(*this);
}

void TableViewCell::touchesEnded(const TouchSet& touches) {
  auto table = tableView();
  if (!table) return View::touchesEnded(touches);
  // Ignores the end of a touch that did not begin here or was dropped by prepareForReuse().
  if (!tracking_) return;
  // Cleared before the call, because the table may run selection callbacks inside it. The local
  // shared_ptr keeps the table alive meanwhile.
  tracking_ = false;
  table->cellTouchUp(*this, true);
}

void TableViewCell::touchesCancelled(const TouchSet& touches) {
  auto table = tableView();
  if (!table) return View::touchesCancelled(touches);
  if (!tracking_) return;
  tracking_ = false;
  // Passing false ends the touch without selecting the row.
  table->cellTouchUp(*this, false);
}

}  // namespace os::ui
