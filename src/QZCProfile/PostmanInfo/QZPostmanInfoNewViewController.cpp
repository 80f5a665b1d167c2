#include "QZCProfile/PostmanInfo/QZPostmanInfoNewViewController.h"

#include "QZCProfile/RealName/QZRealNameVerifiedService.h"
#include "QZCProfile/Withdraw/QZCDrawMoneyViewController.h"
#include "QZCUser/Manager/QZCSessionFacts.h"
#include "os/ui/Font.h"
#include "ui/QZCHUD.h"

using namespace os::ui;

namespace {

constexpr const char* kCellIdentifier = "QZPostmanInfoCell";

class QZPostmanInfoCell : public TableViewCell {
 public:
  QZPostmanInfoCell(TableViewCellStyle style, std::string reuseIdentifier) : TableViewCell(style, std::move(reuseIdentifier)) {
    setSelectionStyle(TableViewCellSelectionStyle::none);
    title_ = std::make_shared<Label>();
    title_->setFont(Font::systemFont(15));
    title_->setTextColor(Color::rgb(0xA5A5A5));
    detail_ = std::make_shared<Label>();
    detail_->setFont(Font::systemFont(16));
    detail_->setTextAlignment(TextAlignment::right);
    detail_->setLineBreakMode(LineBreakMode::byTruncatingTail);
    contentView()->addSubview(title_);
    contentView()->addSubview(detail_);
  }
  void configCellWithItem(const QZPostmanInfoItem& item) {
    title_->setText(item.title);
    bool empty = !item.detail || item.detail->empty();
    detail_->setText(empty ? "未提供" : *item.detail);
    detail_->setTextColor(Color::rgb(empty ? 0xCCCCCC : 0x333333));
    setNeedsLayout();
  }
  void layoutSubviews() override {
    TableViewCell::layoutSubviews();
    double w = contentView()->bounds().size.width, h = contentView()->bounds().size.height;
    title_->setFrame({15, (h - 19) / 2, 150, 19});
    detail_->setFrame({120, (h - 20) / 2, w - 120 - 15, 20});
  }
  std::shared_ptr<Label> detail() const { return detail_; }

 private:
  std::shared_ptr<Label> title_, detail_;
};

}  // namespace

std::optional<std::string> QZPostmanInfoNewViewController::mobileDesensitization(const std::optional<std::string>& mobile) {
  if (!mobile) return std::nullopt;
  return QZCDrawMoneyViewController::mobileDesensitization(*mobile);
}

std::optional<std::string> QZPostmanInfoNewViewController::mirelleAccountDesensitization(const std::optional<std::string>& account) {
  if (!account || account->empty()) return std::nullopt;
  return QZCDrawMoneyViewController::mirelleAccountDesensitization(account);
}

std::optional<std::string> QZPostmanInfoNewViewController::identityCardDesensitization(const std::optional<std::string>& card) {
  if (!card || card->size() < 8) return card;
  return card->substr(0, 3) + std::string(card->size() - 7, '*') + card->substr(card->size() - 4);
}

void QZPostmanInfoNewViewController::viewDidLoad() {
  QZCInternalBaseNavigationViewController::viewDidLoad();
  setEdgesForExtendedLayout(RectEdge::none);
  setTitle(std::string("个人资料"));
  view()->setBackgroundColor(Color::rgb(0xF2F2F2));
  auto self = shared_from_this_as<QZPostmanInfoNewViewController>();
  infoTableView_ = std::make_shared<TableView>(view()->bounds(), TableViewStyle::grouped);
  infoTableView_->setAutoresizingMask(Autoresizing::flexibleHeight | Autoresizing::flexibleWidth);
  infoTableView_->setBackgroundColor(Color::rgb(0xF2F2F2));
  infoTableView_->registerClass<QZPostmanInfoCell>(kCellIdentifier);
  infoTableView_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  infoTableView_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  view()->addSubview(infoTableView_);
  tidyDataSource();
}

void QZPostmanInfoNewViewController::tidyDataSource() {
  qz_postLoading(*view(), "加载中...");
  loading_ = true;
  std::weak_ptr<QZPostmanInfoNewViewController> weak = shared_from_this_as<QZPostmanInfoNewViewController>();
  QZRealNameVerifiedServiceFactory::defaultServiceIMP()->getCurrentAccountMirelleInfo(
      [weak](const os::Value& status) {
        auto self = weak.lock();
        if (!self) return;
        qz_cleanUp(*self->view(), true);
        self->loading_ = false;
        self->generateDataSourceWithDic(status);
      },
      [weak](const os::ErrorRef&) {
        auto self = weak.lock();
        if (!self) return;
        qz_cleanUp(*self->view(), true);
        self->loading_ = false;
        self->generateDataSourceWithDic(os::Value());
      });
}

void QZPostmanInfoNewViewController::generateDataSourceWithDic(const os::Value& d) {
  auto u = QZCSessionFacts::sharedInstance().profile();
  auto field = [&](std::optional<std::string> QZCUserInfo::*member) { return u ? (*u).*member : std::nullopt; };
  auto plain = [](const char* title, std::optional<std::string> value) {
    QZPostmanInfoItem item;
    item.title = title;
    item.detail = std::move(value);
    return item;
  };
  std::vector<QZPostmanInfoItem> first;
  first.push_back(plain("姓名", field(&QZCUserInfo::name)));
  QZPostmanInfoItem mobile = plain("手机号", mobileDesensitization(field(&QZCUserInfo::mobile)));
  mobile.needToDesensitization = true;
  mobile.itemType = 2;
  first.push_back(mobile);
  bool opened = os::boolValue(os::valueForKey(d, "opened"));
  bool authLogin = os::boolValue(os::valueForKey(d, "mirelle_auth_login"));
  bool bound = os::boolValue(os::valueForKey(d, "binded"));
  QZPostmanInfoItem payment = plain("Mirello账号", mirelleAccountDesensitization(field(&QZCUserInfo::mirelleAccount)));
  payment.needToDesensitization = true;
  payment.itemType = 3;
  payment.tall = !(opened && !authLogin && bound);
  if (opened && !authLogin && !bound) {
    payment.detail = std::string("为了您的资金安全，绑定个人Mirello后方可提现");
    payment.needToDesensitization = false;
  }
  first.push_back(payment);
  first.push_back(plain("Wendral账号", field(&QZCUserInfo::qzUserId)));
  QZPostmanInfoItem card = plain("身份证", identityCardDesensitization(field(&QZCUserInfo::identityCard)));
  card.needToDesensitization = true;
  card.itemType = 4;
  first.push_back(card);
  std::vector<QZPostmanInfoItem> second = {plain("公司", field(&QZCUserInfo::company)), plain("工号", field(&QZCUserInfo::employeeNo)),
                                           plain("城市", field(&QZCUserInfo::city)), plain("网点", field(&QZCUserInfo::workStation))};
  dataSource_ = {first, second};
  infoTableView_->reloadData();
}

long QZPostmanInfoNewViewController::numberOfSectionsInTableView(TableView&) { return static_cast<long>(dataSource_.size()); }

long QZPostmanInfoNewViewController::tableViewNumberOfRowsInSection(TableView&, long section) {
  return section < static_cast<long>(dataSource_.size()) ? static_cast<long>(dataSource_[static_cast<std::size_t>(section)].size()) : 0;
}

TableViewCellRef QZPostmanInfoNewViewController::tableViewCellForRowAtIndexPath(TableView& t, const IndexPath& indexPath) {
  auto cell = std::static_pointer_cast<QZPostmanInfoCell>(t.dequeueReusableCellWithIdentifier(kCellIdentifier, indexPath));
  cell->configCellWithItem(dataSource_[static_cast<std::size_t>(indexPath.section)][static_cast<std::size_t>(indexPath.row)]);
  return cell;
}

std::optional<double> QZPostmanInfoNewViewController::tableViewHeightForRowAtIndexPath(TableView&, const IndexPath& indexPath) {
  return dataSource_[static_cast<std::size_t>(indexPath.section)][static_cast<std::size_t>(indexPath.row)].tall ? 72.0 : 50.0;
}

std::optional<double> QZPostmanInfoNewViewController::tableViewHeightForHeaderInSection(TableView&, long section) {
  return section == 0 ? 0.01 : 4.0;
}

void QZPostmanInfoNewViewController::tableViewDidSelectRowAtIndexPath(TableView& t, const IndexPath& indexPath) {
  auto& item = dataSource_[static_cast<std::size_t>(indexPath.section)][static_cast<std::size_t>(indexPath.row)];
  if (!item.needToDesensitization || item.hasRefreshed) return;
  auto u = QZCSessionFacts::sharedInstance().profile();
  if (!u) return;
  if (item.itemType == 2) {
    item.detail = u->mobile;
  } else if (item.itemType == 3) {
    item.detail = u->mirelleAccount;
  } else if (item.itemType == 4) {
    item.detail = u->identityCard;
  } else {
    return;
  }
  item.hasRefreshed = true;
  t.reloadRowsAtIndexPaths({indexPath}, TableViewRowAnimation::none);
}
