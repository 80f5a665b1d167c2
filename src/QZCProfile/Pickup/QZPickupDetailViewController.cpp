/*
 * Draws the weekly pick-up page and keeps it in step with its view model. viewDidLoad builds the
 * view model, the capability and the table, joins them and starts the first load; later pulls and
 * scrolls reach the view model through the capability. A load that finishes, good or failed, comes
 * back by one change callback unless a newer load has superseded it, and that callback redraws the
 * panel, reloads the rows and ends the refresh controls. The panel and the cell only show the
 * record handed to them.
 */
#include "QZCProfile/Pickup/QZPickupDetailViewController.h"

#include "os/ui/Font.h"
#include "os/ui/ImageView.h"
#include "os/ui/Screen.h"
#include "ui/QZInfiniteScrolling.h"
#include "ui/QZViewControllerCommonCapabilityConcrete.h"

using namespace os::ui;

namespace {

std::shared_ptr<Label> detailLabel(double size, unsigned rgb, TextAlignment alignment = TextAlignment::center) {
  auto l = std::make_shared<Label>();
  l->setFont(Font::systemFont(size));
  l->setTextColor(Color::rgb(rgb));
  l->setTextAlignment(alignment);
  return l;
}

}  // namespace

// ------------------------------------------------------------------------------------ panel

QZThisWeekPickupView::QZThisWeekPickupView(const Rect& frame) : View(frame) {
  setBackgroundColor(Color::rgb(0xFFFFFF));
  weekLabel_ = detailLabel(16, 0x333333);
  weekLabel_->setText("本周");
  takeLabel_ = detailLabel(13, 0x999999);
  takeLabel_->setText("取件数(单)");
  timeLabel_ = detailLabel(13, 0x999999);
  timeLabel_->setText("准时取件率");
  takeNumLabel_ = detailLabel(24, 0xFF7700);
  timeNumLabel_ = detailLabel(24, 0xFF7700);
  imaginaryLine_ = std::make_shared<View>();
  imaginaryLine_->setBackgroundColor(Color::rgb(0xE1E5E7));
}

std::shared_ptr<QZThisWeekPickupView> QZThisWeekPickupView::create(const Rect& frame) {
  auto v = std::make_shared<QZThisWeekPickupView>(frame);
  for (const auto& s : std::vector<ViewRef>{v->weekLabel_, v->takeLabel_, v->timeLabel_, v->takeNumLabel_, v->timeNumLabel_,
                                           v->imaginaryLine_}) {
    v->addSubview(s);
  }
  return v;
}

// A null record or an absent field leaves the text already shown, so before the first answer the
// panel has its bare "本周" title and empty numbers. The period is appended to that title after a
// space.
void QZThisWeekPickupView::setInfo(std::shared_ptr<QZWeaklyPerformanceInfo> info) {
  info_ = std::move(info);
  if (!info_) return;
  if (info_->graspCount) takeNumLabel_->setText(*info_->graspCount);
  if (info_->graspRate) timeNumLabel_->setText(*info_->graspRate);
  if (info_->weekPeriod) weekLabel_->setText("本周 " + *info_->weekPeriod);
}

void QZThisWeekPickupView::layoutSubviews() {
  View::layoutSubviews();
  double w = bounds().size.width;
  weekLabel_->setFrame({0, 12, w, 22});
  // One device pixel thick: at scale 3 the line is 1/3 point high. The max keeps the divisor at 1
  // or more.
  imaginaryLine_->setFrame({15, 44, w - 30, 1.0 / std::max(1.0, Screen::main().scale)});
  // Two equal columns, each number above its caption: at width 320 both are 160 wide, the numbers
  // end at 86 and the captions run from 90 to 108.
  takeNumLabel_->setFrame({0, 56, w / 2, 30});
  timeNumLabel_->setFrame({w / 2, 56, w / 2, 30});
  takeLabel_->setFrame({0, 90, w / 2, 18});
  timeLabel_->setFrame({w / 2, 90, w / 2, 18});
}

// ------------------------------------------------------------------------------------ row

QZWeekPickupViewCell::QZWeekPickupViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {
  setSelectionStyle(TableViewCellSelectionStyle::none);
  weekLabel_ = detailLabel(14, 0x333333, TextAlignment::left);
  takeLabel_ = detailLabel(14, 0x333333);
  timeLabel_ = detailLabel(14, 0x333333);
  tagButton_ = std::make_shared<Button>(ButtonType::custom);
  tagButton_->setTitleColor(Color::rgb(0xFF6600), ControlState::normal);
  tagButton_->titleLabel()->setFont(Font::systemFont(12));
  tagButton_->layer().setBorderColor(Color::rgb(0xFF6600));
  tagButton_->layer().setBorderWidth(0.5);
  tagButton_->layer().setCornerRadius(2);
  tagButton_->setClipsToBounds(true);
  // The button serves only as a bordered tag, so it takes no touches.
  tagButton_->setUserInteractionEnabled(false);
  for (const auto& v : std::vector<ViewRef>{weekLabel_, takeLabel_, timeLabel_, tagButton_}) contentView()->addSubview(v);
}

// Cells are reused, so each label is written on every call, with an empty string for an absent
// value; skipping one would leave the text of the row drawn before. A null record gives blank
// labels and "未达".
void QZWeekPickupViewCell::setInfo(std::shared_ptr<QZWeaklyPerformanceInfo> info) {
  weekLabel_->setText(info ? info->weekPeriod.value_or("") : "");
  takeLabel_->setText(info ? info->graspCount.value_or("") : "");
  timeLabel_->setText(info ? info->graspRate.value_or("") : "");
  tagButton_->setTitle(std::string(info && info->reach ? "达标" : "未达"), ControlState::normal);
}

// The columns are fractions of the width, shared with the section header. At width 320 the count
// starts at 115.2 and the rate at 172.8, exactly where the count ends, while the tag runs from 265
// to 305.
void QZWeekPickupViewCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  double w = bounds().size.width, h = bounds().size.height;
  weekLabel_->setFrame({15, (h - 20) / 2, w * 0.34, 20});
  takeLabel_->setFrame({w * 0.36, (h - 20) / 2, w * 0.18, 20});
  timeLabel_->setFrame({w * 0.54, (h - 20) / 2, w * 0.24, 20});
  tagButton_->setFrame({w - 15 - 40, (h - 20) / 2, 40, 20});
}

// ------------------------------------------------------------------------------------ page

void QZPickupDetailViewController::viewDidLoad() {
  QZCInternalBaseNavigationViewController::viewDidLoad();
  setEdgesForExtendedLayout(RectEdge::none);
  auto self = shared_from_this_as<QZPickupDetailViewController>();
  viewModel_ = std::make_shared<QZPickupDetailViewModel>();
  auto capability = QZViewControllerCommonCapabilityConcrete::create();
  capability_ = capability;
  // The view model gets the capability before the first load, because loadData shows its indicator
  // through it, and before the scroll views are attached, so the pull and scroll callbacks are
  // already in place.
  viewModel_->setCommonCapability(capability);
  capability->bindWithViewController(self);
  viewModel_->setUrlNavigator(std::static_pointer_cast<QZUrlNavigator>(self));
  tableView_ = std::make_shared<TableView>(view()->bounds(), TableViewStyle::plain);
  tableView_->setAutoresizingMask(Autoresizing::flexibleHeight | Autoresizing::flexibleWidth);
  tableView_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  tableView_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  tableView_->setAllowsSelection(false);
  tableView_->setBackgroundColor(Color::rgb(0xEFEFEF));
  // The identifier must match the one used when dequeuing, where the cell is cast to this class
  // without a check.
  tableView_->registerClass<QZWeekPickupViewCell>("cell");
  view()->addSubview(tableView_);
  capability->setInfiniteToRefreshScrollView(tableView_);
  capability->setPullToRefreshScrollView(tableView_);
  // The height must hold the panel's fixed layout, whose captions end at 108; this leaves 17
  // points below them.
  thisWeekView_ = QZThisWeekPickupView::create(Rect(0, 0, view()->bounds().size.width, 125));
  tableView_->setTableHeaderView(thisWeekView_);
  bindViewModel();
  setTitle(std::string("周取件详情"));
  viewModel_->loadData();
}

void QZPickupDetailViewController::bindViewModel() {
  // The page owns the view model and the view model keeps this callback, so a strong capture would
  // form a cycle and neither would be freed.
  std::weak_ptr<QZPickupDetailViewController> weak = shared_from_this_as<QZPickupDetailViewController>();
  viewModel_->setOnChange([weak] {
    auto self = weak.lock();
    if (!self) return;
    // After a failed load this is still the last running week received, so the panel keeps its
    // numbers.
    self->thisWeekView_->setInfo(self->viewModel_->performanceForThisWeek());
    self->tableView_->reloadData();
    // The callback does not tell whether a pull, a scroll or the first load has finished, so both
    // controls are ended.
    self->capability_->endInfiniteToRefresh();
    self->capability_->endPullToRefresh();
    self->tableView_->setShowsVerticalScrollIndicator(true);
    self->followMorePages();
  });
  // Run once before any answer: hasMore starts true, so the footer is available from the
  // beginning.
  followMorePages();
}

// The load-more footer is there only while the server reports a further page: after the last page
// no loading dots remain under the list.
void QZPickupDetailViewController::followMorePages() {
  // The footer is switched only when its state differs from hasMore, not after every load.
  if (showsInfiniteScrolling(*tableView_) != viewModel_->hasMore()) setShowsInfiniteScrolling(*tableView_, viewModel_->hasMore());
}

long QZPickupDetailViewController::tableViewNumberOfRowsInSection(TableView&, long) {
  return viewModel_ ? viewModel_->numberOfRows() : 0;
}

TableViewCellRef QZPickupDetailViewController::tableViewCellForRowAtIndexPath(TableView& t, const IndexPath& indexPath) {
  auto cell = std::static_pointer_cast<QZWeekPickupViewCell>(t.dequeueReusableCellWithIdentifier("cell", indexPath));
  // A pull clears the list at once, but the table is reloaded only when the answer comes. A row
  // asked for in between can lie past the end; dataAtRow then returns null and the cell draws
  // blank.
  cell->setInfo(viewModel_->dataAtRow(indexPath.row));
  return cell;
}

// The header and footer heights below repeat the 22 and 10 used for the frames of their views, so
// change each pair together.
std::optional<double> QZPickupDetailViewController::tableViewHeightForRowAtIndexPath(TableView&, const IndexPath&) { return 44.0; }
std::optional<double> QZPickupDetailViewController::tableViewHeightForHeaderInSection(TableView&, long) { return 22.0; }
std::optional<double> QZPickupDetailViewController::tableViewHeightForFooterInSection(TableView&, long) { return 10.0; }

// Uses the same left edges and widths as the cell's first three columns, so a change to one layout
// must be made in the other. The tag column has no title.
ViewRef QZPickupDetailViewController::tableViewViewForHeaderInSection(TableView& t, long) {
  double w = t.bounds().size.width;
  auto head = std::make_shared<View>(Rect(0, 0, w, 22));
  head->setBackgroundColor(Color::rgb(0xEFEFEF));
  const char* titles[] = {"历史周", "取件数", "准时率"};
  double xs[] = {15, w * 0.36, w * 0.54};
  double ws[] = {w * 0.34, w * 0.18, w * 0.24};
  for (int i = 0; i < 3; ++i) {
    auto l = detailLabel(12, 0x999999, i == 0 ? TextAlignment::left : TextAlignment::center);
    l->setText(titles[i]);
    l->setFrame({xs[i], 0, ws[i], 22});
    head->addSubview(l);
  }
  return head;
}

// The wavy lower edge of the list: its picture repeated across the page (one copy would stop after
// its own width).
ViewRef QZPickupDetailViewController::tableViewViewForFooterInSection(TableView& t, long) {
  double w = t.bounds().size.width;
  auto pattern = Image::named("波浪边1");
  // If the picture is not found the image view is made without one, and the footer keeps its 10
  // points but shows no edge.
  auto edge = std::make_shared<ImageView>(pattern ? pattern->tiled({w, 10}) : nullptr);
  edge->setFrame({0, 0, w, 10});
  return edge;
}
