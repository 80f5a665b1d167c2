// Hints and the queued confirmation bar.
#include "os/ui/Label.h"
#include "tests/src/ui/WidgetFixture.h"
#include "ui/QZHint.h"

using namespace os::ui;
namespace uit = os::ui::driver;
using widgettest::WidgetTest;

namespace {
class HintTest : public WidgetTest {
 protected:
  ViewRef hint() const { return screen_->viewWithTag(QZHint::kHintTag); }
  std::shared_ptr<Label> hintLabel() const { return std::dynamic_pointer_cast<Label>(hint()->subviews().front()); }
};
}  // namespace

TEST_F(HintTest, StaysFullSizeForItsTimeThenShrinksAndFades) {
  QZHint::toast("抢单成功", screen_);
  ASSERT_TRUE(hint());
  auto h = hint();
  EXPECT_DOUBLE_EQ(h->layer().cornerRadius(), 7);
  EXPECT_EQ(h->backgroundColor(), Color::black().withAlpha(0.7));
  Size ls = hintLabel()->frame().size;
  EXPECT_EQ(h->frame().size, Size({ls.width + 30, ls.height + 30}));
  EXPECT_DOUBLE_EQ(h->frame().y(), (screen_->bounds().height() - ls.height - 30) / 2);
  EXPECT_EQ(hintLabel()->frame().origin, Point({15, 15}));
  testsupport::saveScreen(*window_, "hint_centred");
  advance(1.45);
  EXPECT_TRUE(h->transform().isIdentity());
  EXPECT_EQ(h->alpha(), 1);
  advance(0.1);
  EXPECT_EQ(h->transform(), AffineTransform::scale(0.8, 0.8));
  advance(0.5);
  EXPECT_EQ(h->superview(), screen_);
  advance(0.1);
  EXPECT_EQ(h->superview(), nullptr);  // gone 0.6 s after its time
  QZHint::toast("第三条", screen_);
  ASSERT_TRUE(hint());
  EXPECT_EQ(hintLabel()->text(), "第三条");
}

// Two texts told together (two outcomes): the second waits behind the first and is shown once the
// first has gone, for its own time and at its own place. A text equal to the one up or to the last one
// waiting is not queued again.
TEST_F(HintTest, TwoHintsToldTogetherAreShownInTurn) {
  QZHint::toast("抢单成功", screen_);
  QZHint::toast("抢单成功", screen_);
  QZHint::toast("取件成功", screen_, 3.0f, 100);
  QZHint::toast("取件成功", screen_, 3.0f, 100);
  auto first = hint();
  EXPECT_EQ(hintLabel()->text(), "抢单成功");
  EXPECT_EQ(QZHint::waiting(*screen_), 1u);
  testsupport::saveScreen(*window_, "hint_queue_first");
  advance(1.5 + 0.6 + 0.01);
  EXPECT_EQ(first->superview(), nullptr);
  ASSERT_TRUE(hint());
  EXPECT_EQ(hintLabel()->text(), "取件成功");
  EXPECT_DOUBLE_EQ(hint()->frame().y(), 100);
  EXPECT_EQ(QZHint::waiting(*screen_), 0u);
  testsupport::saveScreen(*window_, "hint_queue_second");
  advance(3 - 0.01);
  EXPECT_TRUE(hint()->transform().isIdentity());  // its own 3 s
  advance(0.01 + 0.6 + 0.01);
  EXPECT_EQ(hint(), nullptr);
}

// A page takes its own hint down (no longer true): the next text waiting comes at once, and nothing of
// the one taken down comes back.
TEST_F(HintTest, ADismissedHintGoesAndTheNextWaitingComesAtOnce) {
  QZHint::toast("取件结果确认中，请稍候", screen_);
  QZHint::toast("取件成功", screen_);
  QZHint::dismiss(screen_);
  ASSERT_TRUE(hint());
  EXPECT_EQ(hintLabel()->text(), "取件成功");
  EXPECT_EQ(screen_->subviews().size(), 1u);
  advance(1.5 + 0.6 + 0.01);
  EXPECT_EQ(hint(), nullptr);
  advance(5);
  EXPECT_EQ(hint(), nullptr);
}

TEST_F(HintTest, PositionAndWrapping) {
  QZHint::toast("已复制运单号", screen_, 2.0f, 100);
  EXPECT_DOUBLE_EQ(hint()->frame().y(), 100);
  double oneLine = hintLabel()->frame().height();
  advance(3);
  EXPECT_EQ(hint(), nullptr);
  QZHint::toast("当前网络不可用，请检查您的网络设置后重新尝试抢单，或者稍后再来看看", screen_, 2.0f, -1);
  auto label = hintLabel();
  EXPECT_LE(label->frame().width(), 230);
  EXPECT_GT(label->frame().height(), oneLine * 1.5);
  EXPECT_DOUBLE_EQ(hint()->frame().height(), label->frame().height() + 30);
  testsupport::saveScreen(*window_, "hint_wrapped");
}

TEST_F(HintTest, TransparentVariantShrinksAndFadesTogether) {
  QZHint::toastTransparency("已保存", screen_, 1.0f, 50);
  auto h = screen_->subviews().back();
  EXPECT_EQ(h->tag(), 0);
  EXPECT_DOUBLE_EQ(h->frame().y(), 50);
  advance(1.05);
  EXPECT_DOUBLE_EQ(h->alpha(), 0);
  EXPECT_EQ(h->superview(), screen_);
  advance(0.4);
  EXPECT_EQ(h->superview(), nullptr);
}

TEST_F(HintTest, AHintWhoseViewIsGoneRunsNothingLater) {
  std::weak_ptr<View> weakView, weakHint;
  {
    auto v = std::make_shared<View>(Rect(0, 0, 300, 300));
    QZHint::toast("临时", v);
    weakView = v;
    weakHint = v->viewWithTag(QZHint::kHintTag);
  }
  EXPECT_TRUE(weakView.expired());
  EXPECT_TRUE(weakHint.expired());
  advance(3);
}

TEST_F(HintTest, ConfirmationBarShowsTheFirstMessageTapRunsItsBlockNextComesTwentySecondsLater) {
  std::vector<std::string> ran;
  QZConfirmHint::addToast("有新的派单，点击查看", [&] { ran.push_back("first"); }, screen_);
  QZConfirmHint::addToast("订单已被取消", [&] { ran.push_back("second"); }, screen_);
  auto& bar = QZConfirmHint::sharedManager();
  EXPECT_EQ(bar.hintView()->superview(), screen_);
  EXPECT_EQ(bar.hintView()->frame(), Rect(0, 0, 320, 44));
  EXPECT_EQ(bar.button()->currentTitle(), "有新的派单，点击查看");
  EXPECT_EQ(bar.messages().front()->confirmString, "确定");
  EXPECT_EQ(bar.messages().front()->cancelString, "取消");
  testsupport::saveScreen(*window_, "confirm_bar");
  ASSERT_TRUE(uit::tap(bar.button()));
  EXPECT_EQ(ran, std::vector<std::string>{"first"});
  EXPECT_EQ(bar.hintView()->superview(), nullptr);
  advance(19.9);
  EXPECT_EQ(bar.hintView()->superview(), nullptr);
  advance(0.1);
  EXPECT_EQ(bar.hintView()->superview(), screen_);
  EXPECT_EQ(bar.button()->currentTitle(), "订单已被取消");
  // Left alone, it goes 15 s after it was shown, dropping the message without its block.
  advance(15);
  EXPECT_EQ(bar.hintView()->superview(), nullptr);
  EXPECT_TRUE(bar.messages().empty());
  EXPECT_EQ(ran, std::vector<std::string>{"first"});
}

TEST_F(HintTest, AStaleDismissNeverDropsANewerMessage) {
  std::vector<std::string> ran;
  QZConfirmHint::addToast("A", [&] { ran.push_back("A"); }, screen_);
  auto& bar = QZConfirmHint::sharedManager();
  advance(5);
  ASSERT_TRUE(uit::tap(bar.button()));  // A confirmed at 5 s; its dismissal due at 15 s is cancelled
  QZConfirmHint::addToast("B", [&] { ran.push_back("B"); }, screen_);
  EXPECT_EQ(bar.button()->currentTitle(), "B");
  advance(10.5);  // past 15 s: B is still there
  EXPECT_EQ(bar.messages().size(), 1u);
  EXPECT_EQ(bar.hintView()->superview(), screen_);
  ASSERT_TRUE(uit::tap(bar.button()));
  EXPECT_EQ(ran, (std::vector<std::string>{"A", "B"}));

  // Queuing behind a shown message keeps that message's own 15 s.
  bar.reset();
  QZConfirmHint::addToast("C", nullptr, screen_);
  advance(10);
  QZConfirmHint::addToast("D", nullptr, screen_);
  EXPECT_EQ(bar.button()->currentTitle(), "C");
  advance(5);
  EXPECT_EQ(bar.hintView()->superview(), nullptr);
  ASSERT_EQ(bar.messages().size(), 1u);
  EXPECT_EQ(bar.messages().front()->message, "D");
  advance(20);
  EXPECT_EQ(bar.button()->currentTitle(), "D");
  EXPECT_EQ(bar.hintView()->superview(), screen_);
}
