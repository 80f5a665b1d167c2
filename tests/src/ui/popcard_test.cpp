// The confirmation card and the SMS-code card.
#include "os/foundation/Device.h"
#include "os/ui/TextField.h"
#include "tests/src/ui/WidgetFixture.h"
#include "ui/QZPopPromptView.h"
#include "ui/QZPopVerifyMobileView.h"
#include "ui/QZXColorCategory.h"

using namespace os::ui;
namespace uit = os::ui::driver;
using widgettest::WidgetTest;

namespace {
// Each test builds a card, drives it with taps and steps the clock with advance(), so timing
// checks need no real waiting.
class PopCardTest : public WidgetTest {
 protected:
  // The card is only created here, not shown. Its countdown already runs from creation, which the
  // countdown test relies on when it reads "60" before any show().
  static std::shared_ptr<QZPopVerifyMobileView> smsCard(const std::string& note = "验证码已发送至 138****0000") {
    return QZPopVerifyMobileView::initWithTitle("绑定支付宝账号", AttributedString(note));
  }
  // Must be called before the card is made, since the screen size decides the card's width and its
  // inner sizes.
  static void useScreen(double width, double height) {
    Screen::setMain(Screen{Rect(0, 0, width, height), 2});
  }
};
}  // namespace

TEST_F(PopCardTest, PromptCardLayoutAndBlocksBeforeTheFade) {
  std::vector<std::string> log;
  auto card = QZPopPromptView::initWithContent("确定要解除绑定支付宝账号吗？", "确定", "取消");
  // On the 375 x 667 screen the card is 295 wide and 134 high, centred with y = 266.5.
  EXPECT_EQ(card->frame(), Rect(40, (667 - 134) / 2.0, 375 - 80, 134));
  // The block logs whether the card still counts as shown at the moment it runs, which fixes the
  // order of callback and dismissal.
  card->setClickCommitBlock([&] { log.push_back(QZShowWindow::viewIsInWindow() ? "commit(shown)" : "commit"); });
  card->show();
  window_->layoutIfNeeded();
  double w = card->bounds().width();
  EXPECT_EQ(card->contentLabel()->frame(), Rect(21, 0, w - 42, 79));
  EXPECT_EQ(card->horizontalLine()->frame(), Rect(0, 79, w, 1));
  EXPECT_EQ(card->cancelButton()->frame(), Rect(0, 80, (w - 1) / 2, 53));
  EXPECT_EQ(card->verticalLine()->frame(), Rect((w - 1) / 2, 80, 1, 53));
  EXPECT_EQ(card->commitButton()->frame(), Rect((w - 1) / 2 + 1, 80, (w - 1) / 2, 53));
  EXPECT_EQ(card->commitButton()->titleColorForState(ControlState::normal), qzx_colorWithRGB(0x0080FF));
  // Read before the clock moves: the mask's alpha holds its final value as soon as show() has run.
  EXPECT_NEAR(QZShowWindow::currentMask()->alpha(), 0.7, 1e-6);
  advance(0.5);
  testsupport::saveScreen(*window_, "pop_prompt");
  auto d = testsupport::compareWithReference(*window_, "ui/pop_prompt.png");
  EXPECT_LT(d.share, 0.002) << d.report;
  ASSERT_TRUE(uit::tap(card->commitButton()));
  EXPECT_EQ(log, std::vector<std::string>{"commit(shown)"});
  // The window stops counting the card as shown right after the tap, while the view itself leaves
  // its superview only once the fade has run.
  EXPECT_FALSE(QZShowWindow::viewIsInWindow());
  advance(0.5);
  EXPECT_EQ(card->superview(), nullptr);

  // Cancel without a block still dismisses.
  auto second = QZPopPromptView::initWithContent("再次确认", "好", "算了");
  second->show();
  ASSERT_TRUE(uit::tap(second->cancelButton()));
  advance(0.5);
  EXPECT_EQ(second->superview(), nullptr);
}

TEST_F(PopCardTest, SmsCardCountsDownSixtySecondsThenOffersResend) {
  auto card = smsCard();
  auto button = card->smsButton();
  EXPECT_FALSE(button->isEnabled());
  EXPECT_EQ(button->currentTitle(), "60");
  // One step short of the end: 60 - 59 leaves "1" and the button stays disabled. The sixtieth
  // second enables it and swaps the number for the title.
  advance(59);
  EXPECT_EQ(button->currentTitle(), "1");
  EXPECT_FALSE(button->isEnabled());
  advance(1);
  EXPECT_TRUE(button->isEnabled());
  EXPECT_EQ(button->currentTitle(), "获取验证码");
  EXPECT_FALSE(card->isCountingDown());

  // Resend without an owner's block does not restart the countdown.
  card->show();
  ASSERT_TRUE(uit::tap(button));
  EXPECT_TRUE(button->isEnabled());
  int sent = 0;
  card->setGetSmsCodeBlock([&] { ++sent; });
  ASSERT_TRUE(uit::tap(button));
  EXPECT_EQ(sent, 1);
  EXPECT_FALSE(button->isEnabled());
  EXPECT_EQ(button->currentTitle(), "60");
}

TEST_F(PopCardTest, ConfirmPassesAnyTextAndLeavesTheCardCancelDismisses) {
  auto card = smsCard();
  std::vector<std::string> codes;
  // The block captures card by reference, so the card does not end up owning itself through its
  // own callback.
  card->setClickCommitBlcok([&](const std::string& code, QZPopVerifyMobileView& v) {
    codes.push_back(code);
    EXPECT_EQ(&v, card.get());
    if (code.empty()) {
      v.resetSmsContentViewborderColor();
      v.smsContentViewShakeAnimation();
    }
  });
  card->show();
  advance(0.5);
  ASSERT_TRUE(uit::tap(card->commitButton()));
  EXPECT_EQ(codes, std::vector<std::string>{""});
  // Commit hands over the text and leaves the card up, even for an empty code. Closing it is left
  // to the owner.
  EXPECT_TRUE(QZShowWindow::viewIsInWindow());
  EXPECT_EQ(card->smsContentView()->layer().borderColor(), qzx_colorWithRGB(0xFF0000));
  const Animation* shake = card->smsContentView()->layer().animationForKey("shake");
  ASSERT_TRUE(shake);
  EXPECT_EQ(shake->keyPath, "transform.translation.x");
  EXPECT_DOUBLE_EQ(shake->duration, 0.6);
  EXPECT_EQ(shake->keyTimes, (std::vector<double>{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.7, 0.7, 1.0}));
  EXPECT_EQ(shake->timingFunction, "easeInEaseOut");
  testsupport::saveScreen(*window_, "pop_verify_wrong_code");
  // The shake lasts 0.6 s and is removed from the layer when it ends, so the key is free again.
  advance(0.6);
  EXPECT_EQ(card->smsContentView()->layer().animationForKey("shake"), nullptr);

  ASSERT_TRUE(uit::typeText(card->smsTextField(), "12345678"));  // any length
  ASSERT_TRUE(uit::tap(card->commitButton()));
  EXPECT_EQ(codes.back(), "12345678");

  int cancels = 0;
  card->setClickCancelBlock([&] { ++cancels; });
  ASSERT_TRUE(uit::tap(card->cancelButton()));
  EXPECT_EQ(cancels, 1);
  // Cancel stops the countdown at once, before the fade has finished.
  EXPECT_FALSE(card->isCountingDown());
  advance(0.5);
  EXPECT_EQ(card->superview(), nullptr);
}

TEST_F(PopCardTest, CardAndResendButtonFollowTheScreenClass) {
  struct Case {
    double w, h, cardWidth, buttonWidth, fieldWidthCut;
  };
  // Only the 736-high screen loses 80 from the card width, the other two lose 40. For 320 the card
  // is 280, the box 250 and the field 250 - 114 = 136; for 414 they are 334, 304 and 150.
  for (const Case& c : {Case{320, 568, 320 - 40, 92, 114}, Case{414, 736, 414 - 80, 112, 154},
                        Case{375, 667, 375 - 40, 112, 154}}) {
    useScreen(c.w, c.h);
    auto card = smsCard();
    card->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(card->frame().width(), c.cardWidth) << c.h;
    EXPECT_DOUBLE_EQ(card->frame().height(), 225);
    EXPECT_DOUBLE_EQ(card->smsButton()->frame().width(), c.buttonWidth) << c.h;
    double box = card->frame().width() - 30;
    EXPECT_DOUBLE_EQ(card->smsTextField()->frame().width(), box - c.fieldWidthCut) << c.h;
  }
}

TEST_F(PopCardTest, LongContentIsCutToTwoLines) {
  auto card = smsCard("为了保障您的资金安全，绑定支付宝账号需要验证您的手机号码，验证码已发送至您的手机 138****0000，"
                      "请在六十秒内输入，如未收到请稍后重新获取");
  card->show();
  window_->layoutIfNeeded();
  EXPECT_LE(card->contentLabel()->frame().height(), 37);
  EXPECT_EQ(card->contentLabel()->numberOfLines(), 2);
  EXPECT_DOUBLE_EQ(card->titleLabel()->frame().y(), 24);
  // The code box hangs 18 below the label's actual bottom, so a longer note pushes it down instead
  // of running into it.
  EXPECT_DOUBLE_EQ(card->smsContentView()->frame().y(), card->contentLabel()->frame().maxY() + 18);
  advance(0.5);
  testsupport::saveScreen(*window_, "pop_verify_long");
  auto d = testsupport::compareWithReference(*window_, "ui/pop_verify.png");
  EXPECT_LT(d.share, 0.002) << d.report;
}

TEST_F(PopCardTest, ACardThatIsGoneNeverTicksAgain) {
  std::weak_ptr<QZPopVerifyMobileView> weak;
  {
    auto card = smsCard();
    weak = card;
  }
  EXPECT_TRUE(weak.expired());  // the countdown does not keep it
  // Runs past the full 60 s, so a tick left over from the destroyed card would fire here.
  advance(61);
  auto card = smsCard();
  card->show();
  // dismiss() has to end the countdown by itself, as nothing else in this path stops it.
  card->dismiss();  // the owner's success path without invalidateTimer
  EXPECT_FALSE(card->isCountingDown());
  std::weak_ptr<QZPopVerifyMobileView> shown = card;
  // Drops the test's own reference. From here only the running fade may keep the card alive.
  card.reset();
  advance(1);  // the fade-out ends and lets the card go
  EXPECT_TRUE(shown.expired());
}
