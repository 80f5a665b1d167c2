#pragma once
// A base for list pages, on the module's screen base: one table with a pull-to-refresh header and a
// load-more footer (the platform's refresh controls), cursor-and-size paging, and three full-page
// overlays (loading with the progress HUD, empty, error) that the page switches between after each
// answer with showSepecialView. A page derives from it, fills the table as its data source and
// overrides sendRequest to ask for one page of rows.
// Main thread only.
#include <cstdint>
#include <memory>

#include "os/ui/Refresh.h"
#include "os/ui/TableView.h"
#include "ui/QZInternalBaseViewController.h"

// What a page shows after an answer.
enum QZSpecialViewType : std::int64_t {
  QZSpecialViewTypeEndRefresh = 0,
  QZSpecialViewTypeNoMoreData = 1,
  QZSpecialViewTypeEmptyView = 2,
  QZSpecialViewTypeErrorView = 3,
};

class QZBaseTableViewController : public QZInternalBaseViewController,
                                  public os::ui::TableViewDataSource,
                                  public os::ui::TableViewDelegate {
 public:
  // Made on first access with the page view's bounds and tableViewStyle; data source and delegate
  // are the page.
  std::shared_ptr<os::ui::TableView> tableView();
  os::ui::TableViewStyle tableViewStyle = os::ui::TableViewStyle::plain;
  // Read when the view loads: set them before.
  bool notNeedRefreshHeader = false;
  bool notNeedRefreshFooter = false;
  std::int64_t cursor = 0;
  std::int64_t size = 0;

  os::ui::ViewRef loadingView();
  std::shared_ptr<os::ui::TableView> emptyView();
  os::ui::ViewRef errorView();

  void viewDidLoad() override;
  // Asks for one page with cursor and size; nothing here.
  virtual void sendRequest() {}
  // cursor 0, size 20, then sendRequest.
  void refreshData();
  // sendRequest with the current cursor.
  void loadMoreData();
  // Removes the three overlays, then: 0 endRefresh, 1 setNoMoreData, 2 showEmptyView, 3 showErrorView.
  void showSepecialView(std::int64_t type);
  void endRefresh();
  void setNoMoreData();
  void showLoadingView();
  void removeLoadingView();
  void showEmptyView();
  void removeEmptyView();
  void showErrorView();
  void removeErrorView();
  // Removes the error overlay and repeats the request (cursor and size unchanged).
  void errorViewTappedAction();

  // The table's rows come from the page; none here.
  long tableViewNumberOfRowsInSection(os::ui::TableView& t, long section) override;
  os::ui::TableViewCellRef tableViewCellForRowAtIndexPath(os::ui::TableView& t, const os::ui::IndexPath& p) override;

 private:
  std::shared_ptr<os::ui::TableView> tableView_, emptyView_;
  os::ui::ViewRef loadingView_, errorView_;
  std::weak_ptr<QZBaseTableViewController> weakPage();
};
