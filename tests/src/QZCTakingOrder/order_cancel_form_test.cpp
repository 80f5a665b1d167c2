// The cancellation form's summary box: the pick-up address, the sender's name and the order number, the
// name cut on one line so that a long one never pushes the number out of the box. Pictures under
// build/screens.
#include "QZCTakingOrder/CancelOrder/QZCCancelOrderViews.h"
#include "os/ui/TextLayout.h"
#include "tests/src/ui/WidgetFixture.h"

using namespace os::ui;
using widgettest::WidgetTest;

namespace {

class CancelFormTest : public WidgetTest {
 protected:
  static QZOrder orderOf(const std::string& sender) {
    QZOrder order;
    order.orderId = "80012345";
    order.sourceAddress = "浙江省杭州市西湖区文三路90号";
    QZCustom custom;
    custom.name = sender;
    order.sender = custom;
    return order;
  }
  std::shared_ptr<QZCOrderCanCancelView> showForm(const QZOrder& order) {
    std::vector<QZCOrderCancelReasonModel> reasons(2);
    reasons[0].cancelReason = "联系不上寄件人";
    reasons[1].cancelReason = "寄件人不寄了";
    auto form = QZCOrderCanCancelView::initWitOrder(order, reasons);
    screen_->addSubview(form);
    form->layoutIfNeeded();
    return form;
  }
};

}  // namespace

TEST_F(CancelFormTest, ALongSenderNameIsCutOnOneLineAndTheOrderNumberStaysInTheBox) {
  const std::string kLong = "浙江省杭州市西湖区文三路沙盒速递网点代收点联系人陈先生（周一至周五白天在，周末请打电话）";
  struct Case {
    const char* name;
    std::string sender;
    bool cut;
  } cases[] = {
      {"short", "陈先生", false},
      {"long", kLong, true},
      {"long, with emoji", "🚚" + kLong, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto form = showForm(orderOf(c.sender));
    auto label = form->orderDetailLabel;
    const std::string text = label->text();
    // The address, then one line: the name (whole, or cut with "…") and the order number.
    ASSERT_NE(text.find('\n'), std::string::npos);
    std::string secondLine = text.substr(text.find('\n') + 1);
    EXPECT_EQ(secondLine.find('\n'), std::string::npos);
    ASSERT_GE(secondLine.size(), std::string(" 订单号: 80012345").size());
    EXPECT_EQ(secondLine.substr(secondLine.size() - std::string(" 订单号: 80012345").size()), " 订单号: 80012345");
    std::string shownName = secondLine.substr(0, secondLine.size() - std::string(" 订单号: 80012345").size());
    if (c.cut) {
      EXPECT_NE(shownName, c.sender);
      ASSERT_GE(shownName.size(), std::string("…").size());
      EXPECT_EQ(shownName.substr(shownName.size() - std::string("…").size()), "…");
      EXPECT_EQ(c.sender.rfind(shownName.substr(0, shownName.size() - std::string("…").size()), 0), 0u);
    } else {
      EXPECT_EQ(shownName, c.sender);
    }
    // Two lines, drawn whole inside the white box: laid out in the label's width, the text takes no
    // more lines than its two paragraphs (nothing wraps), no more room than the label has, and the
    // label's lower edge stays above the box's.
    Size needed = boundingSize(label->attributedText(), Size{label->frame().width(), 10000});
    EXPECT_LE(needed.height, lineSize(label->attributedText()).height + 0.5) << "a line wrapped";
    EXPECT_LE(needed.height, label->frame().height() + 0.5);
    EXPECT_LE(label->frame().maxY(), form->orderDetailView->frame().height());
    testsupport::saveScreen(*window_, std::string("cancel_form_sender_") + (c.cut ? (c.sender == kLong ? "long" : "emoji") : "short"));
    form->removeFromSuperview();
  }
}
