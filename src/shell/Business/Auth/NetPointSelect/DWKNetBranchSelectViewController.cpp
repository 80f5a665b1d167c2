/*
 * Lets the user settle on an outlet name, picked from a table or typed into a text field, and
 * hands it on together with a district code. viewDidLoad puts up the table and the button and
 * starts a query; its answer fills netBranchModelList_, which the table callbacks read. Picking a
 * row stores netBranchModel_, while ending an edit with text sets inputNetBranch_, and that flag
 * tells commitNetBranch which of the two to hand back. A finished selection in the area picker
 * starts a new query for its district. The views and the picker manager are made on first use, so
 * code here goes through their getters, because the fields may still be null.
 */
#include "shell/Business/Auth/NetPointSelect/DWKNetBranchSelectViewController.h"

#include <algorithm>

#include "base/QZXError.h"
#include "os/foundation/Bundle.h"
#include "os/ui/Font.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/Image.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Screen.h"
#include "shell/Business/Auth/DWKAuthenticateManager.h"
#include "shell/Business/Auth/NetPointSelect/DWKNetBranchSelectCell.h"
#include "shell/Business/Auth/NetPointSelect/Manager/DWKAddressDatabaseManager.h"
#include "shell/Utils/Category/DWKColorCategory.h"
#include "shell/Utils/Category/DWKHUD.h"
#include "ui/QZFonts.h"

namespace {

// In points. With a page 320 wide, kPageInset leaves the confirm button 320 − 2 × 13 = 294.
constexpr double kPageInset = 13, kPageMark = 23, kFieldHeight = 23, kButtonHeight = 51;
constexpr double kTableSpare = 150;     // below the table: the confirm button and its margins
constexpr double kKeyboardReach = 350;  // what the keyboard covers of the screen, from the bottom
constexpr double kLoadingHUDSeconds = 20;
const char* const kBranchCellIdentifier = "DWKNetBranchSelectCell";

using qz::regular;

std::string loadingText() { return os::Bundle::mainBundle().localizedString("common.loading"); }

}  // namespace

DWKNetBranchSelectViewController::DWKNetBranchSelectViewController() { setTitle(std::string("选择网点")); }

// Made on first use and then kept, because the manager also holds the chosen area: the query, the
// header text and the commit all read addressItem() from this one object. It needs the page's
// view, and the page must already be owned by a shared_ptr for shared_from_this_as, so it can't be
// called from the constructor.
std::shared_ptr<DWKAddressPickerManager> DWKNetBranchSelectViewController::pickerViewManager() {
  if (!pickerViewManager_) {
    auto source = std::make_shared<DWKAddressPickerManagerDataSource>(std::string("选择地区"), view());
    pickerViewManager_ = DWKAddressPickerManager::managerWithDataSource(source);
    pickerViewManager_->setDelegate(shared_from_this_as<DWKNetBranchSelectViewController>());
  }
  return pickerViewManager_;
}

std::shared_ptr<os::ui::TableView> DWKNetBranchSelectViewController::netBranchTableView() {
  if (!netBranchTableView_) {
    const os::ui::Rect bounds = view()->bounds();
    netBranchTableView_ = std::make_shared<os::ui::TableView>(
        os::ui::Rect{0, 0, bounds.size.width, bounds.size.height - kTableSpare}, os::ui::TableViewStyle::grouped);
    // The page's view gets its final size (below the bar) after it is loaded: the table keeps the
    // 150 points below it and the confirm button keeps to the lower edge.
    netBranchTableView_->setAutoresizingMask(os::ui::Autoresizing::flexibleWidth | os::ui::Autoresizing::flexibleHeight);
    netBranchTableView_->registerClass<DWKNetBranchSelectCell>(kBranchCellIdentifier);
    // Rows are measured from their addresses (heightWithAddressText), so no estimate is needed.
    // An empty footer view: its lower edge is where the table's content ends.
    netBranchTableView_->setTableFooterView(std::make_shared<os::ui::View>(os::ui::Rect{0, 0, bounds.size.width, 0}));
    auto self = shared_from_this_as<DWKNetBranchSelectViewController>();
    netBranchTableView_->setDataSource(std::static_pointer_cast<os::ui::TableViewDataSource>(self));
    netBranchTableView_->setDelegate(std::static_pointer_cast<os::ui::TableViewDelegate>(self));
  }
  return netBranchTableView_;
}

// Starts disabled, since there is no answer yet; picking a row or ending an edit with text enables
// it. In a page 600 high the button starts at 600 − 13 − 51 = 536 and the table ends at 450, which
// leaves 86 points between them. The flexible top margin keeps the 13 points below it when the
// page is resized.
std::shared_ptr<os::ui::Button> DWKNetBranchSelectViewController::confirmButton() {
  if (!confirmButton_) {
    const os::ui::Rect bounds = view()->bounds();
    confirmButton_ = std::make_shared<os::ui::Button>(
        os::ui::Rect{kPageInset, bounds.size.height - kPageInset - kButtonHeight, bounds.size.width - 2 * kPageInset, kButtonHeight},
        os::ui::ButtonType::custom);
    confirmButton_->setTitle(std::string("确定"), os::ui::ControlState::normal);
    confirmButton_->setTitleColor(os::ui::Color::white(), os::ui::ControlState::normal);
    confirmButton_->titleLabel()->setFont(regular(20));
    confirmButton_->titleLabel()->setTextAlignment(os::ui::TextAlignment::center);
    confirmButton_->setBackgroundColor(dwk_colorWithRGB(0x0080FF));
    confirmButton_->layer().setCornerRadius(4);
    confirmButton_->setClipsToBounds(true);
    confirmButton_->setAutoresizingMask(os::ui::Autoresizing::flexibleWidth | os::ui::Autoresizing::flexibleTopMargin);
    confirmButton_->setEnabled(false);
    // The button belongs to the page, so a strong pointer in its handler would form a cycle and
    // the page would never be freed. The gesture handlers below hold the page weakly for the same
    // reason.
    std::weak_ptr<DWKNetBranchSelectViewController> weak = shared_from_this_as<DWKNetBranchSelectViewController>();
    confirmButton_->addTarget(
        this, [weak](os::ui::Control&) {
          if (auto self = weak.lock()) self->commitNetBranch();
        },
        os::ui::ControlEvent::touchUpInside);
  }
  return confirmButton_;
}

// The page is the field's delegate: beginning an edit lifts the table, and the return key ends the
// edit through endEditTextField. The frame stays empty until footerView places the field.
std::shared_ptr<os::ui::TextField> DWKNetBranchSelectViewController::netBranchTextField() {
  if (!netBranchTextField_) {
    netBranchTextField_ = std::make_shared<os::ui::TextField>(os::ui::Rect{});
    netBranchTextField_->setPlaceholder(std::string("输入其他网点名称"));
    netBranchTextField_->setTextColor(dwk_colorWithRGB(0x666666));
    netBranchTextField_->setFont(os::ui::Font::systemFont(16));
    netBranchTextField_->setClearButtonMode(os::ui::TextFieldViewMode::whileEditing);
    netBranchTextField_->setRightView(std::make_shared<os::ui::View>(os::ui::Rect{0, 0, 10, kFieldHeight}));
    netBranchTextField_->setRightViewMode(os::ui::TextFieldViewMode::always);
    netBranchTextField_->setReturnKeyType(os::ui::ReturnKeyType::done);
    netBranchTextField_->setDelegate(shared_from_this_as<DWKNetBranchSelectViewController>());
  }
  return netBranchTextField_;
}

std::shared_ptr<os::ui::ImageView> DWKNetBranchSelectViewController::selectImageView() {
  if (!selectImageView_) selectImageView_ = std::make_shared<os::ui::ImageView>(os::ui::Image::named("net_select_normal"));
  return selectImageView_;
}

std::shared_ptr<os::ui::Label> DWKNetBranchSelectViewController::areaLabel() {
  if (!areaLabel_) {
    areaLabel_ = std::make_shared<os::ui::Label>(os::ui::Rect{});
    areaLabel_->setFont(regular(15));
    areaLabel_->setTextColor(dwk_colorWithRGB(0x333333));
  }
  return areaLabel_;
}

void DWKNetBranchSelectViewController::viewDidLoad() {
  DWKViewController::viewDidLoad();
  setEdgesForExtendedLayout(os::ui::RectEdge::none);
  view()->setBackgroundColor(dwk_colorWithRGB(0xEFEFF4));
  // Has to exist before queryNetBranchData runs at the end of this method, which calls it without
  // a null check.
  authManager_ = std::make_shared<DWKAuthenticateManager>();
  view()->addSubview(netBranchTableView());
  view()->addSubview(confirmButton());

  // A touch on the page itself, outside the table and the button, takes the typed name.
  auto tap = std::make_shared<os::ui::TapGestureRecognizer>();
  // Touches still reach the views below, so the recognizer doesn't take row picks and button
  // presses away from them.
  tap->setCancelsTouchesInView(false);
  std::weak_ptr<DWKNetBranchSelectViewController> weak = shared_from_this_as<DWKNetBranchSelectViewController>();
  tap->addTarget([weak](os::ui::GestureRecognizer& g) {
    auto self = weak.lock();
    if (!self) return;
    auto root = self->view();
    // The deepest view under the finger must be the page's own view. A touch on a row, the header,
    // the footer or the button gives another view and is left to that view's own handling.
    if (root->hitTest(g.locationInView(root.get())) == root) self->endEditTextField();
  });
  view()->addGestureRecognizer(tap);

  DWKAddressDatabaseManager::sharedInstance().fetchAreaDataFromServerAndSaveToFile();
  queryNetBranchData();
}

// Needs authManager_, so it may be called from viewDidLoad on. Without a chosen area the district
// code goes out as nullopt. The answer holds the page weakly: if the page is gone by then, the
// answer is dropped.
void DWKNetBranchSelectViewController::queryNetBranchData() {
  dwk_postLoading(*view(), loadingText(), kLoadingHUDSeconds);
  std::weak_ptr<DWKNetBranchSelectViewController> weak = shared_from_this_as<DWKNetBranchSelectViewController>();
  auto area = pickerViewManager()->addressItem();
  authManager_->queryNetBranchList(
      partnerCode_, area ? area->districtCode : std::nullopt,
      [weak](const DWKAuthenticateManager::Branches& list, const os::ErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        dwk_cleanUp(*self->view(), true);
        // Returning here leaves the list, the picked outlet and the button's state untouched. The
        // loading notice is cleared first, for a failure as well as for a success.
        if (error) {
          dwk_postError(*self->view(), message(error));
          return;
        }
        std::vector<DWKNetBranchModel> outlets;
        for (const auto& outlet : list) {
          // Null entries are left out, so a row number is always an index into the stored list and
          // the table callbacks need no null check for an outlet.
          if (outlet) outlets.push_back(*outlet);
        }
        self->netBranchModelList_ = std::move(outlets);
        // An outlet of the old list is no answer in the new district; a typed name still is.
        if (!self->inputNetBranch_) {
          self->netBranchModel_.reset();
          self->confirmButton()->setEnabled(false);
        }
        self->netBranchTableView()->reloadData();
      });
}

// The name is read at this moment: the field's current text if inputNetBranch_ is set, otherwise
// the picked outlet's facilityName, or an empty string if it has none. The block runs before the
// page is popped, so the receiver has the answer when the page starts to leave. Without a block
// the page just closes.
void DWKNetBranchSelectViewController::commitNetBranch() {
  if (completionBlock_) {
    std::string name = inputNetBranch_ ? netBranchTextField()->text()
                                       : (netBranchModel_ ? netBranchModel_->facilityName.value_or("") : std::string());
    auto area = pickerViewManager()->addressItem();
    completionBlock_(name, area ? area->districtCode : std::nullopt);
  }
  if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

void DWKNetBranchSelectViewController::showPickView() {
  // The keyboard goes before the area picker comes up; textFieldDidBeginEditing does the reverse
  // and hides the picker.
  netBranchTextField()->resignFirstResponder();
  pickerViewManager()->showPickerView();
}

// Reaches just the cells on screen. A row that scrolls in later gets its mark from
// tableViewCellForRowAtIndexPath, which works it out from the stored answer.
void DWKNetBranchSelectViewController::clearRowMarks() {
  for (const auto& cell : netBranchTableView()->visibleCells()) {
    if (auto row = std::dynamic_pointer_cast<DWKNetBranchSelectCell>(cell)) row->cellSelect(false);
  }
}

// Changes the marks alone: inputNetBranch_ and the button keep their state, because touching the
// footer doesn't yet give a name. endEditTextField makes the typed text the answer.
void DWKNetBranchSelectViewController::selectFootView() {
  clearRowMarks();
  selectImageView()->setImage(os::ui::Image::named("net_select_selected"));
}

// Moves the table without resizing it. 0 is its resting place, and a negative y lifts it above the
// keyboard.
void DWKNetBranchSelectViewController::moveTableTo(double y) {
  auto table = netBranchTableView();
  auto frame = table->frame();
  frame.origin.y = y;
  table->setFrame(frame);
}

// Reached from the return key and from a touch on the bare page. An empty field changes neither
// the answer nor the button, so an outlet picked earlier stays the answer. A typed name doesn't
// clear netBranchModel_; the flag alone gives it precedence.
void DWKNetBranchSelectViewController::endEditTextField() {
  auto field = netBranchTextField();
  field->resignFirstResponder();
  moveTableTo(0);
  if (!field->text().empty()) {
    confirmButton()->setEnabled(true);
    inputNetBranch_ = true;
  }
}

// The list has no value until a query has succeeded, and the table then has no rows; the header
// and footer don't depend on it.
long DWKNetBranchSelectViewController::tableViewNumberOfRowsInSection(os::ui::TableView&, long) {
  return netBranchModelList_ ? static_cast<long>(netBranchModelList_->size()) : 0;
}

os::ui::TableViewCellRef DWKNetBranchSelectViewController::tableViewCellForRowAtIndexPath(
    os::ui::TableView& t, const os::ui::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<DWKNetBranchSelectCell>(t.dequeueReusableCellWithIdentifier(kBranchCellIdentifier, indexPath));
  if (!cell) cell = std::make_shared<DWKNetBranchSelectCell>();
  cell->setSelectionStyle(os::ui::TableViewCellSelectionStyle::gray);
  // Cells are reused, so the contents and the mark are set again for each row that is asked for.
  if (netBranchModelList_ && indexPath.row < static_cast<long>(netBranchModelList_->size())) {
    cell->setupWithData((*netBranchModelList_)[static_cast<std::size_t>(indexPath.row)]);
  }
  // The picked outlet's row shows the mark while the picked outlet is the answer.
  cell->cellSelect(indexPath.row == selectedCellIndex_ && confirmButton()->isEnabled() && netBranchModel_ &&
                   !inputNetBranch_);
  return cell;
}

// A missing address, or a row past the end of the list, is measured as an empty text, so the row
// still gets the cell's minimum height.
std::optional<double> DWKNetBranchSelectViewController::tableViewHeightForRowAtIndexPath(
    os::ui::TableView&, const os::ui::IndexPath& indexPath) {
  std::string address;
  if (netBranchModelList_ && indexPath.row < static_cast<long>(netBranchModelList_->size())) {
    address = (*netBranchModelList_)[static_cast<std::size_t>(indexPath.row)].facilityAddress.value_or("");
  }
  return DWKNetBranchSelectCell::heightWithAddressText(address);
}

std::optional<double> DWKNetBranchSelectViewController::tableViewHeightForHeaderInSection(os::ui::TableView&, long) {
  return kHeaderHeight;
}

std::optional<double> DWKNetBranchSelectViewController::tableViewHeightForFooterInSection(os::ui::TableView&, long) {
  return kFooterHeight;
}

os::ui::ViewRef DWKNetBranchSelectViewController::headerView() {
  if (!headerView_) {
    const double width = view()->bounds().size.width;
    headerView_ = std::make_shared<os::ui::View>(os::ui::Rect{0, 0, width, kHeaderHeight});
    headerView_->setBackgroundColor(os::ui::Color::white());
    auto label = areaLabel();
    // For a width of 320 the label runs from 13 to 287 and the arrow starts at 295, which leaves
    // the 8 points subtracted here. Vertically it sits at (50 − 23) / 2 = 13.5.
    label->setFrame({kPageInset, (kHeaderHeight - 23) / 2, width - kPageInset - 25 - 8, 23});
    headerView_->addSubview(label);
    auto arrow = std::make_shared<os::ui::ImageView>(os::ui::Image::named("select_arrow"));
    arrow->setFrame({width - 25, (kHeaderHeight - 12) / 2, 7, 12});
    headerView_->addSubview(arrow);
    auto tap = std::make_shared<os::ui::TapGestureRecognizer>();
    std::weak_ptr<DWKNetBranchSelectViewController> weak = shared_from_this_as<DWKNetBranchSelectViewController>();
    tap->addTarget([weak](os::ui::GestureRecognizer&) {
      if (auto self = weak.lock()) self->showPickView();
    });
    headerView_->addGestureRecognizer(tap);
  }
  return headerView_;
}

os::ui::ViewRef DWKNetBranchSelectViewController::footerView() {
  if (!footerView_) {
    const double width = view()->bounds().size.width;
    footerView_ = std::make_shared<os::ui::View>(os::ui::Rect{0, 0, width, kFooterHeight});
    footerView_->setBackgroundColor(os::ui::Color::white());
    auto mark = selectImageView();
    mark->setFrame({kPageInset, (kFooterHeight - kPageMark) / 2, kPageMark, kPageMark});
    footerView_->addSubview(mark);
    auto field = netBranchTextField();
    // The mark ends at 13 + 23 = 36, so the field starts at 49; in a width of 320 it is 320 − 49 −
    // 13 = 258 wide.
    const double x = mark->frame().maxX() + kPageInset;
    field->setFrame({x, (kFooterHeight - kFieldHeight) / 2, width - x - kPageInset, kFieldHeight});
    footerView_->addSubview(field);
    auto tap = std::make_shared<os::ui::TapGestureRecognizer>();
    std::weak_ptr<DWKNetBranchSelectViewController> weak = shared_from_this_as<DWKNetBranchSelectViewController>();
    tap->addTarget([weak](os::ui::GestureRecognizer&) {
      if (auto self = weak.lock()) self->selectFootView();
    });
    footerView_->addGestureRecognizer(tap);
  }
  return footerView_;
}

os::ui::ViewRef DWKNetBranchSelectViewController::tableViewViewForHeaderInSection(os::ui::TableView&, long) {
  auto header = headerView();
  // The header view is kept, but its text is set again each time the table asks for it, so the
  // reload after a successful query also brings in the new area.
  auto area = pickerViewManager()->addressItem();
  areaLabel()->setText(area ? area->fullAddressText() : std::string());
  return header;
}

os::ui::ViewRef DWKNetBranchSelectViewController::tableViewViewForFooterInSection(os::ui::TableView&, long) {
  return footerView();
}

void DWKNetBranchSelectViewController::tableViewDidSelectRowAtIndexPath(os::ui::TableView& t,
                                                                        const os::ui::IndexPath& indexPath) {
  // Guards the index used further down; without a list there is nothing to pick.
  if (!netBranchModelList_ || indexPath.row >= static_cast<long>(netBranchModelList_->size())) return;
  selectedCellIndex_ = indexPath.row;
  // Old marks go first, the footer's included, and the new row is marked after that. The other way
  // round, clearRowMarks would wipe the new mark too.
  clearRowMarks();
  selectImageView()->setImage(os::ui::Image::named("net_select_normal"));
  // Closes the keyboard without endEditTextField, so text left in the field doesn't become the
  // answer; inputNetBranch_ is set to false below.
  netBranchTextField()->resignFirstResponder();
  moveTableTo(0);
  if (auto cell = std::dynamic_pointer_cast<DWKNetBranchSelectCell>(t.cellForRowAtIndexPath(indexPath))) {
    cell->cellSelect(true);
  }
  // A copy, so the picked outlet doesn't depend on netBranchModelList_, which a later query
  // replaces.
  netBranchModel_ = (*netBranchModelList_)[static_cast<std::size_t>(indexPath.row)];
  confirmButton()->setEnabled(true);
  inputNetBranch_ = false;
}

void DWKNetBranchSelectViewController::textFieldDidBeginEditing(os::ui::TextField&) {
  pickerViewManager()->hidePickerView();
  selectFootView();
  auto table = netBranchTableView();
  table->deselectRowAtIndexPath(os::ui::IndexPath::forRow(selectedCellIndex_, 0), true);
  // Lift the table so that the field stays above the keyboard.
  auto footer = table->tableFooterView();
  const double contentEnd = footer ? footer->frame().maxY() : table->contentSize().height;
  const double limit = os::ui::Screen::main().bounds.size.height - kKeyboardReach;
  // On a screen 667 high the limit is 317. A table resting at 0 and 453 high then moves to 317 −
  // 453 = −136, which puts its lower edge at 317. Content that ends above the limit leaves the
  // table where it is.
  if (contentEnd > limit) moveTableTo(limit - table->frame().maxY());
}

bool DWKNetBranchSelectViewController::textFieldShouldReturn(os::ui::TextField&) {
  endEditTextField();
  return true;
}

// The item passed in isn't used: queryNetBranchData reads the area from the manager itself.
void DWKNetBranchSelectViewController::managerDidFinishSelectionWithaddressItem(DWKAddressPickerManager&,
                                                                               std::shared_ptr<DWKAddressPickerModel>) {
  queryNetBranchData();
}

// Nothing happens on a mere change; the query waits for the finished selection.
void DWKNetBranchSelectViewController::managerDidChangeWithaddressItem(DWKAddressPickerManager&,
                                                                      std::shared_ptr<DWKAddressPickerModel>) {}

void DWKNetBranchSelectViewController::managerDidCancelWithaddressItem(DWKAddressPickerManager&,
                                                                      std::shared_ptr<DWKAddressPickerModel>) {
  pickerViewManager()->hidePickerView();
}
