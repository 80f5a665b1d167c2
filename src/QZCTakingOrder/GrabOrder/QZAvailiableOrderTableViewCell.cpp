/*
 * Builds and fills the table row for one available order: addresses on top, a strip of tags below,
 * then a bar with reward, distance and the grab button. The view trees are made in code and
 * registered under nib names, and make() loads them, attaches them and only then styles them.
 * setOrder writes the texts and rebuilds the tags, while layoutSubviews divides whatever height
 * the row was given. That height can come from cellHeight, which measures the same address texts
 * before a row exists. A tap on the button is passed to the delegate, which gets the order's ids.
 */
#include "QZCTakingOrder/GrabOrder/QZAvailiableOrderTableViewCell.h"

#include <cmath>

#include "QZCTakingOrder/GrabOrder/QZCGrabOrderCellViewModel.h"
#include "base/QZXLog.h"
#include "location/LyrinUp.h"
#include "os/foundation/Format.h"
#include "os/location/Location.h"
#include "os/ui/Font.h"
#include "os/ui/Image.h"
#include "os/ui/Nib.h"
#include "os/ui/Screen.h"
#include "ui/QZSimpleTagView.h"
#include "ui/QZStyle.h"
#include "ui/QZXColorCategory.h"
#include "ui/QZXDashLine.h"
#include "ui/QZXImageCategory.h"
#include "ui/QZXLabelCategory.h"
#include "ui/QZFonts.h"

namespace {

using namespace os::ui;

using qz::light;

// With the two strips below it gives a starting row of 88 + 32 + 48 = 168 points; layoutSubviews
// later replaces the frames.
constexpr double kAddressHeight = 88;  // the address block, before its texts are measured
constexpr double kStatusHeight = 32;
constexpr double kBottomHeight = 48;

// Prefers the party's own address, then the order's flat address field, and ends with a single
// space, so the result is never an empty string. setOrder and cellHeight both use it, which keeps
// the measured text equal to the shown one.
std::string addressOr(const std::optional<QZCustom>& party, const std::optional<std::string>& fallback) {
  if (party && party->address && !party->address->empty()) return *party->address;
  if (fallback && !fallback->empty()) return *fallback;
  return " ";
}

std::shared_ptr<Label> availableLabel(View& parent, Rect frame) {
  // Zero lines means no limit, so a long address can wrap.
  auto l = std::make_shared<Label>(frame);
  l->setNumberOfLines(0);
  parent.addSubview(l);
  return l;
}

// The nibs: an address block of three labels and a row of the block, a tag strip and a bottom bar.
const bool kNibsRegistered = [] {
  Nib::registerNib("QZAvailiableOrderInfoView", [](os::Object* owner) {
    auto content = std::make_shared<View>(Rect(0, 0, 375, kAddressHeight));
    auto sender = availableLabel(*content, Rect(16, 8, 343, 20));
    auto area = availableLabel(*content, Rect(16, 36, 343, 20));
    auto address = availableLabel(*content, Rect(16, 60, 343, 20));
    // The outlets are weak; the labels live on because content holds them as subviews. With an
    // owner of another type the views are still built, but no outlet is set.
    if (auto info = dynamic_cast<QZAvailiableOrderInfoView*>(owner)) {
      info->view = content;
      info->senderAddress = sender;
      info->recvArea = area;
      info->recvAdress = address;
    }
    return std::vector<ViewRef>{content};
  });
  Nib::registerNib(QZAvailiableOrderTableViewCell::kNibName, [](os::Object* owner) {
    auto row = dynamic_cast<QZAvailiableOrderTableViewCell*>(owner);
    auto main = QZNibLoadView::make<QZAvailiableOrderInfoView>();
    main->setFrame(Rect(0, 0, 375, kAddressHeight));
    auto status = std::make_shared<View>(Rect(0, kAddressHeight, 375, kStatusHeight));
    auto bottom = std::make_shared<View>(Rect(0, kAddressHeight + kStatusHeight, 375, kBottomHeight));
    auto reward = availableLabel(*bottom, Rect(16, 12, 160, 24));
    auto distance = availableLabel(*bottom, Rect(180, 12, 90, 24));
    distance->setTextAlignment(TextAlignment::right);
    auto grab = std::make_shared<Button>(ButtonType::custom);
    grab->setFrame(Rect(283, 6, 80, 36));
    grab->setTitle(std::string("抢单"), ControlState::normal);
    auto buttonArea = std::make_shared<View>(Rect(275, 0, 100, kBottomHeight));
    bottom->addSubview(buttonArea);
    bottom->addSubview(grab);
    // These outlets are weak too. The three top views are owned by the returned vector until
    // make() adds them to the content view, and the labels and button by the bottom bar.
    if (row) {
      row->mainView = main;
      row->status = status;
      row->bottom = bottom;
      row->rewardLabel = reward;
      row->distance = distance;
      row->grapButton = grab;
      row->button = buttonArea;
    }
    return std::vector<ViewRef>{main, status, bottom};
  });
  return true;
}();

}  // namespace

void QZAvailiableOrderInfoView::setUIStyle() {
  for (const auto& weak : {senderAddress, recvArea, recvAdress}) {
    if (auto l = weak.lock()) l->setFont(light(15));
  }
}

// The setters of this block write an empty string for an absent text, so a reused row doesn't keep
// the previous order's words.
void QZAvailiableOrderInfoView::setSenderDetailAddress(std::optional<std::string> text) {
  senderDetailAddress_ = std::move(text);
  if (auto l = senderAddress.lock()) l->setText(senderDetailAddress_.value_or(""));
}

void QZAvailiableOrderInfoView::setReceiverArea(std::optional<std::string> text) {
  receiverArea_ = std::move(text);
  if (auto l = recvAdress.lock()) l->setText(receiverArea_.value_or(""));
}

void QZAvailiableOrderInfoView::setReceiverDetailAddress(std::optional<std::string> text) {
  receiverDetailAddress_ = std::move(text);
  if (auto l = recvArea.lock()) l->setText(receiverDetailAddress_.value_or(""));
}

std::shared_ptr<QZAvailiableOrderTableViewCell> QZAvailiableOrderTableViewCell::make(const std::string& reuseIdentifier) {
  auto cell = std::make_shared<QZAvailiableOrderTableViewCell>(reuseIdentifier);
  (void)kNibsRegistered;
  // Subviews are attached before awakeFromNib because the weak outlets it locks need an owner by
  // then. awakeFromNib also takes a shared reference to the cell, so it can't run from the
  // constructor.
  for (const auto& view : Nib::loadNibNamed(kNibName, cell.get())) cell->contentView()->addSubview(view);
  cell->awakeFromNib();
  return cell;
}

QZAvailiableOrderTableViewCell::QZAvailiableOrderTableViewCell(const std::string& reuseIdentifier)
    : TableViewCell(TableViewCellStyle::defaultStyle, reuseIdentifier) {
  setSelectionStyle(TableViewCellSelectionStyle::none);
}

void QZAvailiableOrderTableViewCell::awakeFromNib() {
  // One physical pixel in points: 0.5 on a screen of scale 2, about 0.33 on scale 3.
  constraintSplitLineHight = 1.0 / Screen::main().scale;
  if (auto b = button.lock()) b->setBackgroundColor(Color::clear());
  if (auto grab = grapButton.lock()) {
    auto orange = qzx_imageWithColor(qzx_colorWithRGB(0xFF6600));
    grab->setBackgroundImage(orange, ControlState::normal);
    grab->setBackgroundImage(orange, ControlState::highlighted);
    // The cell owns the button through its content view, so the handler holds the cell weakly to
    // avoid a cycle.
    std::weak_ptr<QZAvailiableOrderTableViewCell> weak = shared_from_this_as<QZAvailiableOrderTableViewCell>();
    grab->addTarget(this, [weak](Control&) {
      if (auto self = weak.lock()) self->applyOrder();
    }, ControlEvent::touchUpInside);
  }
  if (auto reward = rewardLabel.lock()) reward->setFont(light(16));
  for (const auto& weak : {bottom, status}) {
    if (auto v = weak.lock()) v->setBackgroundColor(qzx_colorWithRGB(0xF4F4F4));
  }
}

// The two strips keep their fixed heights and the address block takes the rest. A row 165 high
// gives 85 to the addresses, then the status strip starts at 85 and the bottom bar at 117.
void QZAvailiableOrderTableViewCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  double width = bounds().width();
  // A row lower than 80 points, the two strips together, would otherwise give a negative height.
  double addressHeight = std::max(0.0, bounds().height() - kStatusHeight - kBottomHeight);
  if (auto main = mainView.lock()) main->setFrame(Rect(0, 0, width, addressHeight));
  if (auto s = status.lock()) {
    s->setFrame(Rect(0, addressHeight, width, kStatusHeight));
    drawCommonSplitLineWithcolor(*s, qz_separatorLineColor(), true);
  }
  if (auto b = bottom.lock()) {
    b->setFrame(Rect(0, addressHeight + kStatusHeight, width, kBottomHeight));
    drawCommonSplitLineWithcolor(*b, qz_separatorLineColor(), true);
    drawCommonSplitLineWithcolor(*b, qz_separatorLineColor(), false);
  }
}

void QZAvailiableOrderTableViewCell::setOrder(std::shared_ptr<QZOrder> order) {
  order_ = std::move(order);
  if (!order_) return;
  if (auto main = mainView.lock()) {
    main->setReceiverDetailAddress(addressOr(order_->receiver, order_->receiverAddress));
    main->setSenderDetailAddress(addressOr(order_->sender, order_->sourceAddress));
    main->setReceiverArea(order_->receiveArea);
  }
  setOrderAttibutes();
}

// Starts over on each call: the old tag container is removed and the position returns to the first
// line, so tags of an earlier order don't pile up in a reused row. The order of the calls below is
// the order of the tags from left to right.
void QZAvailiableOrderTableViewCell::setOrderAttibutes() {
  offestX = 0;
  offestY = 7;
  auto dot = Image::named("qzx_dot");
  if (tagsView) tagsView->removeFromSuperview();
  tagsView = std::make_shared<View>();
  if (auto s = status.lock()) {
    tagsView->setFrame(s->bounds());
    s->addSubview(tagsView);
  }
  // Comes before the null check on the order, which works because fmtDistanceString handles a
  // missing order itself.
  if (auto d = distance.lock()) d->setText(fmtDistanceString());
  if (!order_) return;
  Color service = QZStyle::textColorService();
  if (order_->timeTypeTagDesc && !order_->timeTypeTagDesc->empty()) addTagViewWithText(order_->timeTypeTagDesc, service, dot, nullptr);
  if (order_->packageType) addTagViewWithText(order_->packageType, service, dot, nullptr);
  if (order_->orderSourceName == "Grovo") addTagViewWithText(order_->orderSourceName, service, dot, nullptr);
  // The sum is cut, not rounded: 1.9 shows as 1, while 0.9 becomes 0 and hides the label.
  long points = static_cast<long>(std::trunc(order_->addedPrice + order_->reward));
  if (auto reward = rewardLabel.lock()) {
    reward->setHidden(points < 1);
    if (points >= 1) reward->setText(os::format("奖赏%ldPobmi", points));
  }
}

// Places a tag at offestX, offestY and moves that position on for the next one, so calls depend on
// the reset in setOrderAttibutes. Empty text takes no space.
void QZAvailiableOrderTableViewCell::addTagViewWithText(const std::optional<std::string>& text,
                                                       const Color& textColor, ImageRef icon, ImageRef image) {
  if (!text || text->empty() || !tagsView) return;
  auto tag = QZNibLoadView::make<QZSimpleTagView>(Font::boldSystemFont(12), textColor);
  tag->setText(*text, icon, image);
  double tagWidth = tag->frame().width();
  // In a row 320 wide with tags of 100, the first three sit at x 0, 105 and 210. The fourth would
  // end at 415, so it goes back to x 0 and 25 points down.
  if (offestX + tagWidth > bounds().width()) {
    offestX = 0;
    offestY += 25;
  }
  tag->setOrigin(Point{offestX, offestY});
  offestX = tag->frame().maxX() + 5;
  tagsView->addSubview(tag);
}

double QZAvailiableOrderTableViewCell::getDistanceBetweenTwoPoint(double sourceLatitude, double sourceLongitude,
                                                                  double destLatitude, double destLongtitude) {
  return os::location::distanceBetween({sourceLatitude, sourceLongitude}, {destLatitude, destLongtitude});
}

// Gives the unknown-distance text when the order, its sender or either coordinate is missing,
// while the location permission is still undecided, or when no position comes back. The permission
// is checked first, so an undecided one never leads to a location request from here.
std::string QZAvailiableOrderTableViewCell::fmtDistanceString() const {
  if (!order_ || !order_->sender || !order_->sender->latitude || !order_->sender->longitude ||
      os::location::LocationManager::authorizationStatus() == os::location::AuthorizationStatus::notDetermined) {
    return kQZCUnknownDistanceText;
  }
  // The sender's position is read at single precision, as the row always has.
  auto senderLongitude = static_cast<float>(os::doubleValue(*order_->sender->longitude));
  // Between 64 and 128 degrees a float moves in steps of about 0.0000076 degrees, less than a
  // metre on the ground.
  auto senderLatitude = static_cast<float>(os::doubleValue(*order_->sender->latitude));
  auto here = LyrinUp::syncGetLocation();
  if (!here) return kQZCUnknownDistanceText;
  double d = getDistanceBetweenTwoPoint(here->latitude, here->longitude, senderLatitude, senderLongitude);
  // Tested from the largest down: 100000 metres gives "100+公里", 1500 gives "1.5公里" and 850 gives
  // "850米".
  if (d >= 100000) return "100+公里";
  if (d >= 1000) return os::format("%.1f公里", d / 1000);
  return os::format("%.0f米", d);
}

// Static, so a table can ask for the height without a cell. An order without an id, the empty
// list's placeholder, gets a fixed 400.
double QZAvailiableOrderTableViewCell::cellHeight(const QZOrder& order) {
  if (!order.orderId) return 400;
  // Must stay the same font as setUIStyle gives the labels, or the measured height no longer fits
  // the text. It is made once and shared by all calls.
  static const Font font = light(15);
  double width = Screen::main().bounds.width() - 143;
  auto measure = [&](const std::string& text) {
    Label l(Rect(0, 0, width, 0));
    l.setFont(font);
    l.setNumberOfLines(0);
    l.setLineBreakMode(LineBreakMode::byWordWrapping);
    l.setTextAlignment(TextAlignment::left);
    l.setText(text);
    return contentSize(l).height;
  };
  double sender = measure(addressOr(order.sender, order.sourceAddress));
  double receiver = measure(addressOr(order.receiver, order.receiverAddress));
  if (sender == 0 && receiver == 0) return 128;
  // Texts of 18 and 36 give 18 + 36 + 111 = 165. Of the 111, the two strips take 80 in
  // layoutSubviews, which leaves 31 for the address block beyond the two texts. A change to a
  // strip's height has to be carried into this number.
  return sender + receiver + 111;
}

void QZAvailiableOrderTableViewCell::applyOrder() {
  QZLogDebug("applyOrder %@", order_ ? order_->sourceAddress : std::nullopt);
  auto delegator = applyOrderDelegator();
  // Without a delegate or an order the tap does nothing. The cell sends no request and keeps no
  // progress state of its own.
  if (!delegator || !order_) return;
  delegator->applyOrder(order_->orderId, order_->senderId, std::nullopt);
}
