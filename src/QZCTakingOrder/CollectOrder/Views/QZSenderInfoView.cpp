/*
 * Builds the whole card once in setUp, then switches it between two layouts through the close_
 * observable. The arrow button and the backdrop both flip close_, and its subscription calls
 * apply, which measures the addresses and moves the frames. setData only fills texts and rebuilds
 * the tags, so it belongs before an expansion: heights are taken from the text present when apply
 * runs. Taps on the call button are recorded and passed to the delegate.
 */
#include "QZCTakingOrder/CollectOrder/Views/QZSenderInfoView.h"

#include <cmath>

#include "QZCUser/Skein/QZSkein.h"
#include "os/foundation/Format.h"
#include "os/ui/Font.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/Screen.h"
#include "ui/QZSimpleTagView.h"
#include "ui/QZStyle.h"
#include "ui/QZFonts.h"

using os::ui::Color;
using os::ui::Rect;

namespace {

using qz::faceOr;

constexpr double kSenderHeight = 110, kArrowsHeight = 24;

// Joins the parts without separators. A missing party gives an empty string, and a missing street
// is left out.
std::string senderJoined(const std::optional<QZCustom>& party) {
  if (!party) return "";
  return party->provName + party->cityName + party->areaName + party->address.value_or("");
}

}  // namespace

// Construction takes two steps because setUp calls shared_from_this, which fails inside the
// constructor, before a shared_ptr owns the view.
std::shared_ptr<QZSenderInfoView> QZSenderInfoView::create(const Rect& frame) {
  auto v = std::make_shared<QZSenderInfoView>(frame);
  v->setUp();
  return v;
}

QZSenderInfoView::QZSenderInfoView(const Rect& frame) : os::ui::View(frame) {}

void QZSenderInfoView::setUp() {
  double w = bounds().size.width;
  // One physical pixel in points: 0.5 on a 2x screen.
  double hair = 1.0 / os::ui::Screen::main().scale;
  setBackgroundColor(Color::clear());
  // Added first so that it lies beneath the card's white sections.
  blackView = std::make_shared<os::ui::View>(Rect(0, 0, w, os::ui::Screen::main().bounds.size.height));
  blackView->setBackgroundColor(Color::black().withAlpha(0.5));
  addSubview(blackView);
  senderView = std::make_shared<os::ui::View>(Rect(0, 0, w, kSenderHeight));
  senderView->setBackgroundColor(Color::white());
  headImage = std::make_shared<os::ui::ImageView>(Rect(15, 20, 50, 50));
  headImage->setImage(os::ui::Image::named("avatar_icon_white"));
  headImage->setBackgroundColor(Color::rgb(0xC9D6E3));
  headImage->layer().setCornerRadius(25);
  headImage->setClipsToBounds(true);
  headImage->layer().setBorderWidth(hair);
  headImage->layer().setBorderColor(Color::rgb(0x979797));
  // Starts right of the head image and keeps 70 points free for the call button. At a width of 375
  // the label ends at 305 and the button begins at 313.
  nameLabel = std::make_shared<os::ui::Label>(Rect(77, 18, w - 77 - 70, 22));
  nameLabel->setFont(faceOr("PingFang-SC-Regular", 16));
  nameLabel->setTextColor(Color::rgb(0x001A33));
  addressLabel = std::make_shared<os::ui::Label>(Rect(77, 42, w - 77 - 70, 20));
  addressLabel->setFont(faceOr("PingFang-SC-Regular", 14));
  addressLabel->setTextColor(Color::rgb(0x8A9299));
  status = std::make_shared<os::ui::View>(Rect(77, 60, w - 77 - 70, 45));
  phoneButton = std::make_shared<os::ui::Button>(Rect(w - 62, 27, 44, 44), os::ui::ButtonType::custom);
  phoneButton->setImage(os::ui::Image::named("phone_icon"), os::ui::ControlState::normal);
  phoneButton->setBackgroundColor(Color::white());
  // The card owns its buttons, so a strong capture in their handlers would form a cycle and keep
  // the card alive.
  std::weak_ptr<QZSenderInfoView> weak = std::static_pointer_cast<QZSenderInfoView>(shared_from_this());
  phoneButton->addTarget(
      this, [weak](os::ui::Control&) {
        if (auto self = weak.lock()) self->freeCallClicked();
      },
      os::ui::ControlEvent::touchUpInside);
  for (auto v : std::vector<os::ui::ViewRef>{headImage, nameLabel, addressLabel, status, phoneButton}) senderView->addSubview(v);
  addSubview(senderView);

  addressView = std::make_shared<os::ui::View>(Rect(0, kSenderHeight, w, 95));
  addressView->setBackgroundColor(Color::white());
  auto top = std::make_shared<os::ui::View>(Rect(15, 0, w - 30, hair));
  top->setBackgroundColor(Color::rgb(0xE1E5E7));
  addressView->addSubview(top);
  // A 22-point square with radius 11 makes a round badge. The captures are by reference, so the
  // lambda must stay within setUp.
  auto mark = [&](double y, const char* text, uint32_t colour) {
    auto l = std::make_shared<os::ui::Label>(Rect(15, y, 22, 22));
    l->setText(text);
    l->setTextAlignment(os::ui::TextAlignment::center);
    l->setTextColor(Color::white());
    l->setFont(os::ui::Font::systemFont(12));
    l->setBackgroundColor(Color::rgb(colour));
    l->layer().setCornerRadius(11);
    l->setClipsToBounds(true);
    addressView->addSubview(l);
  };
  mark(15, "寄", 0x0684FF);
  mark(60, "收", 0xFF7A05);
  mailAddress = std::make_shared<os::ui::Label>(Rect(47, 15, w - 62, 22));
  deliveryAddress = std::make_shared<os::ui::Label>(Rect(47, 60, w - 62, 22));
  for (auto& l : {mailAddress, deliveryAddress}) {
    l->setFont(faceOr("PingFang-SC-Light", 16));
    l->setTextColor(Color::rgb(0x001A33));
    // Unlimited lines let long addresses wrap; apply depends on this when it measures their full
    // height.
    l->setNumberOfLines(0);
    addressView->addSubview(l);
  }
  line = std::make_shared<os::ui::View>(Rect(15, 47, w - 30, hair));
  line->setBackgroundColor(Color::rgb(0xE1E5E7));
  addressView->addSubview(line);
  addSubview(addressView);

  arrowsView = std::make_shared<os::ui::View>(Rect(0, kSenderHeight, w, kArrowsHeight));
  arrowsView->setBackgroundColor(Color::white());
  auto hairline = std::make_shared<os::ui::View>(Rect(0, 0, w, hair));
  hairline->setBackgroundColor(Color::rgb(0xE1E5E7));
  arrowsView->addSubview(hairline);
  arrowImage = std::make_shared<os::ui::ImageView>(Rect(w / 2 - 8, 7, 16, 10));
  arrowImage->setImage(os::ui::Image::named("qzc_sender_arrow"));
  arrowsView->addSubview(arrowImage);
  // Covers the whole strip and is added over the image, so a tap anywhere on the strip toggles the
  // card.
  arrowButton = std::make_shared<os::ui::Button>(Rect(0, 0, w, kArrowsHeight), os::ui::ButtonType::custom);
  arrowButton->addTarget(
      this, [weak](os::ui::Control&) {
        if (auto self = weak.lock()) self->arrow();
      },
      os::ui::ControlEvent::touchUpInside);
  arrowsView->addSubview(arrowButton);
  addSubview(arrowsView);

  auto tap = std::make_shared<os::ui::TapGestureRecognizer>();
  // The tap toggles rather than closes. That amounts to closing because apply hides the backdrop
  // while the card is collapsed.
  tap->addTarget([weak](os::ui::GestureRecognizer&) {
    if (auto self = weak.lock()) self->leaveEditMode();
  });
  blackView->addGestureRecognizer(tap);
  // Stays last: subscribing runs apply immediately, and apply uses all the views built above. As
  // close_ starts false, a new card is expanded until setClose(true).
  closeToken_ = close_.subscribe([weak](const bool& c) {
    if (auto self = weak.lock()) self->apply(c);
  });
}

// Measures at the label's present width, so the width must be right beforehand. Rounding up keeps
// a fraction from clipping the last line: 44.2 becomes 45.
double QZSenderInfoView::textHeight(const os::ui::Label& label) const {
  return std::ceil(label.sizeThatFits(os::ui::Size{label.frame().size.width, 8000}).height);
}

double QZSenderInfoView::getCloseHeight() const { return senderView->frame().size.height + arrowsView->frame().size.height; }

// The 95 covers 15 above the first address, 50 between the two and 30 below the second.
double QZSenderInfoView::getAddressHeight() const { return textHeight(*mailAddress) + textHeight(*deliveryAddress) + 95; }

// Keeps the card's y and width and changes its height. Repeating the same value lays the card out
// again, which is how new texts get measured.
void QZSenderInfoView::apply(bool close) {
  auto f = frame();
  if (close) {
    addressView->setHidden(true);
    blackView->setHidden(true);
    arrowsView->setFrame(Rect(0, senderView->frame().size.height, f.size.width, kArrowsHeight));
    // Shrinks to header plus arrow strip, 110 + 24 = 134, so the page below is no longer covered.
    setFrame(Rect(0, f.origin.y, f.size.width, getCloseHeight()));
    arrowImage->setTransform(os::ui::AffineTransform::identity());
    return;
  }
  addressView->setHidden(false);
  blackView->setHidden(false);
  // Recorded on each expanded layout, including the first one from setUp.
  QZSkein::pageHit(kPageName, "getorder_moreinfo", std::nullopt);
  // Two 22-point addresses put the divider at 62, the second address at 87 and the section height
  // at 139. The arrow strip then starts at 110 + 139 - 5 = 244, overlapping the section by 5.
  double h1 = textHeight(*mailAddress), h2 = textHeight(*deliveryAddress);
  mailAddress->setFrame(Rect(47, 15, mailAddress->frame().size.width, h1));
  line->setFrame(Rect(15, 15 + h1 + 25, line->frame().size.width, line->frame().size.height));
  deliveryAddress->setFrame(Rect(47, 15 + h1 + 50, deliveryAddress->frame().size.width, h2));
  addressView->setFrame(Rect(0, senderView->frame().size.height, f.size.width, getAddressHeight()));
  arrowsView->setFrame(Rect(0, senderView->frame().size.height + getAddressHeight() - 5, f.size.width, kArrowsHeight));
  blackView->setFrame(Rect(0, 0, f.size.width, os::ui::Screen::main().bounds.size.height));
  arrowImage->setTransform(os::ui::AffineTransform::rotation(M_PI));
  // Takes the full screen height so that the backdrop lies within the card's bounds and can
  // receive the closing tap.
  setFrame(Rect(0, f.origin.y, f.size.width, os::ui::Screen::main().bounds.size.height));
}

void QZSenderInfoView::setData(const QZOrder& order) {
  addressLabel->setText(order.sender ? order.sender->address.value_or("") : "");
  mailAddress->setText(senderJoined(order.sender));
  deliveryAddress->setText(senderJoined(order.receiver));
  nameLabel->setText(order.sender ? order.sender->name.value_or("") : "");
  // Puts the tag cursor back at the start. Together with the fresh container below, this lets
  // setData run again without stacking old and new tags.
  offestX = 0;
  offestY = 10;
  if (tagsView) tagsView->removeFromSuperview();
  tagsView = std::make_shared<os::ui::View>(status->bounds());
  status->addSubview(tagsView);
  addTagViewWithText(order.packageType, QZStyle::textColorGoodsType(), nullptr, os::ui::Image::named("数码产品标签"));
  if (order.orderSourceName == "Grovo") {
    addTagViewWithText(order.orderSourceName, QZStyle::textColorService(), nullptr, os::ui::Image::named("快速上门标签"));
  }
  if (order.timeTypeTagDesc && !order.timeTypeTagDesc->empty()) {
    addTagViewWithText(order.timeTypeTagDesc, QZStyle::textColorService(), os::ui::Image::named("时间"),
                       os::ui::Image::named("快速上门标签"));
    // The surcharge appears only beside a time tag. %g drops trailing zeros, so 5.0 reads "加5元"
    // and 5.5 reads "加5.5元".
    if (order.addedPrice > 0) {
      addTagViewWithText(os::format("加%g元", order.addedPrice), QZStyle::textColorAddedPrice(), nullptr,
                         os::ui::Image::named("加5元标签"));
    }
  }
}

// Places tags left to right from the cursor, skipping missing or empty text without leaving a gap.
// tagsView must exist already.
void QZSenderInfoView::addTagViewWithText(const std::optional<std::string>& text, const Color& textColor,
                                          os::ui::ImageRef icon, os::ui::ImageRef image) {
  if (!text || text->empty()) return;
  auto tag = QZNibLoadView::make<QZSimpleTagView>(os::ui::Font::boldSystemFont(12), textColor);
  tag->setText(*text, icon, image);
  double tagWidth = tag->frame().size.width;
  // On a card 375 wide with the cursor at 330, a 60-point tag would end at 390, so it moves to x =
  // 0 and 25 points down. The next tag then starts at 65.
  if (frame().size.width < offestX + tagWidth) {
    offestX = 0;
    offestY += 25;
  }
  tag->setOrigin(os::ui::Point{offestX, offestY});
  tagsView->addSubview(tag);
  offestX = tag->frame().origin.x + tagWidth + 5;
}

void QZSenderInfoView::canCallPhone(bool can) {
  // Changes the picture alone; taps still go to freeCallClicked.
  if (!can) phoneButton->setImage(os::ui::Image::named("phone_grey_icon2"), os::ui::ControlState::normal);
}

void QZSenderInfoView::freeCallClicked() {
  QZSkein::eventHit(kPageName, std::string("call"));
  // The delegate is held weakly, so once it is gone a tap is only recorded.
  if (auto d = delegate.lock()) d->callFreePhone();
}
