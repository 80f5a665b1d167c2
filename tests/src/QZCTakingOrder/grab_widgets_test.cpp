// The grab list's widgets: the confirm mask's five-second countdown on the manual clock, the
// frozen-account panel's texts and layout, the work-reminder overlay and the incentive tip cell.
#include <optional>

#include "QZCTakingOrder/GrabOrder/QZFrozenAccountView.h"
#include "QZCTakingOrder/GrabOrder/QZIncentivePolicyViewCell.h"
#include "QZCTakingOrder/GrabOrder/QZOnDutyView.h"
#include "QZCTakingOrder/GrabOrder/QZXApplyOrderConfirmMaskView.h"
#include "QZCUser/Manager/QZCCache.h"
#include "QZCUser/Manager/QZCSessionFacts.h"
#include "QZCUser/Personel/QZPostmanExtendInfo.h"
#include "os/ui/Image.h"
#include "os/ui/Screen.h"
#include "tests/src/ui/WidgetFixture.h"
#include "ui/QZStyle.h"
#include "ui/QZXColorCategory.h"

using namespace os::ui;
namespace uit = os::ui::driver;
using widgettest::WidgetTest;

namespace {

// Records the confirm presses of one mask. timerWhenPressed starts at -1, which the countdown from
// 5 to 1 cannot give, so a press that never came is told apart from one in the last second.
class MaskOwner : public QZXApplyOrderConfirmMaskViewDelegate {
 public:
  void confirmMaskViewDidPressCofirmButton(QZXApplyOrderConfirmMaskView& mask, Button& button) override {
    ++presses;
    // The outlet is held weakly, so it is locked to compare addresses: the delegate must get the
    // mask's own button, not merely one that looks like it.
    EXPECT_EQ(&button, mask.confirmBtn.lock().get());
    timerWhenPressed = mask.timer();
  }
  int presses = 0;
  int64_t timerWhenPressed = -1;
};

class GrabWidgetTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    // The cache keeps a courier's entries: one is signed in.
    auto profile = std::make_shared<QZCUserInfo>();
    profile->qzUserId = "10001";
    QZCSessionFacts::sharedInstance().setProfile(profile);
    // Emptied once the courier is signed in, so that no extended information of an earlier test is
    // found by a frozen panel, which reads the cache as soon as it is made.
    QZCCache::sharedCache().removeAllObjects();
  }
  void TearDown() override {
    // The entries go while their courier is still signed in; only then is the session reset.
    QZCCache::sharedCache().removeAllObjects();
    QZCSessionFacts::sharedInstance().reset();
    WidgetTest::TearDown();
  }
  // Puts a mask over the whole screen and starts its countdown, so it comes back showing 5. The
  // layout runs before the start because the tests tap at fixed points. No delegate is set; a test
  // that wants one sets it afterwards.
  std::shared_ptr<QZXApplyOrderConfirmMaskView> showMask() {
    auto mask = QZNibLoadView::make<QZXApplyOrderConfirmMaskView>();
    // Set by hand before each showing, so that a true read later can only come from a press of the
    // button.
    mask->setConfirmApplyOrder(false);
    mask->setFrame(screen_->bounds());
    screen_->addSubview(mask);
    screen_->layoutIfNeeded();
    mask->startTimer();
    return mask;
  }
  static std::string countdown(const QZXApplyOrderConfirmMaskView& mask) { return mask.timerLabel.lock()->text(); }
};

}  // namespace

TEST_F(GrabWidgetTest, MaskLeftAloneCountsFiveFourThreeTwoOneAndGoesWithoutConfirming) {
  auto owner = std::make_shared<MaskOwner>();
  auto mask = showMask();
  mask->setDelegate(owner);
  EXPECT_EQ(mask->view->backgroundColor(), qzx_colorWithARGB(0x7F000000));
  EXPECT_DOUBLE_EQ(mask->confirmBtn.lock()->layer().cornerRadius(), 8);
  testsupport::saveScreen(*window_, "grab_confirm_mask");
  std::vector<std::string> seen{countdown(*mask)};
  // The label reads 5 before the loop; the four one-second steps give 4, 3, 2 and 1, with the mask
  // on the screen at each.
  for (int i = 0; i < 4; ++i) {
    advance(1);
    seen.push_back(countdown(*mask));
    EXPECT_EQ(mask->superview(), screen_);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"5", "4", "3", "2", "1"}));
  // The clock stands at 4 + 0.999 = 4.999 s, just short of the end: reading 1 is not enough to
  // take the mask away.
  advance(0.999);
  EXPECT_EQ(mask->superview(), screen_);
  advance(0.001);  // 5 s after startTimer
  EXPECT_EQ(mask->superview(), nullptr);
  EXPECT_FALSE(mask->confirmTimer());
  EXPECT_EQ(owner->presses, 0);
  // Running out of time counts as no answer: neither the flag nor the delegate hears of it.
  EXPECT_FALSE(mask->ConfirmApplyOrder());
}

TEST_F(GrabWidgetTest, ATouchOnTheMaskOutsideTheButtonRemovesItAtOnceAndStopsTheCountdown) {
  // Each turn shows a new mask, because the touch has removed the one before.
  for (Point where : {Point{10, 10}, Point{187, 250}}) {  // the dark mask; the card, not its button
    auto mask = showMask();
    // Two ticks bring the count from 5 to 3. The touch has to leave it at 3, which shows that the
    // mask stops counting without going back to 5 or on to 0.
    advance(2);
    ASSERT_TRUE(uit::tap(window_, where));
    EXPECT_EQ(mask->superview(), nullptr);
    EXPECT_FALSE(mask->confirmTimer());
    EXPECT_EQ(mask->timer(), 3);
  }
}

TEST_F(GrabWidgetTest, ConfirmAtOneTellsTheDelegateOnceAndTheCountdownGoesOnUntilStopped) {
  auto owner = std::make_shared<MaskOwner>();
  auto mask = showMask();
  mask->setDelegate(owner);
  // Four ticks leave 5 - 4 = 1, the last second in which the button can still be pressed.
  advance(4);
  ASSERT_EQ(countdown(*mask), "1");
  ASSERT_TRUE(uit::tap(mask->confirmBtn.lock()));
  EXPECT_EQ(owner->presses, 1);
  // The delegate is called with the count as it stood at the press; nothing resets it beforehand.
  EXPECT_EQ(owner->timerWhenPressed, 1);
  EXPECT_TRUE(mask->ConfirmApplyOrder());
  EXPECT_EQ(mask->superview(), screen_);  // the delegate removes it
  // A press does not stop the clock. An owner that keeps the mask on the screen has to call
  // stopTimer itself, or the mask would go at the fifth second.
  EXPECT_TRUE(mask->confirmTimer());
  mask->stopTimer();
  // This takes the clock to 4 + 3 = 7 s, well past the point where a running countdown would have
  // removed the mask.
  advance(3);
  EXPECT_EQ(mask->superview(), screen_);  // stopped: stays until its owner removes it
  EXPECT_EQ(countdown(*mask), "1");
}

TEST_F(GrabWidgetTest, StartingAgainWhileCountingRestartsAtFiveWithOneTimer) {
  auto mask = showMask();
  // Ticks at 1 s and 2 s give 5 - 2 = 3. The odd half second puts a surviving old timer out of
  // step with the new one, so its extra ticks would show.
  advance(2.5);
  ASSERT_EQ(countdown(*mask), "3");
  // Kept here because the mask drops its own reference on the restart, and the old timer must be
  // found invalidated, not just replaced.
  auto first = mask->confirmTimer();
  mask->startTimer();
  EXPECT_EQ(countdown(*mask), "5");
  EXPECT_FALSE(first->isValid());
  // Four ticks of the new timer give 1. With the first timer still alive the count would have run
  // out by now.
  advance(4.9);
  EXPECT_EQ(countdown(*mask), "1");
  EXPECT_EQ(mask->superview(), screen_);
  // The end comes 4.9 + 0.1 = 5 s after the second start, whatever had passed before it.
  advance(0.1);
  EXPECT_EQ(mask->superview(), nullptr);
  // The same mask shown again counts again.
  screen_->addSubview(mask);
  mask->startTimer();
  advance(5);
  EXPECT_EQ(mask->superview(), nullptr);
}

TEST_F(GrabWidgetTest, ConfirmWithoutADelegateThatAnswersOnlySetsTheFlag) {
  // The base delegate is used as it is: it can be made and called without an override, so a
  // delegate need not answer the press.
  auto silent = std::make_shared<QZXApplyOrderConfirmMaskViewDelegate>();
  auto mask = showMask();
  mask->setDelegate(silent);
  ASSERT_TRUE(uit::tap(mask->confirmBtn.lock()));
  EXPECT_TRUE(mask->ConfirmApplyOrder());
  mask->setDelegate({});
  // Cleared again, so that the true below belongs to the second press, the one made with no
  // delegate at all.
  mask->setConfirmApplyOrder(false);
  ASSERT_TRUE(uit::tap(mask->confirmBtn.lock()));
  EXPECT_TRUE(mask->ConfirmApplyOrder());
  EXPECT_EQ(mask->superview(), screen_);
}

namespace {
class FrozenOwner : public QZFrozenAccountViewDelegate {
 public:
  void frozenAccountViewDidPressDetailButton(QZFrozenAccountView& view, Button& button) override {
    ++presses;
    EXPECT_EQ(&button, view.punishButton().get());
  }
  int presses = 0;
};

// Caches a new information object under the panel's key. A date that is not given stays absent,
// which is a different case from an empty one; the table below tries both.
void cacheInfo(std::optional<long long> score, std::optional<std::string> date) {
  auto info = std::make_shared<QZPostmanExtendInfo>();
  info->handleStatus = 2;
  info->score = score;
  info->frezeeDate = std::move(date);
  QZCCache::sharedCache().setObject(info, std::string(kQZPostmanExtendInfoCacheKey));
}
}  // namespace

TEST_F(GrabWidgetTest, FrozenPanelTextsFollowTheStateTheScoreAndTheCachedDate) {
  auto panel = QZFrozenAccountView::initWithFrame(screen_->bounds());
  EXPECT_EQ(panel->backgroundColor(), qzx_colorWithRGB(0xF4F4F4));
  // Nothing cached: frozen until a date with the score 0 and the short text.
  EXPECT_EQ(panel->textLabel()->text(), "冻结中");
  EXPECT_EQ(panel->discriptionLabel()->text(), "当前累计已扣0分，账户被冻结，无法抢单！\n");

  struct Case {
    long state;
    int32_t score;
    std::optional<std::string> date;
    std::string title, text;
  };
  const std::string before = "当前累计已扣12分，账户被冻结，无法抢单！\n2026年12月20日前无违规，将解除冻结";
  // The order of the rows matters, since one panel goes through them all: states 0, 1 and 5 expect
  // the text that the first row left behind.
  for (const Case& c : {
           Case{2, 12, "2026年12月20日", "冻结中", before},
           Case{0, 40, "x", "冻结中", before},  // other states leave the texts
           Case{1, 40, "x", "冻结中", before},
           Case{5, 40, "x", "冻结中", before},
           Case{2, 12, "", "冻结中", "当前累计已扣12分，账户被冻结，无法抢单！\n"},
           Case{2, 7, std::nullopt, "冻结中", "当前累计已扣7分，账户被冻结，无法抢单！\n"},
           Case{3, 99, "2026年12月20日", "永久冻结中", "你的账户因服务管控永久冻结中。若有疑义，请联系客服进行申诉"},
       }) {
    // The cached score is 40 while the call passes 12 or 7. The text must show the number passed,
    // so only the date comes from the cache here.
    if (c.state == 2) cacheInfo(40, c.date);  // the date is read at the moment of the call
    panel->refreshFrozenAccountViewState(c.state, c.score);
    EXPECT_EQ(panel->textLabel()->text(), c.title) << c.state;
    EXPECT_EQ(panel->discriptionLabel()->text(), c.text) << c.state;
  }
}

TEST_F(GrabWidgetTest, FrozenPanelMadeWithCachedInformationShowsItsScoreAndDate) {
  // Cached before the panel is made: initWithFrame alone fills in the texts, with no refresh call.
  cacheInfo(15, "12月31日");
  auto panel = QZFrozenAccountView::initWithFrame(screen_->bounds());
  EXPECT_EQ(panel->discriptionLabel()->text(), "当前累计已扣15分，账户被冻结，无法抢单！\n12月31日前无违规，将解除冻结");
  auto owner = std::make_shared<FrozenOwner>();
  panel->setDelegate(owner);
  screen_->addSubview(panel);
  ASSERT_TRUE(uit::tap(panel->punishButton()));
  EXPECT_EQ(owner->presses, 1);
  panel->setDelegate({});
  ASSERT_TRUE(uit::tap(panel->punishButton()));  // nobody to tell
  EXPECT_EQ(owner->presses, 1);
  testsupport::saveScreen(*window_, "grab_frozen_account");
}

TEST_F(GrabWidgetTest, FrozenPanelLayoutFollowsTheScreenHeight) {
  for (double height : {568.0, 667.0}) {
    Screen screen;
    screen.bounds = Rect(0, 0, 320, height);
    // The main screen is changed before the panel is made, so that its layout is worked out for
    // this height.
    Screen::setMain(screen);
    auto panel = QZFrozenAccountView::initWithFrame(screen.bounds);
    // The title's top scales with the height: 100 on a screen of 568, about 117.4 on one of 667.
    // The picture and the text below hang from it with gaps of 15.
    EXPECT_DOUBLE_EQ(panel->textLabel()->frame().y(), height / 568 * 100);
    EXPECT_EQ(panel->textLabel()->frame().size, Size({320, 30}));
    // The picture is centred: (320 - 133) / 2 = 93.5.
    EXPECT_EQ(panel->iconImageView()->frame(), Rect(93.5, panel->textLabel()->frame().maxY() + 15, 133, 103));
    EXPECT_EQ(panel->discriptionLabel()->frame(), Rect(15, panel->iconImageView()->frame().maxY() + 15, 290, 120));
    // The button is placed from the bottom edge instead: its top is at 448 for a height of 568 and
    // at 547 for 667.
    EXPECT_EQ(panel->punishButton()->frame(), Rect(15, height - 120, 290, 40));
    EXPECT_EQ(panel->punishButton()->currentTitle(), "我的处罚明细");
    EXPECT_DOUBLE_EQ(panel->punishButton()->layer().cornerRadius(), 5);
    EXPECT_EQ(panel->punishButton()->backgroundColor(), qzx_colorWithRGB(0x0080FF));
    EXPECT_EQ(panel->textLabel()->textColor(), qzx_colorWithRGB(0x0080FF));
  }
}

TEST_F(GrabWidgetTest, WorkReminderShowsItsPictureAboveTheMiddleAndFadesAway) {
  auto overlay = QZOnDutyView::initWithFrame(screen_->bounds());
  EXPECT_EQ(overlay->backgroundColor(), qzx_colorWithRGB(0xF4F4F4));
  auto picture = overlay->descriptImageView();
  ASSERT_TRUE(picture->image());
  EXPECT_EQ(picture->superview().get(), overlay.get());
  EXPECT_EQ(picture->frame().size, picture->image()->size());
  // For this screen the centre is (187.5, 283.5), 50 points above the middle.
  EXPECT_EQ(picture->center(), Point({375 / 2.0, 667 / 2.0 - 50}));
  overlay->showInView(screen_);
  EXPECT_EQ(overlay->superview(), screen_);
  testsupport::saveScreen(*window_, "grab_work_reminder");
  overlay->dismiss();
  advance(0.5);
  EXPECT_EQ(overlay->superview(), nullptr);
  overlay->dismiss();  // in no view: nothing happens
  advance(0.5);
  EXPECT_EQ(overlay->superview(), nullptr);
}

namespace {
// Keeps the pages asked for, in order and with absent ones too, so that a tap that opened its page
// twice would be seen.
class Navigator : public QZUrlNavigator {
 public:
  void navigateToPage(const std::optional<std::string>& page, const os::Value& param) override {
    pages.push_back(page);
    EXPECT_TRUE(param.is_null());
  }
  void showSuccessToastWithMessage(const std::string&) override {}
  void showFailedToastWithMessage(const std::string&) override {}
  void refreshPage() override {}
  std::vector<std::optional<std::string>> pages;
};
}  // namespace

TEST_F(GrabWidgetTest, IncentiveCellShowsTheTipAndOpensItsPageFromTheTextAndTheBackground) {
  auto cell = QZNibLoadCell::make<QZIncentivePolicyViewCell>();
  // The cell covers 100 to 144 down the screen, so the points tapped below, at 140 and 105, lie
  // just inside its bottom and top edges.
  cell->setFrame(Rect(0, 100, 375, 44));
  screen_->addSubview(cell);
  screen_->layoutIfNeeded();
  cell->setTipsMessage("今日完成10单，额外奖励20元");
  EXPECT_EQ(cell->incentiveMsgLabel.lock()->text(), "今日完成10单，额外奖励20元");
  EXPECT_EQ(cell->incentiveMsgLabel.lock()->textColor(), QZStyle::textColorService());
  EXPECT_EQ(cell->bottomSplitLine.lock()->backgroundColor(), QZStyle::backgroundColor2());
  EXPECT_TRUE(cell->showDetailButton.lock()->backgroundImageForState(ControlState::normal));
  testsupport::saveScreen(*window_, "grab_incentive_cell");

  cell->setTipsUrl("https://m.courier.example/reward");
  // The address is already set, so the missing navigator is all that stops this call. It is not
  // made up for later: the list at the end holds three pages, not four.
  cell->showIncentiveDetail();  // no navigator: nothing
  auto navigator = std::make_shared<Navigator>();
  cell->setNavigator(navigator);
  ASSERT_TRUE(uit::tap(cell->incentiveMsgLabel.lock()));
  ASSERT_TRUE(uit::tap(window_, {360, 140}) != nullptr);  // the background beside the arrow's row
  ASSERT_TRUE(uit::tap(window_, {40, 105}) != nullptr);   // the background above the text
  std::optional<std::string> url = "https://m.courier.example/reward";
  EXPECT_EQ(navigator->pages, (std::vector<std::optional<std::string>>{url, url, url}));
}
