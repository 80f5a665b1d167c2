/*
 * Loads the companies for manual verification once, when the page's view loads, and shows them in
 * a two-section table: open ones first, the others below. The two arrays filled by that answer are
 * the shared state: row counts, cells and selection all read them, and the table stays hidden
 * until they are set. Section 0 means "open" throughout, so touches, dimming, header text and the
 * selection check must agree on it. A tap on an open row passes the record to the completion block
 * and then pops the page. The logo badge is separate from this flow and is built through its
 * create functions.
 */
#include "shell/Business/Auth/DWKCompanyChooseViewController.h"

#include "os/foundation/Bundle.h"
#include "os/ui/Screen.h"
#include "shell/Business/Auth/DWKError.h"
#include "shell/UI/Base/DWKNavigationController.h"
#include "shell/Utils/Category/DWKColorCategory.h"
#include "shell/Utils/Category/DWKHUD.h"
#include "base/QZLocalizedText.h"

namespace {

// Registration and dequeuing must use the same identifier, or the table has no factory for the
// row.
constexpr const char* kCompanyCellIdentifier = "DWKCompanyChooseTableviewCell";

using qz::text;
double screenWidth() { return os::ui::Screen::main().bounds.size.width; }
double screenHeight() { return os::ui::Screen::main().bounds.size.height; }

}  // namespace

// ---- DWKCompanyChooseTableviewCell ----

DWKCompanyChooseTableviewCell::DWKCompanyChooseTableviewCell(os::ui::TableViewCellStyle style,
                                                             const std::string& reuseIdentifier)
    : os::ui::TableViewCell(style, reuseIdentifier) {
  headImgView_ = std::make_shared<DWKWebImageView>(os::ui::Rect{5, 0, 30, 30});
  headImgView_->layer().setCornerRadius(10);
  // Without clipping, the corner radius would round only the layer's background, not the logo
  // picture.
  headImgView_->setClipsToBounds(true);
  nameLab_ = std::make_shared<os::ui::Label>();
  nameLab_->setFont(os::ui::Font::systemFont(16));
  maskView_ = std::make_shared<os::ui::View>();
  maskView_->setBackgroundColor(os::ui::Color::white(0.5));
  // At an alpha of 0.2 the grey only tints the row, so the logo and name stay readable beneath it.
  maskView_->setAlpha(0.2);
  maskView_->setHidden(true);
  contentView()->addSubview(headImgView_);
  contentView()->addSubview(nameLab_);
  // Added last so that it lies over both the logo and the name.
  contentView()->addSubview(maskView_);
}

void DWKCompanyChooseTableviewCell::setCellWithData(const DWKCompanyChooseModel& model) {
  if (model.cpLogoUrl && !model.cpLogoUrl->empty()) {
    headImgView_->setImageWithURL(*model.cpLogoUrl);
  } else {
    // Rows are reused: without this, a company that has no logo would show the one of the company
    // the row held before.
    headImgView_->setImage(nullptr);
  }
  nameLab_->setText(model.cpName.value_or(""));
  // Set both ways on each fill, since a reused row may come from the other section.
  maskView_->setHidden(isUserInteractionEnabled());
}

void DWKCompanyChooseTableviewCell::layoutSubviews() {
  os::ui::TableViewCell::layoutSubviews();
  auto bounds = contentView()->bounds();
  headImgView_->setFrame({5, (bounds.size.height - 30) / 2, 30, 30});
  // The logo ends at 5 + 30 = 35, so the name starts at 40. In a row 375 wide it gets 375 - 40 -
  // 10 = 325; in one narrower than 50 the width stops at 0 instead of going negative.
  const double x = headImgView_->frame().maxX() + 5;
  nameLab_->setFrame({x, (bounds.size.height - 30) / 2, std::max(0.0, bounds.size.width - x - 10), 30});
  maskView_->setFrame(bounds);
}

// ---- DWKAuthCompanyIconView ----

std::shared_ptr<DWKAuthCompanyIconView> DWKAuthCompanyIconView::create(const os::ui::Rect& frame,
                                                                       const std::optional<std::string>& imageUrl) {
  auto badge = std::make_shared<DWKAuthCompanyIconView>(frame, imageUrl);
  badge->setUp();
  return badge;
}

std::shared_ptr<DWKAuthCompanyIconView> DWKAuthCompanyIconView::create(const os::ui::Rect& frame,
                                                                       os::ui::ImageRef iconImage) {
  auto badge = std::make_shared<DWKAuthCompanyIconView>(frame, std::move(iconImage));
  badge->setUp();
  return badge;
}

DWKAuthCompanyIconView::DWKAuthCompanyIconView(const os::ui::Rect& frame, const std::optional<std::string>& imageUrl)
    : os::ui::View(frame), iconUrl_(imageUrl) {
  // Must come first: it creates logoView_, which the next line uses. An absent or empty address
  // leaves the logo view in place without a picture.
  prepare();
  if (iconUrl_ && !iconUrl_->empty()) logoView_->setImageWithURL(*iconUrl_);
}

DWKAuthCompanyIconView::DWKAuthCompanyIconView(const os::ui::Rect& frame, os::ui::ImageRef iconImage)
    : os::ui::View(frame), iconImage_(std::move(iconImage)) {
  prepare();
}

void DWKAuthCompanyIconView::prepare() {
  setBackgroundColor(dwk_colorWithRGB(0x373B65));
  layer().setCornerRadius(4);
  layer().setMaskedCorners(os::ui::RectCorner::topLeft | os::ui::RectCorner::topRight);
  setClipsToBounds(true);
  // The size repeats the 83 by 26 used in layoutSubviews; change both together.
  logoView_ = std::make_shared<DWKWebImageView>(os::ui::Rect{0, 0, 83, 26});
  logoView_->setContentMode(os::ui::ContentMode::scaleAspectFit);
}

// Attaching a subview takes a reference to the badge itself, which exists only after construction.
void DWKAuthCompanyIconView::setUp() {
  // A second call finds the logo already attached and does nothing.
  if (logoView_->superview()) return;
  addSubview(logoView_);
  setNeedsLayout();
}

void DWKAuthCompanyIconView::layoutSubviews() {
  os::ui::View::layoutSubviews();
  auto b = bounds();
  // Centres the logo: in a badge 103 by 46 it sits at x = 10, y = 10. In a badge narrower than 83
  // the x is negative, and the clipping set in prepare cuts both sides evenly.
  logoView_->setFrame({(b.size.width - 83) / 2, (b.size.height - 26) / 2, 83, 26});
}

// ---- DWKCompanyChooseViewController ----

DWKCompanyChooseViewController::DWKCompanyChooseViewController() = default;

DWKCompanyChooseViewController::~DWKCompanyChooseViewController() {
  // The table may be held elsewhere for longer than the page, so its links back are cut here. It
  // is null when the view was never loaded.
  if (companyTableView_) {
    companyTableView_->setDataSource({});
    companyTableView_->setDelegate({});
  }
}

void DWKCompanyChooseViewController::viewDidLoad() {
  DWKViewController::viewDidLoad();
  setEdgesForExtendedLayout(os::ui::RectEdge::none);
  setTitle(std::string("选择快递公司"));
  // The page does not extend under the navigation bar, so the bar's height is taken off to keep
  // the last rows on the screen.
  companyTableView_ = std::make_shared<os::ui::TableView>(
      os::ui::Rect{0, 0, screenWidth(), screenHeight() - DWKNavigationController::dwk_navigationHeight()},
      os::ui::TableViewStyle::grouped);
  companyTableView_->registerCellFactory(kCompanyCellIdentifier, [](const std::string& id) {
    return std::make_shared<DWKCompanyChooseTableviewCell>(os::ui::TableViewCellStyle::defaultStyle, id);
  });
  auto self = shared_from_this_as<DWKCompanyChooseViewController>();
  companyTableView_->setDataSource(std::static_pointer_cast<os::ui::TableViewDataSource>(self));
  companyTableView_->setDelegate(std::static_pointer_cast<os::ui::TableViewDelegate>(self));
  // Keeps the two section headers from showing over empty lists. It is shown again only on
  // success; after a failure just the error message appears.
  companyTableView_->setHidden(true);
  view()->addSubview(companyTableView_);
  authManager_ = std::make_shared<DWKAuthenticateManager>();

  dwk_postLoading(*view(), text("common.loading"));
  // The answer holds the page until it has come.
  authManager_->getCPListBlock([self](bool success, const DWKAuthenticateManager::Companies& open,
                                      const DWKAuthenticateManager::Companies& notOpen, const os::ErrorRef& error) {
    // The loading view goes first, whatever the result, so that it does not cover the error or the
    // list.
    dwk_cleanUp(*self->view(), true);
    if (!success) {
      dwk_postError(*self->view(), DWKError::message(error));
      return;
    }
    self->openCompanyArray_ = open;
    self->unopenedCompanyArray_ = notOpen;
    self->companyTableView_->setHidden(false);
    // Both arrays must be set before this, since the reload asks for counts and cells from them.
    self->companyTableView_->reloadData();
  });
}

// Fixed at two, so a group without companies still keeps its header.
long DWKCompanyChooseViewController::numberOfSectionsInTableView(os::ui::TableView&) { return 2; }

long DWKCompanyChooseViewController::tableViewNumberOfRowsInSection(os::ui::TableView&, long section) {
  return static_cast<long>(section == 0 ? openCompanyArray_.size() : unopenedCompanyArray_.size());
}

os::ui::TableViewCellRef DWKCompanyChooseViewController::tableViewCellForRowAtIndexPath(
    os::ui::TableView& t, const os::ui::IndexPath& indexPath) {
  // The cast relies on the factory registered in viewDidLoad making this cell type for the
  // identifier.
  auto cell = std::static_pointer_cast<DWKCompanyChooseTableviewCell>(
      t.dequeueReusableCellWithIdentifier(kCompanyCellIdentifier, indexPath));
  cell->setSelectionStyle(os::ui::TableViewCellSelectionStyle::gray);
  const auto& list = indexPath.section == 0 ? openCompanyArray_ : unopenedCompanyArray_;
  // Touches first: the cell dims itself by them.
  cell->setUserInteractionEnabled(indexPath.section == 0);
  // A negative row turns into a huge size_t and fails the range check; such a row, or a null
  // record, leaves the cell unfilled.
  auto row = static_cast<size_t>(indexPath.row);
  if (row < list.size() && list[row]) cell->setCellWithData(*list[row]);
  return cell;
}

std::optional<double> DWKCompanyChooseViewController::tableViewHeightForRowAtIndexPath(os::ui::TableView&,
                                                                                     const os::ui::IndexPath&) {
  return 50.0;
}

std::optional<double> DWKCompanyChooseViewController::tableViewHeightForHeaderInSection(os::ui::TableView&, long) {
  return 40.0;
}

os::ui::ViewRef DWKCompanyChooseViewController::tableViewViewForHeaderInSection(os::ui::TableView&, long section) {
  const double w = screenWidth();
  // The height matches the 40 given by tableViewHeightForHeaderInSection.
  auto header = std::make_shared<os::ui::View>(os::ui::Rect{0, 0, w, 40});
  auto label = std::make_shared<os::ui::Label>(os::ui::Rect{10, 10, w - 20, 40});
  label->setFont(os::ui::Font::systemFont(14));
  label->setTextColor(dwk_colorWithRGB(0x8A9299));
  label->setText(section == 0 ? "以下公司已开通抢件寄单" : "以下公司未开通抢件寄单");
  header->addSubview(label);
  return header;
}

void DWKCompanyChooseViewController::tableViewDidSelectRowAtIndexPath(os::ui::TableView& t,
                                                                    const os::ui::IndexPath& indexPath) {
  // Runs before the checks, so the highlight goes even when the tap leads nowhere.
  t.deselectRowAtIndexPath(indexPath, true);
  // Only open companies are ever handed back.
  if (indexPath.section != 0 || indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= openCompanyArray_.size()) {
    return;
  }
  // Without a receiver the choice would be lost, so the page stays open.
  if (!completionBlock_) return;
  // The opener gets the record before the pop starts, so its form is already updated when it comes
  // back into view.
  completionBlock_(openCompanyArray_[static_cast<size_t>(indexPath.row)]);
  if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}
