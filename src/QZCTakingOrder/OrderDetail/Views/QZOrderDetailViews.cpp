/*
 * Builds the order detail page's small views in code and fills, colours and measures them. Each
 * registered builder creates a root with its subviews and hands them to the owning view as
 * outlets; the view's methods then work through those outlets and skip any that are gone. In the
 * address view, setData writes the texts and then lays out the tags, which share offestX and
 * offestY as a running position. getViewHeight measures the address labels, so it is called after
 * setData has filled them.
 */
#include "QZCTakingOrder/OrderDetail/Views/QZOrderDetailViews.h"

#include "QZCUser/Skein/QZSkein.h"
#include "os/foundation/Format.h"
#include "os/ui/ImageView.h"
#include "os/ui/Layer.h"
#include "os/ui/Nib.h"
#include "os/ui/Path.h"
#include "ui/QZAutolayoutHelpers.h"
#include "ui/QZSimpleTagView.h"
#include "ui/QZStyle.h"
#include "ui/QZXColorCategory.h"
#include "ui/QZXLabelCategory.h"

using namespace os::ui;

namespace {

constexpr AutoresizingMask kFillWidth = Autoresizing::flexibleWidth;

std::shared_ptr<Label> detailLabel(const Rect& frame, double size, TextAlignment alignment = TextAlignment::left) {
  auto l = std::make_shared<Label>(frame);
  l->setFont(Font::systemFont(size));
  l->setTextAlignment(alignment);
  return l;
}

std::shared_ptr<View> content(const Rect& frame, const Color& background) {
  auto v = std::make_shared<View>(frame);
  v->setBackgroundColor(background);
  return v;
}

// The nibs of the detail views: frames that follow the view's width.
const bool kNibs = [] {
  // The registrations run as the initialiser of kNibs, when this unit's statics are initialised.
  // Each name must match the one its view is loaded by.
  Nib::registerNib("QZOrderDetailTitleView", [](os::Object* owner) {
    auto root = content(Rect(0, 0, 345, 30), Color::clear());
    auto title = detailLabel(Rect(0, 10, 345, 20), 14);
    title->setAutoresizingMask(kFillWidth);
    root->addSubview(title);
    // An owner of another type gets no outlets, though the root is still returned. titleLabel is a
    // weak pointer, so the label survives this function only because it was added to the root
    // above.
    if (auto v = dynamic_cast<QZOrderDetailTitleView*>(owner)) {
      v->view = root;
      v->titleLabel = title;
    }
    return std::vector<ViewRef>{root};
  });
  Nib::registerNib("QZOrderDetailWaterSingleView", [](os::Object* owner) {
    auto root = content(Rect(0, 0, 305, 15), Color::clear());
    auto title = detailLabel(Rect(0, 0, 150, 15), 13);
    auto value = detailLabel(Rect(155, 0, 150, 15), 13, TextAlignment::right);
    // Keeps the value against the right edge as the row widens: when the root grows from 305 to
    // 335, the label moves from x 155 to 185 and stays 150 wide.
    value->setAutoresizingMask(Autoresizing::flexibleLeftMargin);
    auto line = content(Rect(0, 7, 305, 2), Color::clear());
    line->setAutoresizingMask(kFillWidth);
    root->addSubview(line);  // under the texts
    title->setBackgroundColor(Color::white());
    value->setBackgroundColor(Color::white());
    root->addSubview(title);
    root->addSubview(value);
    if (auto v = dynamic_cast<QZOrderDetailWaterSingleView*>(owner)) {
      v->view = root;
      v->titleLabel = title;
      v->valueLabel = value;
      v->dottedLine = line;
    }
    return std::vector<ViewRef>{root};
  });
  Nib::registerNib("QZOrderDetailHeadView", [](os::Object* owner) {
    auto root = content(Rect(0, 0, 375, 70), Color::white());
    auto name = detailLabel(Rect(20, 0, 280, 70), 17);
    name->setAutoresizingMask(kFillWidth);
    auto phone = std::make_shared<Button>(Rect(375 - 20 - 40, 15, 40, 40));
    phone->setAutoresizingMask(Autoresizing::flexibleLeftMargin);
    phone->setImage(Image::named("phone_icon"), ControlState::normal);
    root->addSubview(name);
    root->addSubview(phone);
    if (auto v = dynamic_cast<QZOrderDetailHeadView*>(owner)) {
      v->view = root;
      v->nameLabel = name;
      v->phoneButton = phone;
    }
    return std::vector<ViewRef>{root};
  });
  Nib::registerNib("QZOrderDetailCancelView", [](os::Object* owner) {
    auto root = content(Rect(0, 0, 375, 300), Color::white());
    auto icon = std::make_shared<ImageView>(Image::named("warning"));
    icon->setFrame(Rect((375 - 60) / 2.0, 70, 60, 60));
    icon->setContentMode(ContentMode::scaleAspectFit);
    // Both side margins flex, so the icon, centred at x 157.5 in a width of 375, stays centred at
    // other widths.
    icon->setAutoresizingMask(Autoresizing::flexibleLeftMargin | Autoresizing::flexibleRightMargin);
    auto text = detailLabel(Rect(20, 150, 335, 50), 16, TextAlignment::center);
    text->setNumberOfLines(2);
    text->setText(std::string("该订单已取消"));
    text->setAutoresizingMask(kFillWidth);
    root->addSubview(icon);
    root->addSubview(text);
    if (auto v = dynamic_cast<QZOrderDetailCancelView*>(owner)) {
      v->view = root;
      v->textLabel = text;
    }
    return std::vector<ViewRef>{root};
  });
  Nib::registerNib("QZOrderDetailAddressInfoView", [](os::Object* owner) {
    auto root = content(Rect(0, 0, 375, 210), Color::white());
    // The card starts 10 below the top of the root, so the root's background, turned grey in
    // setUIStyle, shows as a band above it.
    auto card = content(Rect(0, 10, 375, 200), Color::white());
    card->setAutoresizingMask(kFillWidth | Autoresizing::flexibleHeight);
    root->addSubview(card);
    // Adds each label to the card as well as returning it. The outlets are weak, so it is the card
    // that keeps the labels alive.
    auto make = [&](double x, double y, double w, double size) {
      auto l = detailLabel(Rect(x, y, w, 20), size);
      l->setAutoresizingMask(kFillWidth);
      card->addSubview(l);
      return l;
    };
    auto sendTag = detailLabel(Rect(20, 15, 20, 20), 12, TextAlignment::center);
    sendTag->setText(std::string("寄"));
    sendTag->setTextColor(Color::white());
    sendTag->setBackgroundColor(qzx_colorWithRGB(0x0085FF));
    card->addSubview(sendTag);
    auto sName = make(48, 15, 120, 15), sPhone = make(170, 15, 185, 15);
    auto sAddress = make(48, 40, 307, 13);
    // Zero lifts the line limit, so a long address wraps; getViewHeight adds the height this
    // takes.
    sAddress->setNumberOfLines(0);
    auto receiveTag = detailLabel(Rect(20, 85, 20, 20), 12, TextAlignment::center);
    receiveTag->setText(std::string("收"));
    receiveTag->setTextColor(Color::white());
    receiveTag->setBackgroundColor(qzx_colorWithRGB(0xFF8800));
    card->addSubview(receiveTag);
    auto rName = make(48, 85, 120, 15), rPhone = make(170, 85, 185, 15);
    auto rAddress = make(48, 110, 307, 13);
    rAddress->setNumberOfLines(0);
    auto tags = std::make_shared<View>(Rect(20, 140, 335, 55));
    // The flexible top margin holds the tags at a fixed distance from the card's bottom. They end
    // at 195 in a card of 200, so in a card 240 high they start at y 180 instead of 140.
    tags->setAutoresizingMask(kFillWidth | Autoresizing::flexibleTopMargin);
    card->addSubview(tags);
    if (auto v = dynamic_cast<QZOrderDetailAddressInfoView*>(owner)) {
      v->view = root;
      v->senderName = sName;
      v->senderPhome = sPhone;
      v->senderAddress = sAddress;
      v->receiptName = rName;
      v->receiptPhome = rPhone;
      v->receiptAddress = rAddress;
      v->status = tags;
    }
    return std::vector<ViewRef>{root};
  });
  return true;
}();

// Joins the parts with no separator, so "A", "B", "C" and "D" give "ABCD". A missing street
// address adds nothing, and a missing party gives an empty string.
std::string joined(const std::optional<QZCustom>& party) {
  if (!party) return "";
  return party->provName + party->cityName + party->areaName + party->address.value_or("");
}

}  // namespace

// ------------------------------------------------------------------------------------ title

void QZOrderDetailTitleView::addtionalInitialization() {
  (void)kNibs;
  // Copied from the outlet here, so the nib must have set titleLabel before this runs. The handler
  // captures the label weakly and not the view, so the subscription keeps neither alive. From then
  // on setTitle only has to write the observable.
  std::weak_ptr<Label> weakLabel = titleLabel;
  titleBinding_ = title.subscribe([weakLabel](const std::optional<std::string>& text) {
    if (auto l = weakLabel.lock()) l->setText(text.value_or(""));
  });
}

void QZOrderDetailTitleView::setUIStyle() {
  if (auto l = titleLabel.lock()) l->setTextColor(qzx_colorWithRGB(0xCCCCCC));
}

// ------------------------------------------------------------------------------------ row

void QZOrderDetailWaterSingleView::setUIStyle() {
  (void)kNibs;
  if (titleLabel) titleLabel->setTextColor(qzx_colorWithRGB(0x999999));
  if (valueLabel) valueLabel->setTextColor(qzx_colorWithRGB(0x999999));
}

void QZOrderDetailWaterSingleView::setTitleValue(const std::optional<std::string>& title,
                                                 const std::optional<std::string>& value) {
  if (titleLabel) titleLabel->setText(title.value_or(""));
  if (valueLabel) valueLabel->setText(value.value_or(""));
  // The frames and the strip's bounds read below depend on the row's width, which the list view
  // sets just before this call, so pending layout is carried out first.
  layoutIfNeeded();
  if (!dottedLine) return;
  // The texts stand on white over the line, so it runs only between them.
  for (auto& l : {titleLabel, valueLabel}) {
    if (!l) continue;
    Size fits = l->sizeThatFits(l->bounds().size);
    Rect f = l->frame();
    // The origin moves before the width changes, because maxX still needs the old width to keep
    // the right edge in place. A value at x 155, 150 wide, whose text needs 60, becomes x 241 and
    // 64 wide, still ending at 305. The title keeps its x and only changes width.
    if (l == valueLabel) f.origin.x = f.maxX() - fits.width - 4;
    f.size.width = fits.width + 4;
    l->setFrame(f);
  }
  auto dash = std::make_shared<ShapeLayer>();
  Rect strip = dottedLine->bounds();
  Path path;
  // Runs along the middle of the strip, at y 1 for a height of 2. The path takes the strip's width
  // as it is at this call.
  path.moveTo({0, strip.height() / 2});
  path.lineTo({strip.width(), strip.height() / 2});
  dash->setPath(path);
  dash->setFillColor(std::nullopt);
  dash->setStrokeColor(qzx_colorWithRGB(0xCCCCCC));
  dash->setLineWidth(1);
  dash->setLineJoin(LineJoin::round);
  dash->setLineDashPattern({1, 2});
  dottedLine->layer().addSublayer(dash);
}

// ------------------------------------------------------------------------------------ head

void QZOrderDetailHeadView::addtionalInitialization() {
  (void)kNibs;
  // The button sits in this view's own tree and holds the handler, so a strong reference would
  // keep the two alive together.
  auto weak = weak_from_this_as<QZOrderDetailHeadView>();
  if (auto b = phoneButton.lock()) {
    b->addTarget(this, [weak](Control&) { if (auto s = weak.lock()) s->freeCallClicked(); },
                 ControlEvent::touchUpInside);
  }
}

void QZOrderDetailHeadView::setUIStyle() {
  if (auto l = nameLabel.lock()) l->setTextColor(qzx_colorWithRGB(0x333333));
}

void QZOrderDetailHeadView::setName(const std::optional<std::string>& name) {
  if (auto l = nameLabel.lock()) l->setText(name.value_or(""));
}

// Works in one direction only: true leaves the current icon as it is, so a grey icon is not turned
// back by a later true. A tap on the grey icon still goes through freeCallClicked to the delegate.
void QZOrderDetailHeadView::canCallPhone(bool can) {
  if (can) return;
  if (auto b = phoneButton.lock()) b->setImage(Image::named("phone_grey"), ControlState::normal);
}

void QZOrderDetailHeadView::freeCallClicked() {
  // Reported before the delegate is looked up, so a tap counts even when no delegate is left to
  // place the call.
  QZSkein::eventHit(std::string("Page_QZDTakingSDK_OrderDetail"), std::string("call"));
  if (auto d = delegate.lock()) d->callFreePhone();
}

// ------------------------------------------------------------------------------------ cancel

void QZOrderDetailCancelView::setUIStyle() {
  (void)kNibs;
  if (auto l = textLabel.lock()) l->setTextColor(qzx_colorWithRGB(0x333333));
  // Replaces the white background given by the nib builder.
  if (view) view->setBackgroundColor(qzx_colorWithRGB(0xEFEFEF));
}

// ------------------------------------------------------------------------------------ addresses

void QZOrderDetailAddressInfoView::setUIStyle() {
  (void)kNibs;
  if (view) view->setBackgroundColor(qzx_colorWithRGB(0xEFEFEF));
  for (auto& l : {senderName, senderPhome, receiptName, receiptPhome}) {
    if (auto x = l.lock()) x->setTextColor(qzx_colorWithRGB(0x333333));
  }
  for (auto& l : {senderAddress, receiptAddress}) {
    if (auto x = l.lock()) x->setTextColor(qzx_colorWithRGB(0x999999));
  }
}

// Can be called again on the same view: a missing party or field writes an empty text over the old
// one, and the tags are rebuilt from scratch. The position is reset and the container replaced
// before the first tag is added, since addTagViewWithText relies on both.
void QZOrderDetailAddressInfoView::setData(const QZOrder& o) {
  auto set = [](const std::weak_ptr<Label>& l, const std::optional<std::string>& text) {
    if (auto x = l.lock()) x->setText(text.value_or(""));
  };
  set(senderAddress, joined(o.sender));
  set(senderName, o.sender ? o.sender->name : std::nullopt);
  set(senderPhome, o.sender ? o.sender->phone : std::nullopt);
  set(receiptName, o.receiver ? o.receiver->name : std::nullopt);
  set(receiptPhome, o.receiver ? o.receiver->phone : std::nullopt);
  set(receiptAddress, joined(o.receiver));
  // The first row starts at y 10 inside the container. Without the reset, new tags would carry on
  // from where the previous order's tags ended.
  offestX = 0;
  offestY = 10;
  // The tags are subviews of this container, so removing it takes the previous order's tags off
  // the screen in one step.
  if (tagsView) tagsView->removeFromSuperview();
  tagsView = std::make_shared<View>();
  if (auto holder = status.lock()) {
    holder->addSubview(tagsView);
    QZAutolayoutHelpers::layoutView(tagsView, holder);
    holder->layoutIfNeeded();
  }
  // The order of these calls is the order of the tags from left to right.
  if (o.packageType) addTagViewWithText(o.packageType, QZStyle::textColorGoodsType(), nullptr, Image::named("数码产品标签"));
  if (o.orderSourceName) addTagViewWithText(o.orderSourceName, QZStyle::textColorService(), nullptr, Image::named("快速上门标签"));
  if (o.timeTypeTagDesc && !o.timeTypeTagDesc->empty()) {
    addTagViewWithText(o.timeTypeTagDesc, QZStyle::textColorService(), Image::named("时间"), Image::named("快速上门标签"));
    // The surcharge tag follows the time tag and appears only together with it; an amount of zero
    // shows none. %g drops trailing zeros, so 5.0 reads as 加5元 and 2.5 as 加2.5元.
    if (o.addedPrice > 0) {
      addTagViewWithText(os::format("加%g元", o.addedPrice), QZStyle::textColorAddedPrice(), nullptr, Image::named("加5元标签"));
    }
  }
}

void QZOrderDetailAddressInfoView::addTagViewWithText(const std::optional<std::string>& text, const Color& textColor,
                                                      ImageRef icon, ImageRef image) {
  if (!text || text->empty() || !tagsView) return;
  auto tag = QZNibLoadView::make<QZSimpleTagView>(Font::systemFont(12, FontWeight::bold), textColor);
  tag->setText(*text, icon, image);
  double width = tag->frame().width();
  // A tag that ends exactly at the edge still fits. In a view 375 wide with offestX at 285, a tag
  // of 90 stays on the row, while one of 100 would reach 385 and goes to x 0, with offestY raised
  // from 10 to 35.
  if (bounds().width() < offestX + width) {
    offestX = 0;
    offestY += 25;
  }
  tag->setOrigin({offestX, offestY});
  // Leaves a gap of 5 before the next tag: one at x 0 and 80 wide puts the next at 85.
  offestX = tag->frame().maxX() + 5;
  tagsView->addSubview(tag);
}

// The base equals the height of the nib's root, and both address heights are added in full.
// Addresses measuring 16 and 32 give 258.
double QZOrderDetailAddressInfoView::getViewHeight() const {
  double h = 210;
  for (auto& l : {receiptAddress, senderAddress}) {
    if (auto x = l.lock()) h += sizeWithText(*x).height;
  }
  return h;
}
