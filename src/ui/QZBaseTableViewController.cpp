/*
 * Runs a list page as a cycle of request and answer. Loading the view installs the table and its
 * refresh controls, covers the page with the loading overlay and calls refreshData, which resets
 * the paging and calls sendRequest. The derived page closes the cycle with showSepecialView, which
 * clears the overlays and then settles the refresh controls or puts up one overlay. Table and
 * overlays are built on first access and kept, so showing and removing only moves them in and out
 * of the view tree. Closures given to the controls hold the page weakly, because the page owns
 * those controls.
 */
#include "ui/QZBaseTableViewController.h"

#include "os/ui/Button.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/ProgressHUD.h"
#include "os/ui/Screen.h"

using namespace os::ui;

namespace {

// Taken from the screen and not from the page's view, so the size does not depend on that view's
// layout. A 375 by 667 screen gives 375 by 603.
Rect overlayFrame() {
  Rect s = Screen::main().bounds;
  return Rect(0, 0, s.width(), s.height() - 64);
}

// A picture centred in `container` and moved to y 100.
std::shared_ptr<ImageView> pictureAt100(const ViewRef& container, const std::string& name) {
  auto picture = std::make_shared<ImageView>(Image::named(name));
  picture->setCenter(container->bounds().center());
  // Centring comes first to fix x; then only y is replaced, so the picture stays centred
  // horizontally.
  Rect f = picture->frame();
  f.origin.y = 100;
  picture->setFrame(f);
  container->addSubview(picture);
  return picture;
}

}  // namespace

// The page must already be owned by a shared_ptr, so this, and the getters that use
// shared_from_this, must not run from a constructor.
std::weak_ptr<QZBaseTableViewController> QZBaseTableViewController::weakPage() {
  return std::static_pointer_cast<QZBaseTableViewController>(shared_from_this());
}

std::shared_ptr<TableView> QZBaseTableViewController::tableView() {
  if (!tableView_) {
    tableView_ = std::make_shared<TableView>(view()->bounds(), tableViewStyle);
    tableView_->setAutoresizingMask(Autoresizing::flexibleWidth | Autoresizing::flexibleHeight);
    auto self = std::static_pointer_cast<QZBaseTableViewController>(shared_from_this());
    tableView_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
    tableView_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  }
  return tableView_;
}

long QZBaseTableViewController::tableViewNumberOfRowsInSection(TableView&, long) { return 0; }

TableViewCellRef QZBaseTableViewController::tableViewCellForRowAtIndexPath(TableView&, const IndexPath&) {
  return std::make_shared<TableViewCell>();
}

void QZBaseTableViewController::viewDidLoad() {
  QZInternalBaseViewController::viewDidLoad();
  view()->addSubview(tableView());
  auto weak = weakPage();
  if (!notNeedRefreshHeader) {
    auto header = RefreshHeader::create([weak] {
      if (auto self = weak.lock()) self->refreshData();
    });
    header->setAutomaticallyChangeAlpha(true);
    setRefreshHeader(tableView(), header);
  }
  if (!notNeedRefreshFooter) {
    setRefreshFooter(tableView(), RefreshFooter::create([weak] {
      if (auto self = weak.lock()) self->loadMoreData();
    }));
  }
  // The overlay goes up before the request so that an answer delivered inside sendRequest can
  // still take it down. In the other order it would be left covering the page.
  showLoadingView();
  refreshData();
}

// Shared by the first load, a pull on the table and a pull on the empty view. The paging is reset
// first because sendRequest reads it.
void QZBaseTableViewController::refreshData() {
  cursor = 0;
  size = 20;
  sendRequest();
}

// Nothing in this class moves the cursor forward; the derived page has to do that after an answer,
// or the same rows are asked for again.
void QZBaseTableViewController::loadMoreData() { sendRequest(); }

void QZBaseTableViewController::showSepecialView(std::int64_t type) {
  // All three are cleared whatever the type, so overlays never stack up, and an unknown type
  // simply uncovers the table. Of the four cases only type 0 ends the header's refreshing; types 1
  // to 3 leave the header as it is.
  removeLoadingView();
  removeEmptyView();
  removeErrorView();
  switch (type) {
    case QZSpecialViewTypeEndRefresh: endRefresh(); break;
    case QZSpecialViewTypeNoMoreData: setNoMoreData(); break;
    case QZSpecialViewTypeEmptyView: showEmptyView(); break;
    case QZSpecialViewTypeErrorView: showErrorView(); break;
    default: break;
  }
}

void QZBaseTableViewController::endRefresh() {
  // Either control can be absent, since notNeedRefreshHeader and notNeedRefreshFooter keep
  // viewDidLoad from installing it.
  if (auto header = refreshHeader(*tableView())) header->endRefreshing();
  if (auto footer = refreshFooter(*tableView())) footer->endRefreshing();
}

void QZBaseTableViewController::setNoMoreData() {
  if (auto footer = refreshFooter(*tableView())) footer->endRefreshingWithNoMoreData();
}

ViewRef QZBaseTableViewController::loadingView() {
  if (!loadingView_) {
    loadingView_ = std::make_shared<View>(overlayFrame());
    loadingView_->setBackgroundColor(Color::white());
    // The platform's progress HUD, shown at once and for as long as the overlay lives.
    ProgressHUD::showHUDAddedTo(loadingView_, false);
  }
  return loadingView_;
}

std::shared_ptr<TableView> QZBaseTableViewController::emptyView() {
  if (!emptyView_) {
    emptyView_ = std::make_shared<TableView>(overlayFrame(), TableViewStyle::plain);
    emptyView_->setSeparatorStyle(TableViewCellSeparatorStyle::none);
    emptyView_->setBackgroundColor(Color::rgb(0xF2F2F2));
    auto content = std::make_shared<View>(emptyView_->bounds());
    auto picture = pictureAt100(content, "request_no_data");
    auto label = std::make_shared<Label>();
    label->setTextColor(Color::rgb(0x8A9299));
    label->setFont(Font::systemFont(16));
    label->setTextAlignment(TextAlignment::center);
    label->setText("此页面无任何内容！");
    label->sizeToFit();
    // Centring needs the final size, so sizeToFit has to come before it.
    label->setCenter(content->bounds().center());
    Rect f = label->frame();
    // The picture's top is at 100, so 113 leaves a gap of 13 below it. A picture 120 high ends at
    // 220 and the label starts at 233.
    f.origin.y = picture->frame().height() + 113;
    label->setFrame(f);
    content->addSubview(label);
    emptyView_->addSubview(content);
    // Its own header: a pull starts the page over and closes at once.
    auto weak = weakPage();
    // The closure belongs to a header attached to this very table, so a strong capture would keep
    // the table alive through itself. The closure ends this header on its own because endRefresh
    // reaches only the controls of tableView().
    std::weak_ptr<TableView> weakEmpty = emptyView_;
    setRefreshHeader(emptyView_, RefreshHeader::create([weak, weakEmpty] {
      if (auto self = weak.lock()) self->refreshData();
      if (auto empty = weakEmpty.lock())
        if (auto header = refreshHeader(*empty)) header->endRefreshing();
    }));
  }
  return emptyView_;
}

ViewRef QZBaseTableViewController::errorView() {
  if (!errorView_) {
    errorView_ = std::make_shared<View>(overlayFrame());
    errorView_->setBackgroundColor(Color::rgb(0xF2F2F2));
    double width = errorView_->bounds().width();
    auto picture = pictureAt100(errorView_, "request_error");
    double top = picture->frame().height() + 113;
    auto label = std::make_shared<Label>(Rect(0, top, width, 24));
    label->setTextColor(Color::rgb(0x8A9299));
    label->setFont(Font::systemFont(16));
    label->setTextAlignment(TextAlignment::center);
    label->setText("加载相关信息失败！");
    errorView_->addSubview(label);
    // Centred across the width and placed 20 below the label, which is 24 high. With a width of
    // 375 and a picture 120 high, x is 135.5 and y is 233 + 24 + 20 = 277.
    auto retry = std::make_shared<Button>(Rect((width - 104) / 2, top + 24 + 20, 104, 32));
    retry->setBackgroundColor(Color::rgb(0xF3F9FF));
    retry->layer().setBorderWidth(1);
    retry->layer().setBorderColor(Color::rgb(0x1A87F6));
    retry->layer().setCornerRadius(4);
    retry->setTitle("加载刷新", ControlState::normal);
    retry->setTitleColor(Color::rgb(0x1A87F6), ControlState::normal);
    retry->titleLabel()->setFont(Font::systemFont(16));
    auto weak = weakPage();
    retry->addTarget(this, [weak](Control&) {
      if (auto self = weak.lock()) self->errorViewTappedAction();
    }, ControlEvent::touchUpInside);
    errorView_->addSubview(retry);
    // A tap elsewhere on the overlay takes the same path as the button.
    auto tap = std::make_shared<TapGestureRecognizer>();
    tap->addTarget([weak](GestureRecognizer&) {
      if (auto self = weak.lock()) self->errorViewTappedAction();
    });
    errorView_->addGestureRecognizer(tap);
  }
  return errorView_;
}

void QZBaseTableViewController::showLoadingView() { view()->addSubview(loadingView()); }

void QZBaseTableViewController::removeLoadingView() {
  // Tests the field and not the getter, so removing an overlay that was never shown does not build
  // it. The other two remove methods do the same.
  if (loadingView_) loadingView_->removeFromSuperview();
}

// The table must already be a subview of the page, as viewDidLoad makes it. The overlay then lies
// directly over the table and below views placed higher, whereas the loading overlay is added on
// top of everything.
void QZBaseTableViewController::showEmptyView() { view()->insertSubviewAbove(emptyView(), tableView()); }

void QZBaseTableViewController::removeEmptyView() {
  if (emptyView_) emptyView_->removeFromSuperview();
}

void QZBaseTableViewController::showErrorView() { view()->insertSubviewAbove(errorView(), tableView()); }

void QZBaseTableViewController::removeErrorView() {
  if (errorView_) errorView_->removeFromSuperview();
}

// Unlike refreshData this keeps the position: a load that failed at cursor 40 is asked for again
// at 40. The loading overlay is not shown meanwhile.
void QZBaseTableViewController::errorViewTappedAction() {
  removeErrorView();
  sendRequest();
}
