/*
 * Lays out in code the views around cancelling an order: a form to pick a reason and submit, a
 * page saying why the order cannot be cancelled, and a bar with a single button. Each is meant to
 * come from its static factory, since the constructors set only the frame and background and the
 * factory adds the subviews. Nothing here sends a request. The form passes a tap and the chosen
 * radio button to submitBlock, and the bar passes its tap to a weakly held delegate. The texts and
 * reasons are read once while building, so new ones need a new view.
 */
#include "QZCTakingOrder/CancelOrder/QZCCancelOrderViews.h"

#include "os/foundation/Format.h"
#include "os/foundation/Text.h"
#include "os/ui/Layer.h"
#include "os/ui/Screen.h"
#include "os/ui/TextLayout.h"
#include "ui/QZXColorCategory.h"
#include "ui/QZXImageCategory.h"
#include "ui/QZFonts.h"

using namespace os::ui;

namespace {

using qz::regular;

// Only the starting frame of the form and the refusal page. The form follows later bounds changes
// in layoutSubviews, while the refusal page keeps the positions computed when it was built.
Rect formFrame() {
  Rect s = Screen::main().bounds;
  return Rect(0, 0, s.width(), s.height() - 64);
}

// The sender's name as it fits on one line before the order number (`numberPart`) within `width`: a
// longer name is cut at its end with "…", whole characters only, as the pick-up page and the order list
// cut it. A name that wrapped would push the order number out of the summary box.
std::string cancelSummaryName(const std::string& name, const TextAttributes& nameStyle,
                              const AttributedString& numberPart, double width) {
  // Measures the name together with the number part, because both share one line and the number is
  // never shortened.
  auto fits = [&](const std::string& shown) {
    AttributedString line(shown, nameStyle);
    line.append(numberPart);
    return lineSize(line).width <= width;
  };
  if (fits(name)) return name;
  auto characters = os::text::composedCharacterSequences(name);
  // The most whole characters that fit with the ellipsis: none fit at 0 characters kept.
  size_t low = 0, high = characters.size();
  // Binary search in which low characters are known to fit and more than high are known not to.
  // With 6 characters of which 4 fit, mid goes 3 (fits), 5 (too wide), 4 (fits) and the loop ends
  // at low = 4. Rounding mid up matters: with low 3 and high 4, rounding down would give 3 again
  // and never end. It also keeps mid at 1 or more, so mid - 1 is a valid index.
  while (low < high) {
    size_t mid = (low + high + 1) / 2;
    const auto& last = characters[mid - 1];
    if (fits(os::text::substringToIndex(name, last.location + last.length).value_or("") + "…")) low = mid;
    else high = mid - 1;
  }
  // Must come before the lookup below, which would underflow at low 0. An empty name also lands
  // here when the number alone is too wide.
  if (low == 0) return "…";
  const auto& last = characters[low - 1];
  return os::text::substringToIndex(name, last.location + last.length).value_or("") + "…";
}

}  // namespace

// ------------------------------------------------------------------------------------ form

QZCOrderCanCancelView::QZCOrderCanCancelView() : View(formFrame()) { setBackgroundColor(qzx_colorWithRGB(0xF6F6F6)); }

std::shared_ptr<QZCOrderCanCancelView> QZCOrderCanCancelView::initWitOrder(const QZOrder& order,
                                                                          const std::vector<QZCOrderCancelReasonModel>& reasons) {
  // build takes weak references to the view, which work only once a shared_ptr owns it, so this
  // cannot move into the constructor.
  auto v = std::make_shared<QZCOrderCanCancelView>();
  v->build(order, reasons);
  return v;
}

// Meant to run once per view: it appends to reasonButtons and adds subviews without clearing
// earlier ones.
void QZCOrderCanCancelView::build(const QZOrder& order, const std::vector<QZCOrderCancelReasonModel>& reasons) {
  double W = Screen::main().bounds.width();
  contentScrollView = std::make_shared<ScrollView>(bounds());
  contentScrollView->setBackgroundColor(Color::clear());
  addSubview(contentScrollView);

  orderDetailView = std::make_shared<View>(Rect(0, 0, W, 98));
  orderDetailView->setBackgroundColor(Color::white());
  contentScrollView->addSubview(orderDetailView);
  ParagraphStyle spacing;
  spacing.lineSpacing = 4;
  TextAttributes line(regular(15), qzx_colorWithRGB(0x666666));
  line.paragraphStyle = spacing;
  // The line break after the address gives the name and number a line of their own, which is what
  // the name's cut to W - 30 counts on.
  AttributedString summary(os::format("%@\n", order.sourceAddress.value_or("")), line);
  TextAttributes idLine(regular(14), qzx_colorWithRGB(0x666666));
  idLine.paragraphStyle = spacing;
  AttributedString number(os::format(" 订单号: %@", order.orderId.value_or("")), idLine);
  summary.append(cancelSummaryName(order.sender && order.sender->name ? *order.sender->name : "", line, number, W - 30), line);
  summary.append(number);
  orderDetailLabel = std::make_shared<Label>(Rect(15, 27, W - 30, 98));
  orderDetailLabel->setNumberOfLines(0);
  orderDetailLabel->setAttributedText(summary);
  // The label is shrunk to its text, and the minimums cap a measured size larger than the space
  // offered.
  Size fits = orderDetailLabel->sizeThatFits(Size{W - 30, 98});
  orderDetailLabel->setFrame(Rect(15, 27, std::min(fits.width, W - 30), std::min(fits.height, 98.0)));
  orderDetailView->addSubview(orderDetailLabel);

  // Three reasons give 52 + 123 + 60 = 235. The rows then start at 54, 96 and 138, the last ending
  // at 166, and the warning runs from 178 to 218.
  double boxHeight = 52 + 41.0 * static_cast<double>(reasons.size()) + 60;
  cancelReasonView = std::make_shared<View>(Rect(0, 98 + 19, W, boxHeight));
  cancelReasonView->setBackgroundColor(Color::white());
  contentScrollView->addSubview(cancelReasonView);
  // Without reasons there is no radio button, so nothing in this view ever enables the submit
  // button.
  if (reasons.empty()) {
    cancelReasonView->setHidden(true);
  } else {
    auto heading = std::make_shared<Label>(Rect(20, 25, W - 20, 18));
    heading->setText(std::string("请选择取消原因:"));
    heading->setFont(regular(14));
    heading->setTextColor(qzx_colorWithRGB(0xA5A5A5));
    heading->setLineBreakMode(LineBreakMode::byTruncatingTail);
    cancelReasonView->addSubview(heading);
    auto weak = weak_from_this_as<QZCOrderCanCancelView>();
    for (size_t i = 0; i < reasons.size(); ++i) {
      auto b = std::make_shared<RadioButton>(Rect(23, 54 + 42.0 * static_cast<double>(i), W - 23, 28));
      b->setTitle(reasons[i].cancelReason.value_or(""), ControlState::normal);
      b->setTitleColor(qzx_colorWithRGB(0x333333), ControlState::normal);
      b->titleLabel()->setFont(regular(15));
      b->setContentHorizontalAlignment(ContentHorizontalAlignment::left);
      b->setTitleEdgeInsets(EdgeInsets{0, 23, 0, 0});
      b->setImage(Image::named("qzc_radio_btn_unselect"), ControlState::normal);
      b->setImage(Image::named("qzc_radio_btn_selected"), ControlState::selected);
      // Linking each later button to the first puts them all in one group; the first has nothing
      // to link to yet.
      if (!reasonButtons.empty()) b->linkWith(reasonButtons.front());
      // The change event can also come from a button losing its selection, which is ignored so
      // that it cannot replace the new choice. The view owns the buttons, so a strong capture here
      // would keep both alive.
      b->addTarget(this, [weak](Control& c) {
        auto self = weak.lock();
        if (!self || !c.isSelected()) return;
        self->selectedButton = std::static_pointer_cast<RadioButton>(static_cast<RadioButton&>(c).shared_from_this_as<RadioButton>());
        self->submitButton->setEnabled(true);
      }, ControlEvent::valueChanged);
      cancelReasonView->addSubview(b);
      reasonButtons.push_back(b);
    }
    auto warning = std::make_shared<Label>(Rect(20, boxHeight - 17 - 40, W - 40, 40));
    warning->setText(std::string("请谨慎取消订单，若未经用户允许取消订单引起投诉，将会直接记入违规并扣分。"));
    warning->setFont(regular(14));
    warning->setTextColor(qzx_colorWithRGB(0xFF8B00));
    warning->setNumberOfLines(2);
    warning->setLineBreakMode(LineBreakMode::byTruncatingTail);
    cancelReasonView->addSubview(warning);
  }
  // The reason box starts at 117, so this leaves 83 points below it. The submit button covers the
  // bottom 74 (56 plus its 18 margin), and the end of the box can still scroll clear of it.
  contentScrollView->setContentSize(Size{W, boxHeight + 200});

  submitButton = std::make_shared<Button>();
  submitButton->setTitle(std::string("取消订单"), ControlState::normal);
  submitButton->setTitleColor(Color::white(), ControlState::normal);
  submitButton->titleLabel()->setFont(regular(20));
  submitButton->setBackgroundImage(qzx_imageWithColor(qzx_colorWithRGB(0x0587FF)), ControlState::normal);
  submitButton->setBackgroundImage(qzx_imageWithColor(qzx_colorWithRGB(0xE1E3E6)), ControlState::disabled);
  submitButton->layer().setCornerRadius(4);
  submitButton->layer().setMasksToBounds(true);
  submitButton->setEnabled(false);
  auto weak = weak_from_this_as<QZCOrderCanCancelView>();
  // submitBlock is looked up at the tap, so it may be set after building. Its last argument is
  // null while no reason is chosen.
  submitButton->addTarget(this, [weak](Control& c) {
    auto self = weak.lock();
    if (self && self->submitBlock) self->submitBlock(*self, static_cast<Button&>(c), self->selectedButton.get());
  }, ControlEvent::touchUpInside);
  // Added to the view itself and after the scroll view, so the button stays put above the
  // scrolling content.
  addSubview(submitButton);
  setNeedsLayout();
}

// The checks cover a layout pass before build has run. At a height of 603 the button sits from 529
// to 585, 18 above the bottom edge.
void QZCOrderCanCancelView::layoutSubviews() {
  View::layoutSubviews();
  Rect b = bounds();
  if (contentScrollView) contentScrollView->setFrame(b);
  if (submitButton) submitButton->setFrame(Rect(18, b.height() - 18 - 56, b.width() - 36, 56));
}

// ------------------------------------------------------------------------------------ refusal

QZCOrderCanNotCancelView::QZCOrderCanNotCancelView() : View(formFrame()) { setBackgroundColor(qzx_colorWithRGB(0xEFEFEF)); }

// The server's message gets its own full stop; an empty one is left out together with it, so no
// stray stop appears.
std::string QZCOrderCanNotCancelView::refusalText(const std::string& message) {
  std::string text = "抢单后，要尽快处理订单。";
  if (!message.empty()) return text + message + "。有问题，请联系Pobblet人工客服。";
  return text + "有问题，请联系Pobblet人工客服。";
}

std::shared_ptr<QZCOrderCanNotCancelView> QZCOrderCanNotCancelView::initWithContentAttributeString(const std::string& message) {
  auto v = std::make_shared<QZCOrderCanNotCancelView>();
  double W = Screen::main().bounds.width();
  v->errorImageView = std::make_shared<ImageView>(Rect((W - 55) / 2, 96, 55, 55));
  v->errorImageView->setImage(Image::named("qzc_order_cancel_error_img"));
  v->addSubview(v->errorImageView);
  v->titleLabel = std::make_shared<Label>(Rect(0, 96 + 55 + 30, W, 23));
  v->titleLabel->setText(std::string("无法取消订单"));
  v->titleLabel->setFont(regular(19));
  v->titleLabel->setTextColor(qzx_colorWithRGB(0x000000));
  v->titleLabel->setTextAlignment(TextAlignment::center);
  v->titleLabel->setLineBreakMode(LineBreakMode::byTruncatingTail);
  v->addSubview(v->titleLabel);
  ParagraphStyle spacing;
  spacing.lineSpacing = 5;
  TextAttributes attributes(regular(15), qzx_colorWithRGB(0x666666));
  attributes.paragraphStyle = spacing;
  // Placed from the title's frame: the title spans 181 to 204, so the text starts at 224. Moving
  // the title moves the text too.
  v->contentLabel = std::make_shared<Label>(Rect(50, v->titleLabel->frame().maxY() + 20, W - 100, 200));
  v->contentLabel->setNumberOfLines(0);
  v->contentLabel->setAttributedText(AttributedString(refusalText(message), attributes));
  Size fits = v->contentLabel->sizeThatFits(Size{W - 100, 200});
  v->contentLabel->setFrame(Rect(50, v->titleLabel->frame().maxY() + 20, std::min(fits.width, W - 100), std::min(fits.height, 200.0)));
  v->addSubview(v->contentLabel);
  return v;
}

// ------------------------------------------------------------------------------------ hint bar

QZCCourierCanCancelView::QZCCourierCanCancelView(const Rect& frame) : View(frame) {
  setBackgroundColor(qzx_colorWithRGB(0xFDF8E7));
}

std::shared_ptr<QZCCourierCanCancelView> QZCCourierCanCancelView::make(const Rect& frame) {
  auto v = std::make_shared<QZCCourierCanCancelView>(frame);
  v->actionButton = std::make_shared<Button>(v->bounds());
  std::string lead = "联系不上客户？再试试，或者您可以 ";
  // The lead has to end with the space, because the range below restyles its last unit. Attribute
  // ranges count UTF-16 units, so the byte length of the string would point past the text.
  AttributedString title(lead, TextAttributes(regular(14), qzx_colorWithRGB(0xF85800)));
  // The trailing space keeps the button's own colour.
  title.setAttributes(TextAttributes(regular(14)), TextRange{os::text::utf16Length(lead) - 1, 1});
  title.append("取消订单", TextAttributes(regular(14), qzx_colorWithRGB(0x3272F5)));
  v->actionButton->setAttributedTitle(title, ControlState::normal);
  std::weak_ptr<QZCCourierCanCancelView> weak = v;
  // The view owns the button, hence the weak capture. The delegate is looked up at each tap, and
  // with none set or left alive the tap does nothing.
  v->actionButton->addTarget(v.get(), [weak](Control& c) {
    auto self = weak.lock();
    if (!self) return;
    if (auto d = self->delegate.lock()) d->courierCanCancelViewActionButtonClick(static_cast<Button&>(c));
  }, ControlEvent::touchUpInside);
  v->addSubview(v->actionButton);
  return v;
}
