/*
 * Shows the courier's penalty records as a table of current deductions and history, or an
 * empty-state view when there are none. Loading starts two independent requests: one puts the
 * courier's extended info in the shared cache, the other fills the record arrays and the total.
 * Either may answer first, so each reloads the table, whose first header combines the total with
 * the freeze status read from the cache. Row count, cell, height and selection must agree on one
 * rule: with no current records, section 0 still has one placeholder row. Current rows open the
 * order's detail page; history rows are inert.
 */
#include "QZCProfile/Punishment/QZPunishDetailViewController.h"

#include "QZCUser/Manager/QZCCache.h"
#include "QZCUser/Manager/QZCConfigManager.h"
#include "QZCUser/Manager/QZCDeploymentSettings.h"
#include "base/QZXLog.h"
#include "os/ui/BarButtonItem.h"
#include "os/ui/Font.h"
#include "os/ui/Screen.h"
#include "ui/QZCURLRoute.h"
#include "ui/QZToastView.h"
#include "ui/QZXStringSizeCategory.h"
#include "ui/QZFonts.h"

using namespace os::ui;

namespace {

constexpr const char* kPunishCellIdentifier = "QZMyPunishmentTableviewCell";

using qz::light;
using qz::regular;

std::shared_ptr<Label> punishLabel(const Font& font, unsigned rgb, TextAlignment alignment = TextAlignment::left) {
  auto l = std::make_shared<Label>();
  l->setFont(font);
  l->setTextColor(Color::rgb(rgb));
  l->setTextAlignment(alignment);
  return l;
}

}  // namespace

// ------------------------------------------------------------------------------------ row

QZMyPunishmentTableviewCell::QZMyPunishmentTableviewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {
  reasonLabel_ = punishLabel(light(15), 0x000000);
  timeLabel_ = punishLabel(light(15), 0xA5A5A5);
  orderNumberLabel_ = punishLabel(light(15), 0xA5A5A5);
  scoreLabel_ = punishLabel(light(15), 0x14B249, TextAlignment::right);
  nextImageView_ = std::make_shared<ImageView>(Image::named("jump-normal"));
  nextImageView_->setContentMode(ContentMode::scaleAspectFit);
  descriptionLabel_ = punishLabel(light(15), 0xA5A5A5, TextAlignment::center);
  // Added last and given an opaque background, this label lies over the whole row when shown as
  // the placeholder.
  descriptionLabel_->setNumberOfLines(0);
  descriptionLabel_->setBackgroundColor(Color::rgb(0xFFFFFF));
  descriptionLabel_->setHidden(true);
  for (const auto& v : std::vector<ViewRef>{reasonLabel_, timeLabel_, orderNumberLabel_, scoreLabel_, nextImageView_,
                                           descriptionLabel_}) {
    contentView()->addSubview(v);
  }
}

void QZMyPunishmentTableviewCell::fillCellWithData(const std::shared_ptr<QZMyPunishmentModel>& record) {
  // A reused cell may last have shown the placeholder, so its label is hidden here and the
  // record's views are shown again below.
  descriptionLabel_->setHidden(true);
  reasonLabel_->setText(record ? record->actionStr.value_or("") : "");
  timeLabel_->setText(record ? record->handleDate.value_or("") : "");
  orderNumberLabel_->setText("运单号：" + (record ? record->orderId.value_or("") : std::string()));
  // The score is written as a deduction: a handleScore of 3 reads "-3分".
  scoreLabel_->setText("-" + std::to_string(record ? record->handleScore : 0) + "分");
  for (const auto& v : std::vector<ViewRef>{reasonLabel_, timeLabel_, orderNumberLabel_, scoreLabel_, nextImageView_}) v->setHidden(false);
  // The reason label's width and the date's position depend on the new text, so the frames must be
  // computed again.
  setNeedsLayout();
}

// Placeholder mode, the counterpart of fillCellWithData: each call hides what the other shows, so
// a cell can switch between them on reuse.
void QZMyPunishmentTableviewCell::showDescriptionLabelWithContent(const std::string& text) {
  descriptionLabel_->setText(text);
  descriptionLabel_->setHidden(false);
  for (const auto& v : std::vector<ViewRef>{reasonLabel_, timeLabel_, orderNumberLabel_, scoreLabel_, nextImageView_}) v->setHidden(true);
}

void QZMyPunishmentTableviewCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  double w = Screen::main().bounds.size.width;
  // Whether the row accepts taps also decides its colours: history rows have interaction off and
  // turn grey. The table callback sets that flag for each row it hands out.
  bool taps = isUserInteractionEnabled();
  descriptionLabel_->setFrame(bounds());
  // The reason takes only the width its text needs, measured within w - 160, and the date follows
  // 5 points after it. On a 375 point screen that measuring width is 215.
  Size reason = sizeWithFont(reasonLabel_->text(), reasonLabel_->font(), {w - 160, 30});
  reasonLabel_->setFrame({10, 10, reason.width, 30});
  timeLabel_->setFrame({reasonLabel_->frame().maxX() + 5, 10, 150, 30});
  orderNumberLabel_->setFrame({10, reasonLabel_->frame().maxY(), w - 40, 30});
  scoreLabel_->setFrame({w - 70, 10, 60, 30});
  // Centres the 18 point arrow on the order number line: that line spans 40 to 70, so its middle
  // is 55 and the arrow starts at 46.
  nextImageView_->setFrame({w - 30, orderNumberLabel_->frame().midY() - 9, 10, 18});
  reasonLabel_->setTextColor(Color::rgb(taps ? 0x000000 : 0xA5A5A5));
  scoreLabel_->setTextColor(Color::rgb(taps ? 0x14B249 : 0xA5A5A5));
}

// ------------------------------------------------------------------------------------ empty state

QZNoDeductPointView::QZNoDeductPointView(const Rect& frame) : View(frame) {
  setBackgroundColor(Color::rgb(0xF4F4F4));
  imageView_ = std::make_shared<ImageView>(Image::named("404"));
  imageView_->setContentMode(ContentMode::scaleAspectFit);
  imageView_->setClipsToBounds(true);
  descriptionLabel_ = std::make_shared<Label>();
  descriptionLabel_->setNumberOfLines(0);
  descriptionLabel_->setTextAlignment(TextAlignment::center);
  // The first line has six characters, so index 6 is where the smaller grey text takes over from
  // the black heading.
  descriptionLabel_->setAttributedText(attributedColorfulTextWithIndexArray(
      "没有扣分记录\n感谢你一直的敬业付出，请保持哦～", os::Value::array({"0", "6"}),
      {Color::black(), Color::rgb(0xA5A5A5)}, {regular(19), regular(15)}));
}

// Build the view through here: the constructor only prepares the image and label, and they are
// attached in this function.
std::shared_ptr<QZNoDeductPointView> QZNoDeductPointView::create(const Rect& frame) {
  auto view = std::make_shared<QZNoDeductPointView>(frame);
  view->addSubview(view->imageView_);
  view->addSubview(view->descriptionLabel_);
  return view;
}

void QZNoDeductPointView::layoutSubviews() {
  View::layoutSubviews();
  double w = bounds().size.width, h = bounds().size.height;
  // The image's centre sits 50 points above the view's middle. With a height of 600 it spans 198.5
  // to 301.5, and the text starts at 331.5.
  imageView_->setFrame({(w - 199) / 2, h / 2 - 50 - 103 / 2.0, 199, 103});
  descriptionLabel_->setFrame({0, imageView_->frame().maxY() + 30, w, 100});
}

// ------------------------------------------------------------------------------------ page

void QZPunishDetailViewController::viewDidLoad() {
  QZCInternalBaseNavigationViewController::viewDidLoad();
  setEdgesForExtendedLayout(RectEdge::none);
  setTitle(std::string(kTitle));
  navigationItem()->setRightBarButtonItem(BarButtonItem::withTitle(
      "规则", BarButtonItemStyle::plain, this, [this](BarButtonItem&) { jumpToPunishmentRulePage(); }));
  // Both objects must exist before the two requests at the end of this method, which call them
  // directly.
  postmanInfoService_ = std::make_shared<QZCPersonelService>();
  punishmentModel_ = std::make_shared<QZMyPunishmentModel>();
  auto self = shared_from_this_as<QZPunishDetailViewController>();
  punishTableView_ = std::make_shared<TableView>(view()->bounds(), TableViewStyle::grouped);
  punishTableView_->setAutoresizingMask(Autoresizing::flexibleHeight | Autoresizing::flexibleWidth);
  punishTableView_->setBackgroundColor(Color::rgb(0xF4F4F4));
  punishTableView_->setTableFooterView(std::make_shared<View>());
  punishTableView_->setRowHeight(80);
  punishTableView_->registerClass<QZMyPunishmentTableviewCell>(kPunishCellIdentifier);
  punishTableView_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  punishTableView_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  punishTableView_->setHidden(true);  // until the server has told the records
  view()->addSubview(punishTableView_);
  noDeductPointView_ = QZNoDeductPointView::create(view()->bounds());
  noDeductPointView_->setAutoresizingMask(Autoresizing::flexibleHeight | Autoresizing::flexibleWidth);
  // Hidden like the table until the reply decides which of the two to show. If the request fails,
  // both stay hidden and only a toast appears.
  noDeductPointView_->setHidden(true);
  view()->addSubview(noDeductPointView_);
  refreshPostmanInfo();
  postmanPunishmentRecord();
}

void QZPunishDetailViewController::refreshPostmanInfo() {
  // The callbacks hold the page weakly, so a pending request does not keep it alive, and an answer
  // after it is gone is dropped.
  std::weak_ptr<QZPunishDetailViewController> weak = shared_from_this_as<QZPunishDetailViewController>();
  postmanInfoService_->getInfo(
      [weak](std::shared_ptr<QZPostmanExtendInfo> info) {
        auto self = weak.lock();
        if (!self || !info) return;
        // The section header reads the freeze status from this cache entry, not from a member, so
        // storing comes before the reload that rebuilds the header. A null answer leaves the entry
        // as it was.
        QZCCache::sharedCache().setObject(info, std::string(kQZPostmanExtendInfoCacheKey));
        self->punishTableView_->reloadData();
      },
      [](const std::optional<std::string>&) { QZLogError("get postman info error"); });
}

void QZPunishDetailViewController::postmanPunishmentRecord() {
  startLoadingIndicator();
  loading_ = true;
  std::weak_ptr<QZPunishDetailViewController> weak = shared_from_this_as<QZPunishDetailViewController>();
  punishmentModel_->postmanPunishmentData([weak](const QZMyPunishmentModel::Records& current,
                                                 const QZMyPunishmentModel::Records& history, int total,
                                                 const std::optional<std::string>& message) {
    auto self = weak.lock();
    if (!self) return;
    self->hideLoadingIndicator();
    self->loading_ = false;
    // The message's presence is the failure signal, even when its text is empty. It must be tested
    // before the lists, which are also empty on failure and would otherwise pass for a clean
    // record.
    if (message) {
      QZToastView::presentToastWithin(self->view(), QZToastIconType::none, *message, 1.5);
      return;
    }
    if (current.empty() && history.empty()) {
      self->noDeductPointView_->setHidden(false);
      return;
    }
    self->noDeductPointView_->setHidden(true);
    self->punishTableView_->setHidden(false);
    // The arrays and total are replaced together before the reload, since the table callbacks
    // index straight into them.
    self->currentScoreArray_ = current;
    self->historyScoreArray_ = history;
    self->totalScore_ = total;
    self->punishTableView_->reloadData();
  });
}

// Builds the rule page's address from the deployment settings for environments 0 to 2. Another
// number, or a host entry that is missing or not a string, gives nullopt.
std::optional<std::string> QZPunishDetailViewController::rulePageAddress(long long environment) {
  if (environment < 0 || environment > 2) return std::nullopt;
  os::Value hosts = QZCDeploymentSettings::named("web").value("helpCenterHosts", os::Value::object());
  std::string key = std::to_string(environment);
  if (!hosts.is_object() || !hosts.contains(key) || !hosts[key].is_string()) return std::nullopt;
  // Every environment's page is https (the pre-release and daily hosts too).
  os::Value pages = QZCDeploymentSettings::named("web").value("accountPages", os::Value::object());
  // The path is joined to the file name with no separator, so a configured path has to end in a
  // slash, as the fallback "/" does. Environment 0 uses a different file name from 1 and 2.
  std::string path = pages.is_object() && pages.contains("path") && pages["path"].is_string() ? pages["path"].get<std::string>() : "/";
  return "https://" + hosts[key].get<std::string>() + path + (environment == 0 ? "courier-pub.html" : "publishment.html");
}

void QZPunishDetailViewController::jumpToPunishmentRulePage() {
  auto address = rulePageAddress(QZCConfigManager::sharedInstance().environment());
  if (address) navigateToPage(address, os::Value());
}

long QZPunishDetailViewController::tableViewNumberOfRowsInSection(TableView&, long section) {
  // An empty current list still counts as one row, which carries the placeholder text; history has
  // no such row.
  if (section == 0) return std::max<long>(1, static_cast<long>(currentScoreArray_.size()));
  return static_cast<long>(historyScoreArray_.size());
}

TableViewCellRef QZPunishDetailViewController::tableViewCellForRowAtIndexPath(TableView& t, const IndexPath& indexPath) {
  auto cell = std::static_pointer_cast<QZMyPunishmentTableviewCell>(t.dequeueReusableCellWithIdentifier(kPunishCellIdentifier, indexPath));
  // Must be the same condition as in the row count: here row 0 exists although the array has no
  // element for it.
  if (indexPath.section == 0 && currentScoreArray_.empty()) {
    cell->setSelectionStyle(TableViewCellSelectionStyle::none);
    cell->setUserInteractionEnabled(false);
    cell->showDescriptionLabelWithContent(kPlaceholder);
    return cell;
  }
  bool current = indexPath.section == 0;
  const auto& list = current ? currentScoreArray_ : historyScoreArray_;
  if (indexPath.row < static_cast<long>(list.size())) cell->fillCellWithData(list[static_cast<std::size_t>(indexPath.row)]);
  // Set on every pass, because a reused cell may come from the placeholder or the other section.
  // It also drives the row colours at layout.
  cell->setUserInteractionEnabled(current);
  cell->setSelectionStyle(current ? TableViewCellSelectionStyle::gray : TableViewCellSelectionStyle::none);
  return cell;
}

std::optional<double> QZPunishDetailViewController::tableViewHeightForRowAtIndexPath(TableView&, const IndexPath& indexPath) {
  return indexPath.section == 0 && currentScoreArray_.empty() ? 65.0 : 80.0;
}

std::optional<double> QZPunishDetailViewController::tableViewHeightForHeaderInSection(TableView&, long section) {
  // With no history the header shrinks to almost nothing, hiding its title together with the
  // clipping set on the header view.
  if (section == 1 && historyScoreArray_.empty()) return 0.01;
  return 40.0;
}

std::optional<double> QZPunishDetailViewController::tableViewHeightForFooterInSection(TableView&, long) { return 0.01; }

ViewRef QZPunishDetailViewController::tableViewViewForHeaderInSection(TableView& t, long section) {
  double w = t.bounds().size.width;
  auto header = std::make_shared<View>(Rect(0, 0, w, 40));
  header->setClipsToBounds(true);
  auto title = punishLabel(regular(12), 0xA5A5A5, TextAlignment::center);
  header->addSubview(title);
  if (section == 1) {
    title->setText("历史");
    title->setFrame({0, 0, w, 40});
    return header;
  }
  title->setText("当前：合计" + std::to_string(totalScore_) + "分");
  auto info = QZCCache::sharedCache().objectForKey<QZPostmanExtendInfo>(std::string(kQZPostmanExtendInfoCacheKey));
  std::optional<std::string> notice;
  // Without cached info the status is -1, and info without a status counts as 0; neither produces
  // a notice.
  long long status = info ? info->handleStatus.value_or(0) : -1;
  // A status of 2 gives a notice only with a non-empty date, since the sentence begins with it.
  // Otherwise the header falls back to the single-line form.
  if (status == 2 && info->frezeeDate && !info->frezeeDate->empty()) notice = *info->frezeeDate + "前无违规，将解除冻结";
  if (status == 3) notice = "您的账户永久冻结中。若有疑义，请联系客服进行申诉";
  if (!notice) {
    title->setFont(regular(13));
    title->setFrame({0, 0, w, 40});
    return header;
  }
  // With a notice, the 40 point header is divided into two 20 point lines, the total above and the
  // notice below.
  title->setFrame({0, 0, w, 20});
  auto second = punishLabel(regular(13), 0xFF6600, TextAlignment::center);
  second->setText(*notice);
  second->setFrame({0, 20, w, 20});
  header->addSubview(second);
  return header;
}

std::optional<IndexPath> QZPunishDetailViewController::tableViewWillSelectRowAtIndexPath(TableView&, const IndexPath& indexPath) {
  // Returning nullopt refuses the selection, which covers history rows and the placeholder, so
  // neither reaches the order page.
  if (indexPath.section != 0 || currentScoreArray_.empty()) return std::nullopt;
  return indexPath;
}

void QZPunishDetailViewController::tableViewDidSelectRowAtIndexPath(TableView& t, const IndexPath& indexPath) {
  t.deselectRowAtIndexPath(indexPath, true);
  // Repeats the check against the array before indexing: with an empty list, row 0 is already out
  // of range and nothing opens.
  if (indexPath.section != 0 || indexPath.row >= static_cast<long>(currentScoreArray_.size())) return;
  // The order detail page is another screen's: opened by name, the order id as the route's parameter.
  QZCRouteOpenWithParams("QZOrderDetailViewController",
                         os::Value{{"orderId", currentScoreArray_[static_cast<std::size_t>(indexPath.row)]->orderId.value_or("")}});
}
