/*
 * Shows sections of rows in a scrolling view, with cells just for the rows inside the bounds.
 * loadModel() asks the data source and delegate for counts, titles and heights; placeSections()
 * and updateContentSize() turn these into positions, and tile() brings cells, headers and footers
 * into line with them and the current bounds. Setters that change heights or sources clear
 * loaded_, so the next ensureLoaded() asks again. Cells leaving the bounds pass through enqueue()
 * into pool_, from where the dequeue calls hand them out again. Touches arrive as cellTouchDown()
 * and then cellTouchUp(), which updates selected_, a set that does not depend on which cells
 * exist.
 */
#include "os/ui/TableView.h"

#include "os/ui/GestureRecognizer.h"
#include "os/ui/MenuController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "os/ui/Label.h"
#include "os/foundation/ThreadChecker.h"

namespace os::ui {

namespace {
void tableWarn(const std::string& message) { std::fprintf(stderr, "[ui] table: %s\n", message.c_str()); }
}  // namespace

// Adds up the rows on every call, so the cost grows with the section's row count. A 22 point
// header, three rows of 44 and an 18 point footer give 172.
double TableView::Section::height() const {
  double h = headerHeight + footerHeight;
  for (double r : rows) h += r;
  return h;
}

namespace {
// The long press of a row begins only where the table's delegate offers the edit menu.
class MenuGestureDelegate : public GestureRecognizerDelegate {
 public:
  explicit MenuGestureDelegate(TableView& table) : table_(table) {}
  bool gestureRecognizerShouldBegin(GestureRecognizer& g) override {
    // Null when there is no delegate or when it does not also implement TableViewMenuDelegate; the
    // press then never begins.
    auto menus = std::dynamic_pointer_cast<TableViewMenuDelegate>(table_.delegate());
    auto row = table_.indexPathForRowAtPoint(g.locationInView(&table_));
    return menus && row && menus->tableViewShouldShowMenuForRowAtIndexPath(table_, *row);
  }
  // Lets the press run beside other recognizers instead of shutting them out.
  bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) override { return true; }

 private:
  TableView& table_;
};

// A row held down shows its edit menu when the delegate offers one; otherwise the press never begins.
// Installed with the first layout (a table is owned by then); the press's action keeps its gesture
// delegate alive as long as the table keeps the press.
void installMenuPress(TableView& table) {
  // Layout happens many times; finding a press with this kind of delegate means the work is done,
  // so a second one is not added.
  for (const auto& g : table.gestureRecognizers()) {
    if (std::dynamic_pointer_cast<MenuGestureDelegate>(g->delegate())) return;
  }
  auto menuDelegate = std::make_shared<MenuGestureDelegate>(table);
  auto press = std::make_shared<LongPressGestureRecognizer>();
  press->setCancelsTouchesInView(false);
  press->setDelegate(menuDelegate);
  TableView* t = &table;
  // The table is captured as a plain pointer because a shared one would form a cycle: table,
  // press, action, table.
  press->addTarget(t, [t, menuDelegate](GestureRecognizer& g) {
    // The action is called for later states of the press too; reacting to began alone shows the
    // menu once per press.
    if (g.state() != GestureRecognizer::State::began) return;
    if (auto row = t->indexPathForRowAtPoint(g.locationInView(t))) showMenuForRowAtIndexPath(*t, *row);
  });
  table.addGestureRecognizer(press);
}
}  // namespace

TableView::TableView(TableViewStyle style) : TableView(Rect(), style) {}

// The style picks the default header and footer heights, 22 points for plain and 18 for grouped,
// which loadModel() falls back on when the delegate gives none.
TableView::TableView(const Rect& frame, TableViewStyle style)
    : ScrollView(frame),
      style_(style),
      sectionHeaderHeight_(style == TableViewStyle::plain ? 22 : 18),
      sectionFooterHeight_(style == TableViewStyle::plain ? 22 : 18) {
  setAlwaysBounceVertical(true);
  setBackgroundColor(style == TableViewStyle::plain ? Color::white() : Color::rgb(0xEFEFF4));
}

// Cells already on screen stay if their row still exists in the new model, since tile() merely
// moves them; call reloadData() to have them fetched from the new source.
void TableView::setDataSource(std::weak_ptr<TableViewDataSource> d) {
  OS_DCHECK_MAIN_THREAD();
  dataSource_ = std::move(d);
  loaded_ = false;
  setNeedsLayout();
}

void TableView::setDelegate(std::weak_ptr<TableViewDelegate> d) {
  OS_DCHECK_MAIN_THREAD();
  // The scroll view keeps its own reference to the same object for scrolling callbacks. It is set
  // from d before the next line moves d away.
  ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(d));
  tableDelegate_ = std::move(d);
  loaded_ = false;
  setNeedsLayout();
}

// Used for rows whose height the delegate leaves open, or for every row when there is no delegate.
void TableView::setRowHeight(double h) {
  OS_DCHECK_MAIN_THREAD();
  rowHeight_ = h;
  loaded_ = false;
  setNeedsLayout();
}

void TableView::setSectionHeaderHeight(double h) {
  OS_DCHECK_MAIN_THREAD();
  sectionHeaderHeight_ = h;
  loaded_ = false;
  setNeedsLayout();
}

void TableView::setSectionFooterHeight(double h) {
  OS_DCHECK_MAIN_THREAD();
  sectionFooterHeight_ = h;
  loaded_ = false;
  setNeedsLayout();
}

void TableView::setSeparatorStyle(TableViewCellSeparatorStyle s) {
  OS_DCHECK_MAIN_THREAD();
  separatorStyle_ = s;
  // Changes the cells on screen now; cells shown later get the style and colour in tile().
  for (auto& [ip, cell] : visible_) cell->setSeparatorShown(s != TableViewCellSeparatorStyle::none, separatorColor_);
}

void TableView::setSeparatorColor(const Color& c) {
  OS_DCHECK_MAIN_THREAD();
  separatorColor_ = c;
  // Going through the style setter hands the new colour to the visible cells together with the
  // unchanged style.
  setSeparatorStyle(separatorStyle_);
}

void TableView::setSeparatorInset(const EdgeInsets& e) {
  OS_DCHECK_MAIN_THREAD();
  separatorInset_ = e;
  for (auto& [ip, cell] : visible_) cell->inheritSeparatorInset(e);
}

// The old view is removed only while it is still this table's child, as it may have been moved
// elsewhere meanwhile. tile() adds the new one. The sections start below the header, so a new
// header height shifts them all and they are placed again before the content size is set.
void TableView::setTableHeaderView(ViewRef v) {
  OS_DCHECK_MAIN_THREAD();
  if (tableHeaderView_ && tableHeaderView_ != v && tableHeaderView_->superview().get() == this)
    tableHeaderView_->removeFromSuperview();
  tableHeaderView_ = std::move(v);
  if (loaded_) {
    placeSections();
    updateContentSize();
    tile();
  }
  setNeedsLayout();
}

void TableView::setTableFooterView(ViewRef v) {
  OS_DCHECK_MAIN_THREAD();
  if (tableFooterView_ && tableFooterView_ != v && tableFooterView_->superview().get() == this)
    tableFooterView_->removeFromSuperview();
  tableFooterView_ = std::move(v);
  // The footer lies below the last section, so no section moves and only the content size needs
  // updating.
  if (loaded_) {
    updateContentSize();
    tile();
  }
  setNeedsLayout();
}

// tile() inserts the new view behind the others and sizes it; here the old one is just taken out.
void TableView::setBackgroundView(ViewRef v) {
  OS_DCHECK_MAIN_THREAD();
  if (backgroundView_ && backgroundView_ != v && backgroundView_->superview().get() == this)
    backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(v);
  setNeedsLayout();
}

// ---- Cells and reuse ----------------------------------------------------------------------------

void TableView::registerCellFactory(const std::string& reuseIdentifier, CellFactory factory) {
  // An empty factory removes the registration, so a later dequeue with nothing pooled returns
  // null.
  if (factory)
    factories_[reuseIdentifier] = std::move(factory);
  else
    factories_.erase(reuseIdentifier);
}

// Takes the cell pooled last, if there is one, and resets it with prepareForReuse(). A cell fresh
// from a factory is returned without that call. With neither a pooled cell nor a factory the
// result is null, and the caller must make the cell itself.
TableViewCellRef TableView::dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier) {
  auto& pool = pool_[reuseIdentifier];
  if (!pool.empty()) {
    auto cell = pool.back();
    pool.pop_back();
    cell->prepareForReuse();
    return cell;
  }
  if (auto it = factories_.find(reuseIdentifier); it != factories_.end()) return it->second(reuseIdentifier);
  return nullptr;
}

// Differs from the one-argument form by warning when no cell comes back; the result can still be
// null.
TableViewCellRef TableView::dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier, const IndexPath&) {
  auto cell = dequeueReusableCellWithIdentifier(reuseIdentifier);
  if (!cell) tableWarn("no cell class registered for reuse identifier \"" + reuseIdentifier + "\"");
  return cell;
}

size_t TableView::reusableCellCount(const std::string& reuseIdentifier) const {
  // Looks up with find() because operator[] would add an entry, which a const method cannot do.
  auto it = pool_.find(reuseIdentifier);
  return it == pool_.end() ? 0 : it->second.size();
}

// Retires a cell that is no longer shown. Callers take it out of visible_ first, so a pooled cell
// is not also counted as visible. A cell without a reuse identifier is not pooled and lives on
// only through other owners. The selected state is left as it is, because tile() sets it again for
// the next row.
void TableView::enqueue(const TableViewCellRef& cell) {
  if (cell->superview().get() == this) cell->removeFromSuperview();
  cell->setHighlighted(false);
  if (!cell->reuseIdentifier().empty()) pool_[cell->reuseIdentifier()].push_back(cell);
}

// ---- Data ---------------------------------------------------------------------------------------

void TableView::ensureLoaded() {
  if (!loaded_) loadModel();
}

// Rebuilds the sections from the data source and delegate, then places them and sets the content
// size. Cells are not touched; callers follow with reloadVisible() or tile().
void TableView::loadModel() {
  // Set before the callbacks: a data source that asks the table for its row counts in here would
  // otherwise start loading again without end. Such calls see the previous sections until the new
  // list is swapped in below.
  loaded_ = true;
  auto ds = dataSource();
  auto d = delegate();
  std::vector<Section> sections;
  // Without a data source the table has no sections; a negative count is taken as zero.
  long n = ds ? std::max(0L, ds->numberOfSectionsInTableView(*this)) : 0;
  for (long s = 0; s < n; ++s) {
    Section sec;
    sec.headerTitle = ds->tableViewTitleForHeaderInSection(*this, s);
    sec.footerTitle = ds->tableViewTitleForFooterInSection(*this, s);
    bool plain = style_ == TableViewStyle::plain;
    auto hh = d ? d->tableViewHeightForHeaderInSection(*this, s) : std::nullopt;
    // The delegate's height wins. Otherwise a plain table gives an untitled header no height,
    // while a grouped one keeps the default gap. So a delegate's own header view in an untitled
    // plain section shows only if the delegate also gives a height.
    sec.headerHeight = hh ? *hh : (plain && !sec.headerTitle ? 0 : sectionHeaderHeight_);
    auto fh = d ? d->tableViewHeightForFooterInSection(*this, s) : std::nullopt;
    sec.footerHeight = fh ? *fh : (plain && !sec.footerTitle ? 0 : sectionFooterHeight_);
    long rows = std::max(0L, ds->tableViewNumberOfRowsInSection(*this, s));
    sec.rows.reserve(static_cast<size_t>(rows));
    for (long r = 0; r < rows; ++r) {
      auto h = d ? d->tableViewHeightForRowAtIndexPath(*this, IndexPath{s, r}) : std::nullopt;
      // Negative heights become 0, which keeps row positions from running backwards. A row of
      // height 0 exists but never gets a cell.
      sec.rows.push_back(std::max(0.0, h ? *h : rowHeight_));
    }
    sections.push_back(std::move(sec));
  }
  sections_ = std::move(sections);
  placeSections();
  updateContentSize();
}

// Stacks the sections from the bottom of the table header. With a 50 point header and sections of
// 172 and 100 points the tops are 50 and 222. Must run again whenever a height above or within a
// section changes, because the rect methods build on top.
void TableView::placeSections() {
  double y = tableHeaderView_ ? tableHeaderView_->frame().height() : 0;
  for (auto& s : sections_) {
    s.top = y;
    y += s.height();
  }
}

// Header view, sections and footer view added up: 50 + 172 + 100 + 30 = 352.
double TableView::contentHeight() const {
  double y = tableHeaderView_ ? tableHeaderView_->frame().height() : 0;
  for (auto& s : sections_) y += s.height();
  if (tableFooterView_) y += tableFooterView_->frame().height();
  return y;
}

void TableView::updateContentSize() { setContentSize({bounds().width(), contentHeight()}); }

// Starts over: every shown cell is retired, header and footer views are dropped, selection and
// highlight are forgotten, and the model is read again. Cells go to the pool before tile() runs,
// so the data source can dequeue them at once.
void TableView::reloadData() {
  auto d = delegate();
  // The cells are moved aside first, so a delegate that asks about visible cells from its callback
  // does not find the retired ones. The clear() gives the moved-from container a known state.
  auto shown = std::move(visible_);
  visible_.clear();
  for (auto& [ip, cell] : shown) {
    enqueue(cell);
    if (d) d->tableViewDidEndDisplayingCell(*this, *cell, ip);
  }
  for (auto* m : {&headers_, &footers_}) {
    for (auto& [s, v] : *m)
      if (v->superview().get() == this) v->removeFromSuperview();
    m->clear();
  }
  selected_.clear();
  highlighted_.reset();
  loadModel();
  tile();
}

// Retires the visible cells that the predicate picks and leaves gaps for the next tile() to fill.
// Cell and path are copied because erase() destroys the entry that the iterator points to.
void TableView::reloadVisible(const std::function<bool(const IndexPath&)>& which) {
  auto d = delegate();
  for (auto it = visible_.begin(); it != visible_.end();) {
    if (!which(it->first)) {
      ++it;
      continue;
    }
    auto cell = it->second;
    auto ip = it->first;
    it = visible_.erase(it);
    enqueue(cell);
    if (d) d->tableViewDidEndDisplayingCell(*this, *cell, ip);
  }
}

// The paths are checked against the model as it was, and the model is read again afterwards, so
// changed counts and heights are picked up too. The selection is kept, unlike in reloadData().
void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation) {
  ensureLoaded();
  std::set<IndexPath> set;
  for (auto& ip : indexPaths) {
    if (valid(ip))
      set.insert(ip);
    else
      tableWarn("reloadRows: no row " + ip.description());
  }
  loadModel();
  // Rows that vanished with the new model go as well, even if nobody named them.
  reloadVisible([&](const IndexPath& ip) { return set.count(ip) > 0 || !valid(ip); });
  tile();
}

void TableView::reloadSections(const std::set<long>& sections, TableViewRowAnimation) {
  loadModel();
  reloadVisible([&](const IndexPath& ip) { return sections.count(ip.section) > 0 || !valid(ip); });
  // Dropping the shown headers and footers makes tile() ask for new ones; otherwise it would go on
  // using the old views.
  for (long s : sections) {
    for (auto* m : {&headers_, &footers_}) {
      auto it = m->find(s);
      if (it == m->end()) continue;
      if (it->second->superview().get() == this) it->second->removeFromSuperview();
      m->erase(it);
    }
  }
  tile();
}

// Reads the model again and retires cells whose row no longer exists. The other cells keep their
// index path and merely get new frames; tile() fetches cells for rows that newly came into view.
void TableView::endUpdates() {
  loadModel();
  reloadVisible([&](const IndexPath& ip) { return !valid(ip); });
  tile();
}

long TableView::numberOfSections() {
  ensureLoaded();
  return static_cast<long>(sections_.size());
}

long TableView::numberOfRowsInSection(long section) {
  ensureLoaded();
  if (section < 0 || section >= static_cast<long>(sections_.size())) return 0;
  return static_cast<long>(sections_[static_cast<size_t>(section)].rows.size());
}

// Judges by the sections as last loaded and does not load them itself. The section is checked
// before the row because the row check indexes into sections_.
bool TableView::valid(const IndexPath& ip) const {
  return ip.section >= 0 && ip.section < static_cast<long>(sections_.size()) && ip.row >= 0 &&
         ip.row < static_cast<long>(sections_[static_cast<size_t>(ip.section)].rows.size());
}

// ---- Geometry -----------------------------------------------------------------------------------

Rect TableView::rectForSection(long section) {
  ensureLoaded();
  if (section < 0 || section >= static_cast<long>(sections_.size())) return Rect();
  auto& s = sections_[static_cast<size_t>(section)];
  return Rect(0, s.top, bounds().width(), s.height());
}

Rect TableView::rectForHeaderInSection(long section) {
  ensureLoaded();
  if (section < 0 || section >= static_cast<long>(sections_.size())) return Rect();
  auto& s = sections_[static_cast<size_t>(section)];
  return Rect(0, s.top, bounds().width(), s.headerHeight);
}

Rect TableView::rectForFooterInSection(long section) {
  ensureLoaded();
  if (section < 0 || section >= static_cast<long>(sections_.size())) return Rect();
  auto& s = sections_[static_cast<size_t>(section)];
  // Measured back from the section's end: top 50, height 172 and an 18 point footer put it at y
  // 204.
  return Rect(0, s.top + s.height() - s.footerHeight, bounds().width(), s.footerHeight);
}

// Adds up the rows above, so the cost grows with the row number. With top 50, a 22 point header
// and rows of 44, row 2 starts at 50 + 22 + 88 = 160. An unknown row gives an empty rectangle.
Rect TableView::rectForRowAtIndexPath(const IndexPath& ip) {
  ensureLoaded();
  if (!valid(ip)) return Rect();
  auto& s = sections_[static_cast<size_t>(ip.section)];
  double y = s.top + s.headerHeight;
  for (long r = 0; r < ip.row; ++r) y += s.rows[static_cast<size_t>(r)];
  return Rect(0, y, bounds().width(), s.rows[static_cast<size_t>(ip.row)]);
}

// Finds rows by vertical overlap alone; x and width matter only in that an empty rectangle finds
// nothing. Touching an edge is not overlap: with rows of 44 from y 0, a rectangle from 44 to 100
// gives rows 1 and 2, not row 0, which ends at 44.
std::vector<IndexPath> TableView::indexPathsForRowsInRect(const Rect& rect) {
  ensureLoaded();
  std::vector<IndexPath> out;
  double top = rect.minY(), bottom = rect.maxY();
  if (rect.isEmpty()) return out;
  for (long s = 0; s < static_cast<long>(sections_.size()); ++s) {
    auto& sec = sections_[static_cast<size_t>(s)];
    // Relies on the tops growing from section to section: nothing further down can overlap.
    if (sec.top >= bottom) break;
    if (sec.top + sec.height() <= top) continue;
    double y = sec.top + sec.headerHeight;
    for (long r = 0; r < static_cast<long>(sec.rows.size()); ++r) {
      double h = sec.rows[static_cast<size_t>(r)];
      if (y >= bottom) break;
      if (h > 0 && y + h > top) out.push_back({s, r});
      y += h;
    }
  }
  return out;
}

// Probes with a 1 x 1 rectangle. At y 43.5 it reaches to 44.5 and meets rows 0 and 1 of 44 points
// each; the first is the one that holds the point. The sides are checked here because the row
// search ignores them.
std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) {
  auto rows = indexPathsForRowsInRect(Rect(p.x, p.y, 1, 1));
  if (rows.empty() || p.x < 0 || p.x >= bounds().width()) return std::nullopt;
  return rows.front();
}

// Computed from geometry, so it can name a row for which the data source gave no cell.
std::vector<IndexPath> TableView::indexPathsForVisibleRows() { return indexPathsForRowsInRect(bounds()); }

std::vector<TableViewCellRef> TableView::visibleCells() {
  // Brings the cells up to date with the bounds first. When called from a callback inside tile()
  // this does nothing, and the result is what has been placed so far.
  tile();
  std::vector<TableViewCellRef> out;
  for (auto& [ip, cell] : visible_) out.push_back(cell);
  return out;
}

// Null for a row outside the visible part, whether or not it exists; this does not make a cell for
// it.
TableViewCellRef TableView::cellForRowAtIndexPath(const IndexPath& indexPath) {
  tile();
  auto it = visible_.find(indexPath);
  return it == visible_.end() ? nullptr : it->second;
}

// Compares by identity and does not tile, so a cell that has been retired to the pool has no path.
std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
  for (auto& [ip, c] : visible_)
    if (c.get() == &cell) return ip;
  return std::nullopt;
}

ViewRef TableView::headerViewForSection(long section) {
  tile();
  auto it = headers_.find(section);
  return it == headers_.end() ? nullptr : it->second;
}

ViewRef TableView::footerViewForSection(long section) {
  tile();
  auto it = footers_.find(section);
  return it == footers_.end() ? nullptr : it->second;
}

// Works out the offset that puts the row where asked, then limits it to the scrollable range, so a
// row near either end may not reach the asked position. For a row from 160 to 204 in a 100 point
// high view without insets, top gives 160, middle 132 and bottom 104.
void TableView::scrollToRowAtIndexPath(const IndexPath& indexPath, TableViewScrollPosition position, bool animated) {
  ensureLoaded();
  if (!valid(indexPath)) {
    tableWarn("scrollToRow: no row " + indexPath.description());
    return;
  }
  Rect r = rectForRowAtIndexPath(indexPath);
  Rect b = bounds();
  double y = b.y();
  switch (position) {
    case TableViewScrollPosition::top:
      y = r.minY() - contentInset().top;
      break;
    case TableViewScrollPosition::middle:
      y = r.midY() - b.height() / 2;
      break;
    case TableViewScrollPosition::bottom:
      y = r.maxY() - b.height() + contentInset().bottom;
      break;
    // Moves as little as possible: a row already fully in view leaves the offset alone.
    case TableViewScrollPosition::none:
      if (r.minY() < b.minY())
        y = r.minY();
      else if (r.maxY() > b.maxY())
        y = r.maxY() - b.height();
      break;
  }
  y = std::clamp(y, minimumContentOffset().y, maximumContentOffset().y);
  if (y != b.y()) setContentOffset({contentOffset().x, y}, animated);
}

// ---- Showing ------------------------------------------------------------------------------------

ViewRef TableView::makeHeaderFooter(long section, bool header) {
  // The delegate's view comes first, then a standard one made from the title; with neither the
  // result is null and tile() shows nothing there.
  auto d = delegate();
  ViewRef v = d ? (header ? d->tableViewViewForHeaderInSection(*this, section)
                          : d->tableViewViewForFooterInSection(*this, section))
                : nullptr;
  if (v) return v;
  auto& sec = sections_[static_cast<size_t>(section)];
  auto title = header ? sec.headerTitle : sec.footerTitle;
  if (!title) return nullptr;
  // The standard header or footer: a title on a light band (plain) or small grey text (grouped).
  v = std::make_shared<View>();
  auto label = std::make_shared<Label>();
  label->setText(*title);
  if (style_ == TableViewStyle::plain) {
    v->setBackgroundColor(Color::rgb(0xF7F7F7));
    label->setFont(Font::boldSystemFont(15));
  } else {
    label->setFont(Font::systemFont(13));
    label->setTextColor(Color::rgb(0x6D6D72));
  }
  label->setAutoresizingMask(Autoresizing::flexibleWidth | Autoresizing::flexibleHeight);
  v->addSubview(label);
  label->setFrame(Rect(15, 0, std::max(0.0, bounds().width() - 30), header ? sec.headerHeight : sec.footerHeight));
  return v;
}

// Makes the subviews match the model and the bounds. Setting frames, adding subviews and calling
// the data source or delegate can all lead back here, and tiling_ turns such nested calls into
// no-ops. A table not yet owned by a shared_ptr is skipped, since shared_from_this() would throw.
void TableView::tile() {
  if (tiling_ || weak_from_this().expired()) return;
  tiling_ = true;
  // Keeps the table alive through the callbacks, any of which might release its last owner.
  auto self = shared_from_this();
  ensureLoaded();
  auto d = delegate();
  auto ds = dataSource();
  Rect visible = bounds();
  double w = visible.width();
  // The content is as wide as the bounds, so a changed width means the content size must follow.
  if (!(contentSize().width == w)) updateContentSize();

  if (backgroundView_) {
    // Following the bounds, which move with the scroll offset, keeps the background still while
    // the rows scroll over it.
    backgroundView_->setFrame(visible);
    if (backgroundView_->superview().get() != this) insertSubview(backgroundView_, 0);
  }
  if (tableHeaderView_) {
    Rect f = tableHeaderView_->frame();
    // Header and footer views keep their own height and are stretched to the table's width.
    tableHeaderView_->setFrame(Rect(0, 0, w, f.height()));
    if (tableHeaderView_->superview().get() != this) addSubview(tableHeaderView_);
  }
  if (tableFooterView_) {
    Rect f = tableFooterView_->frame();
    double y = contentHeight() - f.height();
    tableFooterView_->setFrame(Rect(0, y, w, f.height()));
    if (tableFooterView_->superview().get() != this) addSubview(tableFooterView_);
  }

  // Cells: drop the rows that left the visible part, then give every visible row a cell.
  auto wanted = indexPathsForRowsInRect(visible);
  std::set<IndexPath> wantedSet(wanted.begin(), wanted.end());
  // Rows that left are retired before new ones are filled, so their cells can be dequeued again
  // within the same pass.
  for (auto it = visible_.begin(); it != visible_.end();) {
    if (wantedSet.count(it->first)) {
      ++it;
      continue;
    }
    auto cell = it->second;
    auto ip = it->first;
    it = visible_.erase(it);
    enqueue(cell);
    if (d) d->tableViewDidEndDisplayingCell(*this, *cell, ip);
  }
  bool separators = separatorStyle_ != TableViewCellSeparatorStyle::none;
  for (auto& ip : wanted) {
    // A callback earlier in this loop may have loaded a smaller model, which makes paths collected
    // before it stale.
    if (!valid(ip)) continue;
    Rect r = rectForRowAtIndexPath(ip);
    auto found = visible_.find(ip);
    if (found != visible_.end()) {
      found->second->setFrame(r);
      continue;
    }
    auto cell = ds ? ds->tableViewCellForRowAtIndexPath(*this, ip) : nullptr;
    if (!cell) {
      // The row is not recorded in visible_, so the next pass asks for it again.
      tableWarn("the data source gave no cell for row " + ip.description());
      continue;
    }
    cell->setFrame(r);
    cell->setSeparatorShown(separators, separatorColor_);
    cell->inheritSeparatorInset(separatorInset_);
    // A reused cell may still carry the state of its former row; selected_ is what counts.
    cell->setSelected(selected_.count(ip) > 0);
    // Called after frame, separators and selection are set, so the delegate's changes to them
    // last. The cell is not in visible_ yet, so indexPathForCell() does not find it during this
    // call unless it was there before.
    if (d) d->tableViewWillDisplayCell(*this, *cell, ip);
    if (cell->superview().get() != this) addSubview(cell);
    visible_[ip] = cell;
  }

  // Section headers and footers within the visible part.
  for (int pass = 0; pass < 2; ++pass) {
    bool header = pass == 0;
    auto& shown = header ? headers_ : footers_;
    for (long s = 0; s < static_cast<long>(sections_.size()); ++s) {
      Rect r = header ? rectForHeaderInSection(s) : rectForFooterInSection(s);
      bool want = r.height() > 0 && r.intersects(visible);
      auto it = shown.find(s);
      if (!want) {
        // Headers and footers are not pooled: one that scrolls out is dropped and made anew when
        // it returns.
        if (it != shown.end()) {
          if (it->second->superview().get() == this) it->second->removeFromSuperview();
          shown.erase(it);
        }
        continue;
      }
      ViewRef v = it != shown.end() ? it->second : makeHeaderFooter(s, header);
      if (!v) continue;
      v->setFrame(r);
      if (v->superview().get() != this) addSubview(v);
      shown[s] = v;
    }
  }
  // Cells added in this pass lie above older subviews, so headers and footers are raised over them
  // again.
  for (auto* m : {&headers_, &footers_})
    for (auto& [s, v] : *m) bringSubviewToFront(v);
  tiling_ = false;
}

void TableView::layoutSubviews() {
  ScrollView::layoutSubviews();
  installMenuPress(*this);
  tile();
}

void TableView::boundsDidChange(const Rect& oldBounds) {
  ScrollView::boundsDidChange(oldBounds);
  if (weak_from_this().expired()) return;
  // Tiles at once instead of waiting for a layout, so rows appear as the bounds scroll.
  tile();
}

void TableView::frameDidChange(const Rect& oldFrame) {
  ScrollView::frameDidChange(oldFrame);
  // A mere move changes neither the width nor the visible rows.
  if (weak_from_this().expired() || oldFrame.size == frame().size) return;
  tile();
}

// ---- Selection ----------------------------------------------------------------------------------

void TableView::selectRowAtIndexPath(std::optional<IndexPath> indexPath, bool animated,
                                     TableViewScrollPosition position) {
  // Selecting from code does not call the delegate's selection methods; cellTouchUp() does that
  // for taps. No path clears the whole selection, and in a single-selection table the other rows
  // are deselected first.
  ensureLoaded();
  if (!indexPath || !allowsMultipleSelection_) {
    // Loops over a copy because deselectRowAtIndexPath() erases from selected_.
    for (auto& ip : std::set<IndexPath>(selected_))
      if (!indexPath || ip != *indexPath) deselectRowAtIndexPath(ip, animated);
  }
  if (!indexPath) return;
  if (!valid(*indexPath)) {
    tableWarn("selectRow: no row " + indexPath->description());
    return;
  }
  selected_.insert(*indexPath);
  // A row out of view has no cell to update; tile() marks it when it is shown.
  if (auto it = visible_.find(*indexPath); it != visible_.end()) it->second->setSelected(true, animated);
  if (position != TableViewScrollPosition::none) scrollToRowAtIndexPath(*indexPath, position, animated);
}

// Works for rows out of view too, as the set is changed whether or not a cell is there.
void TableView::deselectRowAtIndexPath(const IndexPath& indexPath, bool animated) {
  selected_.erase(indexPath);
  if (auto it = visible_.find(indexPath); it != visible_.end()) it->second->setSelected(false, animated);
}

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
  if (selected_.empty()) return std::nullopt;
  return *selected_.begin();
}

std::vector<IndexPath> TableView::indexPathsForSelectedRows() const {
  return std::vector<IndexPath>(selected_.begin(), selected_.end());
}

// Highlights the row and remembers it. If selection is off or the delegate refuses, highlighted_
// is not set, and cellTouchUp() then selects nothing.
void TableView::cellTouchDown(TableViewCell& cell) {
  auto ip = indexPathForCell(cell);
  if (!ip || !allowsSelection_) return;
  auto d = delegate();
  if (d && !d->tableViewShouldHighlightRowAtIndexPath(*this, *ip)) return;
  highlighted_ = ip;
  cell.setHighlighted(true);
}

// Ends the highlight and, for a touch released inside, turns it into a selection change with its
// delegate calls.
void TableView::cellTouchUp(TableViewCell& cell, bool inside) {
  auto self = shared_from_this();
  auto ip = indexPathForCell(cell);
  // Compares paths, not just the cell: if the cell was given to another row during the touch, that
  // row must not be selected.
  bool wasHighlighted = highlighted_ && ip && *highlighted_ == *ip;
  highlighted_.reset();
  cell.setHighlighted(false);
  if (!inside || !ip || !allowsSelection_ || !wasHighlighted) return;
  auto d = delegate();
  // In a multiple-selection table a tap on a selected row takes it out again, without asking
  // tableViewWillSelectRowAtIndexPath.
  if (allowsMultipleSelection_ && selected_.count(*ip)) {
    deselectRowAtIndexPath(*ip, false);
    if (d) d->tableViewDidDeselectRowAtIndexPath(*this, *ip);
    return;
  }
  // The delegate may refuse by returning nothing or send the selection to another row. Its answer
  // is checked against the model because it may name a row that does not exist.
  std::optional<IndexPath> target = d ? d->tableViewWillSelectRowAtIndexPath(*this, *ip) : ip;
  if (!target || !valid(*target)) return;
  if (!allowsMultipleSelection_) {
    // Old rows are deselected and reported before the new one is added. Tapping the row already
    // selected skips this but still reports a selection below.
    for (auto& old : std::set<IndexPath>(selected_)) {
      if (old == *target) continue;
      deselectRowAtIndexPath(old, false);
      if (d) d->tableViewDidDeselectRowAtIndexPath(*this, old);
    }
  }
  selected_.insert(*target);
  // Looked up afresh: the target may be another row than the touched one, and the callbacks may
  // have changed the visible cells.
  if (auto it = visible_.find(*target); it != visible_.end()) it->second->setSelected(true, false);
  if (d) d->tableViewDidSelectRowAtIndexPath(*this, *target);
}

// Asks the delegate even though the long press has asked already, since this can also be called
// directly. False when there is no menu delegate, it declines, no action is allowed, or the menu
// did not become visible.
bool showMenuForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  OS_DCHECK_MAIN_THREAD();
  auto delegate = std::dynamic_pointer_cast<TableViewMenuDelegate>(table.delegate());
  if (!delegate || !delegate->tableViewShouldShowMenuForRowAtIndexPath(table, indexPath)) return false;
  std::vector<EditAction> actions;
  for (EditAction action : {EditAction::copy}) {
    if (delegate->tableViewCanPerformAction(table, action, indexPath)) actions.push_back(action);
  }
  if (actions.empty()) return false;
  // A weak reference, so that an open menu does not keep the table alive; a choice made after the
  // table is gone does nothing.
  std::weak_ptr<TableView> weak = table.shared_from_this_as<TableView>();
  MenuController::sharedMenuController().showMenu(
      table, table.rectForRowAtIndexPath(indexPath), actions, [weak, indexPath](EditAction action) {
        auto self = weak.lock();
        if (!self) return;
        // The delegate is fetched when the action is chosen, so one replaced while the menu was
        // open is not called.
        if (auto d = std::dynamic_pointer_cast<TableViewMenuDelegate>(self->delegate())) {
          d->tableViewPerformAction(*self, action, indexPath);
        }
      });
  return MenuController::sharedMenuController().isMenuVisible();
}

}  // namespace os::ui
