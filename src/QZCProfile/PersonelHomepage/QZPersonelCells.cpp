#include "QZCProfile/PersonelHomepage/QZPersonelCells.h"

#include <algorithm>
#include <cmath>

#include "QZCUser/Manager/QZCSessionFacts.h"
#include "QZCUser/Skein/QZSkein.h"
#include "os/ui/Font.h"
#include "os/ui/Screen.h"
#include "ui/QZStyle.h"
#include "ui/QZXColorCategory.h"
#include "ui/QZFonts.h"

using namespace os::ui;

namespace {

using qz::regular;

std::shared_ptr<Label> personelLabel(double size, unsigned rgb, TextAlignment alignment = TextAlignment::left) {
  auto l = std::make_shared<Label>();
  l->setFont(regular(size));
  l->setTextColor(Color::rgb(rgb));
  l->setTextAlignment(alignment);
  l->setLineBreakMode(LineBreakMode::byTruncatingTail);
  return l;
}

double onePixel() { return 1.0 / std::max(1.0, Screen::main().scale); }

}  // namespace

ImageRef QZWaveImage(const std::string& name, double width, double height) {
  auto pattern = Image::named(name);
  return pattern ? pattern->tiled({width, height}) : nullptr;
}

// ------------------------------------------------------------------------------------ action row

QZActionSheetViewCell::QZActionSheetViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {
  setSelectionStyle(TableViewCellSelectionStyle::none);
  view_ = std::make_shared<Control>();
  view_->setBackgroundColor(Color::rgb(0xFFFFFF));
  actionTittle_ = personelLabel(16, 0x333333);
  actionSubInfo_ = personelLabel(12, 0x999999);
  detail2Label_ = personelLabel(16, 0xFF7700, TextAlignment::right);
  detail3Label_ = personelLabel(13, 0x666666);
  detail4Label_ = personelLabel(12, 0x999999, TextAlignment::right);
  detail5Label_ = personelLabel(15, 0x666666, TextAlignment::right);
  detail5Label_->setHidden(true);
  showDetailArrow_ = std::make_shared<ImageView>(Image::named("jump-normal"));
  showDetailArrow_->setContentMode(ContentMode::scaleAspectFit);
  endLine_ = std::make_shared<View>();
  for (const auto& v : std::vector<ViewRef>{actionTittle_, actionSubInfo_, detail4Label_, detail2Label_, detail3Label_,
                                           detail5Label_, showDetailArrow_}) {
    view_->addSubview(v);
  }
  contentView()->addSubview(view_);
  contentView()->addSubview(endLine_);
  view_->addTarget(this, [this](Control&) { doAction(); }, ControlEvent::touchUpInside);
}

void QZActionSheetViewCell::setItem(std::shared_ptr<QZActionSheetItem> item) {
  item_ = std::move(item);
  if (!item_) return;
  actionTittle_->setText(item_->title);
  actionSubInfo_->setHidden(!item_->subTitle);
  actionSubInfo_->setText(item_->subTitle.value_or(""));
  bool details = item_->datailInfo1.has_value();
  for (const auto& l : {detail2Label_, detail3Label_, detail4Label_}) l->setHidden(!details);
  detail2Label_->setText(item_->datailInfo1.value_or(""));
  detail3Label_->setText(item_->datailInfo2.value_or(""));
  detail4Label_->setText("余额");
  lineHeight_ = item_->isBolderEnd ? 10 : onePixel();
  endLine_->setBackgroundColor(item_->isBolderEnd ? Color::rgb(0xF2F2F2) : qzx_colorWithRGB(0xE0E0E0));
  bool actionable = item_->jumpUrl.has_value() || static_cast<bool>(item_->action);
  showDetailArrow_->setHidden(!actionable || item_->isActionInCurrentPageEntry);
  view_->setUserInteractionEnabled(actionable);
  // A reused cell drops the switch of the row it showed before.
  if (switchView_) {
    switchView_->removeFromSuperview();
    switchView_.reset();
  }
  if (item_->isSwitchItem && item_->switchItemKey) {
    switchView_ = std::make_shared<Switch>();
    switchView_->setFrame({Screen::main().bounds.size.width - 66, 12, 51, 31});
    switchView_->setOn(item_->switchOn);
    switchView_->addTarget(this, [this](Control& c) { doSwitch(static_cast<Switch&>(c).isOn()); }, ControlEvent::valueChanged);
    view_->addSubview(switchView_);
    view_->setUserInteractionEnabled(true);
  }
  if (item_->jumpUrl && item_->jumpUrl->find("tel://") != std::string::npos) {
    detail5Label_->setHidden(false);
    detail5Label_->setText(item_->jumpUrl->substr(std::min<std::size_t>(6, item_->jumpUrl->size())));
  } else {
    detail5Label_->setHidden(true);
  }
  setNeedsLayout();
}

void QZActionSheetViewCell::doAction() {
  if (!item_) return;
  if (item_->action) {
    item_->action();
    return;
  }
  if (!item_->jumpUrl) return;
  std::optional<std::string> control;
  if (*item_->jumpUrl == "QZMyWalletNewViewController") {
    control = "wallet";
  } else if (*item_->jumpUrl == "QZPostmanInfoNewViewController") {
    control = "profile";
  } else if (item_->title == "邀请新用户拿奖励") {
    control = "getReward";
  }
  if (control) QZSkein::eventHit(std::string(kQZPersonelPageName), control);
  if (auto navigator = urlNavigator_.lock()) navigator->navigateToPage(item_->jumpUrl, os::Value());
}

void QZActionSheetViewCell::doSwitch(bool on) {
  if (auto delegate = delegate_.lock()) delegate->changeSwitchStatus(on);
}

void QZActionSheetViewCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  double w = bounds().size.width, h = bounds().size.height;
  double rowH = h - lineHeight_;
  view_->setFrame({0, 0, w, rowH});
  endLine_->setFrame({0, rowH, w, lineHeight_});
  bool sub = !actionSubInfo_->isHidden();
  actionTittle_->setFrame({15, sub ? rowH / 2 - 21 : (rowH - 22) / 2, w * 0.5, 22});
  actionSubInfo_->setFrame({15, rowH / 2 + 2, w - 100, 17});
  showDetailArrow_->setFrame({w - 25, (rowH - 18) / 2, 10, 18});
  double right = showDetailArrow_->isHidden() ? w - 15 : w - 30;
  detail3Label_->setFrame({right - 16, (rowH - 18) / 2, 16, 18});
  detail2Label_->setFrame({right - 16 - 120, (rowH - 22) / 2, 118, 22});
  detail4Label_->setFrame({right - 16 - 120 - 40, (rowH - 18) / 2, 38, 18});
  detail5Label_->setFrame({w * 0.4, (rowH - 20) / 2, w * 0.6 - 15, 20});
}

// ------------------------------------------------------------------------------------ status card

QZPersonalTopCell::QZPersonalTopCell(TableViewCellStyle style, std::string reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {
  setSelectionStyle(TableViewCellSelectionStyle::none);
  bgImageView_ = std::make_shared<ImageView>(Image::named("bg-personal"));
  userImage_ = std::make_shared<ImageView>(Image::named("user_default"));
  userImage_->setClipsToBounds(true);
  userImage_->layer().setBorderWidth(1);
  userImage_->layer().setBorderColor(Color::clear());
  userName_ = personelLabel(20, 0xFFFFFF, TextAlignment::center);
  scoreBgImageView_ = std::make_shared<ImageView>(Image::named("bg-label") ? Image::named("bg-label")->stretchable(30, 0) : nullptr);
  scoreIconImageView_ = std::make_shared<ImageView>(Image::named("reward-label"));
  postmanLabel_ = personelLabel(13, 0xFFFFFF);
  scoreLabel_ = personelLabel(13, 0xFFFFFF, TextAlignment::center);
  auto band = std::make_shared<View>();
  inTimeTakePackageLabel_ = personelLabel(22, 0xFFFFFF, TextAlignment::center);
  takePackageRatePerWeekLabel_ = personelLabel(22, 0xFFFFFF, TextAlignment::center);
  takeCaption_ = personelLabel(12, 0xDDEBFF, TextAlignment::center);
  takeCaption_->setText("取件数(单)");
  rateCaption_ = personelLabel(12, 0xDDEBFF, TextAlignment::center);
  rateCaption_->setText("本周准时取件率");
  remarkCaption_ = personelLabel(12, 0xDDEBFF, TextAlignment::center);
  remarkCaption_->setText("好评率");
  goodMarkRateView_ = std::make_shared<View>();
  split1_ = std::make_shared<View>();
  split2_ = std::make_shared<View>();
  for (const auto& s : {split1_, split2_}) s->setBackgroundColor(Color::rgb(0xFFFFFF, 0.4));
  // The separator under the card: the wave pattern over the list's background.
  endLine_ = std::make_shared<ImageView>();
  endLine_->setBackgroundColor(Color::rgb(0xF2F2F2));
  weeklyRateView_ = std::make_shared<Control>();
  weeklyRateView_->addTarget(this, [this](Control&) { showWeeklyTakeRate(); }, ControlEvent::touchUpInside);
  punishControl_ = std::make_shared<Control>();
  punishControl_->addTarget(this, [this](Control&) { punishControlClicked(); }, ControlEvent::touchUpInside);
  scoreControl_ = std::make_shared<Control>();
  scoreControl_->addTarget(this, [this](Control&) { scoreViewClicked(); }, ControlEvent::touchUpInside);
  for (const auto& v : std::vector<ViewRef>{bgImageView_, userImage_, userName_, scoreBgImageView_, scoreIconImageView_,
                                           postmanLabel_, scoreLabel_, inTimeTakePackageLabel_, takePackageRatePerWeekLabel_,
                                           takeCaption_, rateCaption_, remarkCaption_, goodMarkRateView_, split1_, split2_,
                                           endLine_, weeklyRateView_, punishControl_, scoreControl_}) {
    contentView()->addSubview(v);
  }
}

void QZPersonalTopCell::setItem(const std::shared_ptr<QZPostmanDisplayInfo>& item) {
  auto ext = item ? item->extendInfo : nullptr;
  userName_->setText(ext ? ext->name.value_or("") : "");
  if (ext && ext->timesOfTakePackage) {
    inTimeTakePackageLabel_->setText(std::to_string(os::longLongValue(*ext->timesOfTakePackage)));
  } else {
    inTimeTakePackageLabel_->setText("");
  }
  if (ext && ext->rateOfTakePackagePerWeak) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%1.2f%c", os::doubleValue(*ext->rateOfTakePackagePerWeak) * 100, '%');
    takePackageRatePerWeekLabel_->setText(buf);
  } else {
    takePackageRatePerWeekLabel_->setText("");
  }
  showAvatar(ext ? ext->avatarUrl.value_or("") : "");
  long long status = ext ? ext->handleStatus.value_or(0) : 0;
  int score = static_cast<int>(ext ? ext->score.value_or(0) : 0);
  switch (status) {
    case 0:
      bgImageView_->setImage(Image::named("bg-personal"));
      scoreIconImageView_->setImage(Image::named("reward-label"));
      postmanLabel_->setText("守纪标兵");
      scoreLabel_->setText("");
      scoreControl_->setHidden(true);
      break;
    case 1:
    case 2:
      bgImageView_->setImage(Image::named("bg-personal"));
      scoreIconImageView_->setImage(Image::named("warning-label"));
      postmanLabel_->setText(status == 1 ? "警告中" : "冻结中");
      scoreLabel_->setText("当前扣分：-" + std::to_string(score) + "分");
      scoreControl_->setHidden(false);
      break;
    case 3:
      bgImageView_->setImage(Image::named("bg-personal-black"));
      scoreIconImageView_->setImage(Image::named("warning-label"));
      postmanLabel_->setText("黑名单");
      scoreLabel_->setText("因服务管控被列入黑名单");
      scoreControl_->setHidden(false);
      break;
    default:
      break;  // an unknown state leaves the status area as it was
  }
  setGoodMarkRate(ext && ext->rateOfGoodRemarks ? os::doubleValue(*ext->rateOfGoodRemarks) : 0);
  setNeedsLayout();
}

void QZPersonalTopCell::setGoodMarkRate(double rate) {
  double r = std::isfinite(rate) ? std::clamp(rate, 0.0, 5.0) : 0.0;
  if (starsView_) starsView_->removeFromSuperview();
  // The stars and the figure tag are built here, from the origin of their group; the group is placed
  // in the rating column at layout (placeStars), when the column has its width: the record is often
  // filled in before the cell's first layout.
  auto unlit = Image::named("星3");
  double d = unlit ? unlit->size().width : 14;
  starsView_ = std::make_shared<View>(Rect(0, 0, 5 * d + 8 + 5 + 20, 20));
  auto back = std::make_shared<View>(Rect(0, 0, 5 * d + 8, 20));
  frontStars_ = std::make_shared<View>(Rect(0, 0, r * d + 2 * std::floor(r), 20));
  frontStars_->setClipsToBounds(true);
  for (int i = 0; i < 5; ++i) {
    auto b = std::make_shared<ImageView>(unlit);
    b->setFrame({i * (d + 2), 0, d, d});
    back->addSubview(b);
    auto f = std::make_shared<ImageView>(Image::named("星1"));
    f->setFrame({i * (d + 2), 0, d, d});
    frontStars_->addSubview(f);
  }
  Rect tagFrame(5 * d + 8 + 5, 0, 20, d);
  auto tagImage = Image::named("加5元标签");
  auto tag = std::make_shared<ImageView>(tagImage ? tagImage->stretchable(20, 9) : nullptr);
  tag->setFrame(tagFrame);
  rateTagLabel_ = std::make_shared<Label>(tagFrame);
  rateTagLabel_->setFont(Font::systemFont(10));
  rateTagLabel_->setTextColor(QZStyle::textColorAddedPrice());
  rateTagLabel_->setTextAlignment(TextAlignment::center);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%1.1f", r);
  rateTagLabel_->setText(buf);
  starsView_->addSubview(back);
  starsView_->addSubview(frontStars_);
  starsView_->addSubview(tag);
  starsView_->addSubview(rateTagLabel_);
  goodMarkRateView_->addSubview(starsView_);
  placeStars();
  setNeedsLayout();
}

void QZPersonalTopCell::placeStars() {
  if (!starsView_) return;
  // The five stars (5 × d + 8) and the 20-point tag, centred in the column as one group.
  auto unlit = Image::named("星3");
  double d = unlit ? unlit->size().width : 14;
  double x0 = (goodMarkRateView_->bounds().size.width - (5 * d + 8) - 20) / 2;
  Rect frame = starsView_->frame();
  frame.origin = {x0, 0};
  starsView_->setFrame(frame);
}

QZPersonalTopCell::~QZPersonalTopCell() {
  if (avatarLoad_) avatarLoad_->cancel();
}

void QZPersonalTopCell::showAvatar(const std::string& url) {
  if (url == avatarURL_ && (avatarLoad_ || url.empty())) return;  // shown or on its way
  if (avatarLoad_) avatarLoad_->cancel();
  avatarLoad_.reset();
  avatarURL_ = url;
  userImage_->setImage(Image::named("user_default"));
  if (url.empty()) return;
  std::weak_ptr<QZPersonalTopCell> weak = shared_from_this_as<QZPersonalTopCell>();
  // His photo is kept in memory only: nothing of his stays on disk for whoever holds the phone later.
  avatarLoad_ = os::webimage::WebImageManager::shared().downloadImage(
      url, os::webimage::cacheMemoryOnly, {}, [weak, url](ImageRef image, os::ErrorRef, os::webimage::CacheType, bool, const std::string&) {
        auto self = weak.lock();
        if (!self || self->avatarURL_ != url) return;
        if (image) self->userImage_->setImage(image);  // on failure the placeholder stays
      });
}

void QZPersonalTopCell::showWeeklyTakeRate() {
  QZSkein::eventHit(std::string(kQZPersonelPageName), std::string("ontimeStats"));
  if (auto navigator = urlNavigator_.lock()) navigator->navigateToPage(std::string("QZPickupDetailViewController"), os::Value());
}

void QZPersonalTopCell::scoreViewClicked() {
  QZSkein::eventHit(std::string(kQZPersonelPageName), std::string("score"));
  if (auto delegate = delegate_.lock()) delegate->personelTopCellDidPressPunishView();
}

void QZPersonalTopCell::punishControlClicked() {
  QZSkein::eventHit(std::string(kQZPersonelPageName), std::string("punish"));
  if (auto delegate = delegate_.lock()) delegate->personelTopCellDidPressPunishView();
}

void QZPersonalTopCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  double w = bounds().size.width;
  bgImageView_->setFrame({0, 0, w, 285});
  endLine_->setFrame({0, 285, w, 10});
  if (w != endLineWidth_) {
    endLineWidth_ = w;
    endLine_->setImage(QZWaveImage("波浪单位", w, 10));
  }
  userImage_->setFrame({(w - 70) / 2, 44, 70, 70});
  userImage_->layer().setCornerRadius(35);
  userName_->setFrame({20, 122, w - 40, 28});
  double labelWidth = 150;
  scoreBgImageView_->setFrame({(w - labelWidth) / 2, 156, labelWidth, 24});
  scoreIconImageView_->setFrame({(w - labelWidth) / 2 + 8, 158, 20, 20});
  postmanLabel_->setFrame({(w - labelWidth) / 2 + 32, 156, labelWidth - 40, 24});
  scoreLabel_->setFrame({20, 184, w - 40, 18});
  punishControl_->setFrame(scoreBgImageView_->frame());
  scoreControl_->setFrame(scoreLabel_->frame());
  double col = w / 3;
  inTimeTakePackageLabel_->setFrame({0, 218, col, 28});
  takeCaption_->setFrame({0, 250, col, 17});
  takePackageRatePerWeekLabel_->setFrame({col, 218, col, 28});
  rateCaption_->setFrame({col, 250, col, 17});
  weeklyRateView_->setFrame({col, 212, col, 60});
  goodMarkRateView_->setFrame({2 * col, 222, col, 20});
  placeStars();
  remarkCaption_->setFrame({2 * col, 250, col, 17});
  split1_->setFrame({col, 226, onePixel(), 34});
  split2_->setFrame({2 * col, 226, onePixel(), 34});
}

// ------------------------------------------------------------------------------------ profile detail rows

QZPersonelDetailInfoViewModel::QZPersonelDetailInfoViewModel() {
  struct Field {
    const char* title;
    const char* key;
    bool border;
  } fields[] = {{"姓名", "name", false},         {"手机号码", "mobile", false},     {"Mirello账号", "mirelleAccount", false},
                {"Wendral账号", "accountId", false}, {"身份证", "identityCard", true}, {"公司", "company", false},
                {"工号", "employeeNo", false},   {"城市", "city", false},           {"网点", "workStation", true}};
  auto profile = QZCSessionFacts::sharedInstance().profile();
  os::Value record = profile ? profile->modelToJSONObject() : os::Value::object();
  for (const auto& f : fields) {
    auto item = std::make_shared<QZPersonelDetailInfoItem>();
    item->title = f.title;
    const os::Value& v = os::valueForKey(record, f.key);
    std::string text = v.is_null() ? std::string() : os::stringValue(v);
    item->value = text.empty() ? "未提供" : text;
    item->showExtendBorder = f.border;
    dataList_.push_back(item);
  }
}

std::shared_ptr<QZPersonelDetailInfoItem> QZPersonelDetailInfoViewModel::dataAtRow(long row) const {
  if (row < 0 || row >= numberOfRows()) return nullptr;
  return dataList_[static_cast<std::size_t>(row)];
}

QZDetailInfoCell::QZDetailInfoCell(TableViewCellStyle style, std::string reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {
  setSelectionStyle(TableViewCellSelectionStyle::none);
  contentView()->setBackgroundColor(Color::rgb(0xFFFFFF));
  titleLabel_ = personelLabel(16, 0x333333);
  valueLabel_ = personelLabel(16, 0x666666, TextAlignment::right);
  subTitleLabel_ = personelLabel(12, 0x999999);
  subTitleLabel_->setHidden(true);
  endLine_ = std::make_shared<ImageView>();
  for (const auto& v : std::vector<ViewRef>{titleLabel_, valueLabel_, subTitleLabel_, endLine_}) contentView()->addSubview(v);
}

double QZDetailInfoCell::cellHight(const QZPersonelDetailInfoItem& item) {
  if (item.title == "Mirello账号") return 90;
  return item.showExtendBorder ? 65 : 55.5;
}

void QZDetailInfoCell::setItem(std::shared_ptr<QZPersonelDetailInfoItem> item) {
  item_ = std::move(item);
  titleLabel_->setText(item_ ? item_->title : "");
  valueLabel_->setText(item_ ? item_->value : "");
  bool border = item_ && item_->showExtendBorder;
  contraintEndLineHight_ = border ? 10 : 0.5;
  endLine_->setBackgroundColor(border ? Color::rgb(0xF2F2F2) : QZStyle::backgroundColor2());
  endLineWidth_ = -1;  // drawn again at the next layout
  setNeedsLayout();
}

void QZDetailInfoCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  double w = bounds().size.width, h = bounds().size.height;
  double rowH = h - contraintEndLineHight_;
  titleLabel_->setFrame({15, (rowH - 22) / 2, w * 0.4, 22});
  valueLabel_->setFrame({w * 0.4, (rowH - 22) / 2, w * 0.6 - 15, 22});
  subTitleLabel_->setFrame({15, rowH / 2 + 12, w - 30, subTitleHeightConstraint_});
  endLine_->setFrame({0, rowH, w, contraintEndLineHight_});
  bool border = item_ && item_->showExtendBorder;
  if (border && w != endLineWidth_) {
    endLineWidth_ = w;
    endLine_->setImage(QZWaveImage("波浪单位", w, 10));
  } else if (!border) {
    endLine_->setImage(nullptr);
  }
}
