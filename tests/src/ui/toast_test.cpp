// Toasts, their per-window stack, the style sheet and the modal presenter.
#include "os/foundation/Text.h"
#include "os/ui/ActivityIndicatorView.h"
#include "os/ui/NavigationController.h"
#include "tests/src/ui/WidgetFixture.h"
#include "ui/QZStyle.h"
#include "ui/QZToastData.h"
#include "ui/QZToastView.h"
#include "ui/QZXColorCategory.h"
#include "ui/QZXStringSizeCategory.h"

using namespace os::ui;
using widgettest::WidgetTest;

namespace {
class ToastTest : public WidgetTest {};

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}
}  // namespace

TEST_F(ToastTest, SixteenCharactersAreOneLineSeventeenAreTwoMeasuredInSixteenWidths) {
  Font font = Font::systemFont(15);
  auto one = QZToastView::initWithText(repeat("单", 16), QZToastIconType::none);
  EXPECT_EQ(one->label()->numberOfLines(), 1);
  Size s16 = qz_sizeWithFont(repeat("单", 16), font, {320, 1e9}, LineBreakMode::byWordWrapping);
  EXPECT_DOUBLE_EQ(one->frame().height(), s16.height + 15);
  EXPECT_DOUBLE_EQ(one->frame().width(), std::min(s16.width + 30, 320.0));

  auto two = QZToastView::initWithText(repeat("单", 17), QZToastIconType::success);
  EXPECT_EQ(two->label()->numberOfLines(), 2);
  double cw = qz_sizeWithFont("测", font).width;
  Size s17 = qz_sizeWithFont(repeat("单", 17), font, {16 * cw, 1e9}, LineBreakMode::byWordWrapping);
  EXPECT_DOUBLE_EQ(two->frame().height(), s17.height + 15);
  EXPECT_GT(s17.height, s16.height);  // really two lines
  EXPECT_DOUBLE_EQ(two->second(), 2);
  // Icon at (10, (h - 20) / 2), label from 37.
  EXPECT_EQ(two->iconView()->frame(), Rect(10, (two->frame().height() - 20) / 2, 20, 20));
  EXPECT_DOUBLE_EQ(two->label()->frame().x(), 37);
  EXPECT_EQ(two->label()->textColor(), Color::white());
}

TEST_F(ToastTest, WideTextIsCappedAt320AndLeftAlignedShortTextIsCentred) {
  // Tabs make a short text wider than the limit.
  std::string text = "\t\t\t\t\t\t\t\t\t\t\t\t抢单成功";
  ASSERT_GT(qz_sizeWithFont(text, Font::systemFont(15), {320, 1e9}, LineBreakMode::byWordWrapping).width, 290);
  auto wide = QZToastView::initWithText(text, QZToastIconType::none);
  EXPECT_DOUBLE_EQ(wide->frame().width(), 320);
  EXPECT_DOUBLE_EQ(wide->label()->frame().width(), 320 - 30);
  EXPECT_EQ(wide->label()->textAlignment(), TextAlignment::left);
  auto narrow = QZToastView::initWithText("抢单成功", QZToastIconType::none);
  EXPECT_EQ(narrow->label()->textAlignment(), TextAlignment::center);
  EXPECT_DOUBLE_EQ(narrow->label()->frame().x(), 15);
}

// Two outcomes told together (a page telling two settled actions at once): the second waits behind the
// first and is shown once the first's time is over (over it as it fades out), for its own time; nothing
// of either is lost.
TEST_F(ToastTest, TwoToastsToldTogetherAreShownInTurnEachForItsOwnTime) {
  int done = 0;
  auto first = QZToastView::presentToastWithin(screen_, QZToastIconType::success, "绑定成功", 2, [&] { ++done; });
  auto second = QZToastView::presentToastWithin(screen_, QZToastIconType::failure, "手机号更换失败", 1.5, [&] { ++done; });
  EXPECT_EQ(first->center(), screen_->bounds().center());
  EXPECT_FALSE(first->isHidden());
  EXPECT_TRUE(second->isWaiting());
  EXPECT_EQ(second->superview(), nullptr);
  EXPECT_EQ(QZToastView::waitingToasts(*screen_), 1u);
  EXPECT_EQ(toastStack(*window_).size(), 1u);
  EXPECT_TRUE(os::ui::driver::findByText(window_, "绑定成功"));
  EXPECT_FALSE(os::ui::driver::findByText(window_, "手机号更换失败"));
  testsupport::saveScreen(*window_, "toast_queue_first");
  advance(2 - 0.01);  // the first's whole time
  EXPECT_EQ(first->alpha(), 1);
  EXPECT_TRUE(second->isWaiting());
  advance(0.02);  // its time is over: the second comes as it fades out
  EXPECT_FALSE(second->isWaiting());
  EXPECT_EQ(second->superview(), screen_);
  EXPECT_FALSE(second->isHidden());
  EXPECT_EQ(second->alpha(), 1);
  EXPECT_EQ(second->center(), screen_->bounds().center());
  EXPECT_EQ(QZToastView::waitingToasts(*screen_), 0u);
  advance(QZToastView::kFadeDuration);
  EXPECT_EQ(first->superview(), nullptr);
  EXPECT_EQ(done, 1);
  EXPECT_TRUE(os::ui::driver::findByText(window_, "手机号更换失败"));
  testsupport::saveScreen(*window_, "toast_queue_second");
  advance(1.5 - QZToastView::kFadeDuration - 0.02);  // its own time, from its showing
  EXPECT_EQ(second->alpha(), 1);
  advance(0.01 + QZToastView::kFadeDuration + 0.01);
  EXPECT_EQ(second->superview(), nullptr);
  EXPECT_EQ(done, 2);
  EXPECT_TRUE(toastStack(*window_).empty());
}

// Told once, seen once: the same words up with nothing waiting start their time again; the same as the
// last one waiting are not queued twice. Told again after other words, they come again after them.
TEST_F(ToastTest, TheSameWordsAreNotQueuedTwice) {
  int done = 0;
  auto held = QZToastView::presentToastWithin(screen_, QZToastIconType::none, "抢单结果确认中", 1.5, [&] { ++done; });
  advance(1);
  EXPECT_EQ(QZToastView::presentToastWithin(screen_, QZToastIconType::none, "抢单结果确认中", 1.5, [&] { ++done; }), held);
  EXPECT_EQ(QZToastView::waitingToasts(*screen_), 0u);
  advance(1);  // past its first time: it started again
  EXPECT_EQ(held->alpha(), 1);
  auto made = QZToastView::presentToastWithin(screen_, QZToastIconType::success, "抢单成功", 2);
  EXPECT_EQ(QZToastView::presentToastWithin(screen_, QZToastIconType::success, "抢单成功", 2), made);
  EXPECT_NE(QZToastView::presentToastWithin(screen_, QZToastIconType::failure, "抢单成功", 2), made);  // another icon
  auto again = QZToastView::presentToastWithin(screen_, QZToastIconType::none, "抢单结果确认中", 1.5);
  EXPECT_NE(again, held);
  EXPECT_EQ(QZToastView::waitingToasts(*screen_), 3u);
  advance(0.5 + QZToastView::kFadeDuration + 0.01);
  EXPECT_EQ(held->superview(), nullptr);
  EXPECT_EQ(done, 2);  // both completions, once each
  EXPECT_EQ(made->superview(), screen_);
  advance(3 * (2 + QZToastView::kFadeDuration));
  EXPECT_EQ(again->superview(), nullptr);
  EXPECT_TRUE(toastStack(*window_).empty());
}

// Two outcomes told in the same words (two grabs made) are two toasts: one told as an outcome of its own
// is queued after equal words, up or waiting, and each is shown in turn for its whole time.
TEST_F(ToastTest, EqualWordsOfAnOutcomeOfItsOwnAreQueuedAndShownInTurn) {
  auto up = QZToastView::presentOwnToastWithin(screen_, QZToastIconType::success, "抢单成功", 2);
  auto second = QZToastView::presentOwnToastWithin(screen_, QZToastIconType::success, "抢单成功", 2);
  auto third = QZToastView::presentOwnToastWithin(screen_, QZToastIconType::success, "抢单成功", 2);
  ASSERT_NE(second, up);
  ASSERT_NE(third, second);
  EXPECT_EQ(QZToastView::waitingToasts(*screen_), 2u);
  EXPECT_EQ(up->superview(), screen_);
  for (const auto& next : {second, third}) {
    advance(2 + 0.01);  // the one up starts to fade: the next comes
    EXPECT_EQ(next->superview(), screen_);
    advance(QZToastView::kFadeDuration);
  }
  advance(2 + QZToastView::kFadeDuration);
  EXPECT_EQ(third->superview(), nullptr);
  EXPECT_TRUE(toastStack(*window_).empty());
}

// A toast told while its view is in no window (a page covered by another) waits for the window, however
// long; it is shown once the view is back, for its whole time.
TEST_F(ToastTest, AWaitingToastStartsOnlyOnceItsViewIsInAWindow) {
  auto page = std::make_shared<View>(Rect(0, 0, 375, 667));
  auto told = QZToastView::presentToastWithin(page, QZToastIconType::none, "提现成功", 1.5);
  EXPECT_TRUE(told->isWaiting());
  advance(5);
  EXPECT_TRUE(told->isWaiting());
  EXPECT_EQ(told->superview(), nullptr);
  screen_->addSubview(page);
  advance(0.01);
  EXPECT_FALSE(told->isWaiting());
  EXPECT_EQ(told->superview(), page);
  advance(1.5 - 0.02);
  EXPECT_EQ(told->alpha(), 1);
  advance(0.01 + QZToastView::kFadeDuration + 0.01);
  EXPECT_EQ(told->superview(), nullptr);
}

// A view that goes away with toasts waiting hands them to the window it was last in, in order; without a
// window to go to they are dropped (their completion runs, they are never shown).
TEST_F(ToastTest, WaitingToastsOfAViewThatGoesAwayGoToItsWindow) {
  auto page = std::make_shared<View>(Rect(0, 0, 375, 667));
  screen_->addSubview(page);
  auto up = QZToastView::presentToastWithin(page, QZToastIconType::none, "第一条", 1.5);
  auto second = QZToastView::presentToastWithin(page, QZToastIconType::none, "第二条", 1.5);
  auto third = QZToastView::presentToastWithin(page, QZToastIconType::none, "第三条", 1.5);
  EXPECT_EQ(QZToastView::waitingToasts(*page), 2u);
  page->removeFromSuperview();  // the page popped, then gone
  std::weak_ptr<View> gone = page;
  page.reset();
  EXPECT_TRUE(gone.expired());
  advance(0.01);
  EXPECT_EQ(second->superview(), window_);
  EXPECT_TRUE(third->isWaiting());
  EXPECT_EQ(QZToastView::waitingToasts(*window_), 1u);
  advance(1.5 + QZToastView::kFadeDuration + 0.01);
  EXPECT_EQ(second->superview(), nullptr);
  EXPECT_EQ(third->superview(), window_);

  int done = 0;
  auto never = std::make_shared<View>(Rect(0, 0, 375, 667));
  std::weak_ptr<QZToastView> dropped = QZToastView::presentToastWithin(never, QZToastIconType::none, "无处可去", 1.5, [&] { ++done; });
  never.reset();
  advance(0.01);
  EXPECT_EQ(done, 1);
  EXPECT_TRUE(dropped.expired());
}

// Words owed to one person are shown only while they are still his. A page covered holds his outcome's
// toast waiting behind another; he signs out, the page goes, and its toasts go to the window, now showing
// the sign-in page: his is never shown there (its `unseen` runs once, to give the words back, then its
// completion), the plain words behind it come in its place. Still his when its turn comes: shown as told.
TEST_F(ToastTest, WordsOwedToOneWhoLeftAreNeverShownOnTheWindowTheyGoTo) {
  struct Case {
    const char* name;
    bool stillHis;
  };
  for (const Case& c : {Case{"signed_out", false}, Case{"still_his", true}}) {
    SCOPED_TRACE(c.name);
    std::string whose = "10007";
    int unseen = 0, seen = 0;
    auto page = std::make_shared<View>(Rect(0, 0, 375, 667));
    screen_->addSubview(page);
    auto before = QZToastView::presentToastWithin(page, QZToastIconType::none, "网络未连接", 1.5);
    auto owed = QZToastView::presentOwnToastWithin(
        page, QZToastIconType::success, "抢单成功", 2,
        QZToastOwed{[&whose] { return whose == "10007"; }, [&] { ++unseen; }, [&] { ++seen; }});
    auto after = QZToastView::presentToastWithin(page, QZToastIconType::none, "第三条", 1.5);
    ASSERT_TRUE(owed->isWaiting());
    page->removeFromSuperview();  // covered by the next page
    advance(5);
    EXPECT_TRUE(owed->isWaiting());
    if (!c.stillHis) whose.clear();  // signed out: the page goes with the pages he saw
    page.reset();
    advance(0.01);
    if (c.stillHis) {
      EXPECT_EQ(owed->superview(), window_);
      EXPECT_TRUE(after->isWaiting());
      EXPECT_EQ(unseen, 0);
      testsupport::saveScreen(*window_, "toast_owed_still_his");
      advance(2 + QZToastView::kFadeDuration + 0.01);
    } else {
      EXPECT_EQ(owed->superview(), nullptr);
      EXPECT_FALSE(owed->isWaiting());
      EXPECT_EQ(unseen, 1);
      EXPECT_EQ(after->superview(), window_);  // what waited behind it comes at once
      testsupport::saveScreen(*window_, "toast_owed_signed_out");
      whose = "10007";  // he is back: nothing of the toast comes again
    }
    EXPECT_EQ(after->superview(), window_);
    advance(1.5 + QZToastView::kFadeDuration + 0.01);
    EXPECT_EQ(owed->superview(), nullptr);
    EXPECT_EQ(unseen, c.stillHis ? 0 : 1);
    EXPECT_EQ(seen, c.stillHis ? 1 : 0);
    EXPECT_TRUE(toastStack(*window_).empty());
  }
}

// Owed words are seen once they have been up a second in a window; a toast whose page leaves the window
// sooner (another page pushed over it as it came up), or that is taken down at once, gives them back.
TEST_F(ToastTest, OwedWordsAreSeenOnlyWhenUpASecondInAWindow) {
  struct Case {
    const char* name;
    double goneAfter;  // seconds after it came up; < 0: stays
    bool takenDown;    // dismissed rather than its page covered
    bool seen;
  };
  for (const Case& c : {Case{"stays", -1, false, true}, Case{"covered_at_once", 0.2, false, false},
                        Case{"covered_after_a_second", 1.2, false, true}, Case{"taken_down_at_once", 0.3, true, false}}) {
    SCOPED_TRACE(c.name);
    int unseen = 0, seen = 0;
    auto page = std::make_shared<View>(Rect(0, 0, 375, 667));
    screen_->addSubview(page);
    auto owed = QZToastView::presentOwnToastWithin(page, QZToastIconType::success, "抢单成功", 2,
                                                   QZToastOwed{{}, [&] { ++unseen; }, [&] { ++seen; }});
    ASSERT_FALSE(owed->isWaiting());
    if (c.goneAfter >= 0) {
      advance(c.goneAfter);
      if (c.takenDown) {
        owed->dismissToast();
      } else {
        page->removeFromSuperview();
      }
    }
    advance(3);
    EXPECT_EQ(seen, c.seen ? 1 : 0);
    EXPECT_EQ(unseen, c.seen ? 0 : 1);
    page->removeFromSuperview();
    advance(1);
  }
}

// A page sliding over the toast's page as its second ends keeps that page's view in the window until the
// slide is over, yet nobody reads the words under it: given back. Pushed after its second, they were seen.
TEST_F(ToastTest, OwedWordsOnAPageAnotherSlidesOverBeforeTheirSecondAreGivenBack) {
  for (double pushedAfter : {0.8, 1.2}) {
    SCOPED_TRACE("pushed after " + std::to_string(pushedAfter));
    auto below = std::make_shared<os::ui::ViewController>();
    auto nav = std::make_shared<os::ui::NavigationController>(below);
    auto window = os::ui::driver::show(nav);
    advance(1);
    ASSERT_EQ(below->appearanceState(), os::ui::ViewController::AppearanceState::appeared);
    int unseen = 0, seen = 0;
    QZToastView::presentOwnToastWithin(below->view(), QZToastIconType::success, "订单取消成功", 2,
                                       QZToastOwed{{}, [&] { ++unseen; }, [&] { ++seen; }});
    advance(pushedAfter);
    nav->pushViewController(std::make_shared<os::ui::ViewController>(), true);
    ASSERT_GT(os::ui::ViewController::kTransitionDuration, 1.0 - 0.8);  // still sliding at the second
    advance(3);
    EXPECT_EQ(seen, pushedAfter < 1.0 ? 0 : 1);
    EXPECT_EQ(unseen, pushedAfter < 1.0 ? 1 : 0);
    window.reset();
    advance(1);
  }
}

// A toast without a time (a spinner) would hide words up: it waits behind them. Words told over a spinner
// are shown at once and hide it while they are up. A waiting spinner dismissed is never shown.
TEST_F(ToastTest, ASpinnerWaitsBehindWordsAndWordsHideASpinnerUntilTheyGo) {
  auto words = QZToastView::presentToastWithin(screen_, QZToastIconType::success, "保存成功", 2);
  auto spinner = QZToastView::presentToastWithin(screen_, "加载中");
  EXPECT_TRUE(spinner->isWaiting());
  advance(2 + QZToastView::kFadeDuration + 0.01);
  EXPECT_EQ(spinner->superview(), screen_);
  EXPECT_FALSE(spinner->isHidden());
  auto failure = QZToastView::presentToastWithin(screen_, QZToastIconType::failure, "网络异常", 2);
  EXPECT_EQ(failure->superview(), screen_);
  EXPECT_TRUE(spinner->isHidden());
  EXPECT_EQ(spinner->suppressCount(), 1);
  EXPECT_EQ(toastStack(*window_).size(), 2u);
  testsupport::saveScreen(*window_, "toast_failure");
  advance(2 + QZToastView::kFadeDuration);
  EXPECT_EQ(failure->superview(), nullptr);
  EXPECT_FALSE(spinner->isHidden());  // back once the words have gone
  EXPECT_EQ(spinner->suppressCount(), 0);

  // Another spinner over it hides it too, until it goes.
  auto newer = QZToastView::presentToastWithin(screen_, "刷新中");
  EXPECT_TRUE(spinner->isHidden());
  newer->dismissToast();
  advance(QZToastView::kFadeDuration);
  EXPECT_FALSE(spinner->isHidden());
  spinner->dismissToast();
  advance(QZToastView::kFadeDuration);

  QZToastView::presentToastWithin(screen_, QZToastIconType::success, "已保存", 2);
  int done = 0;
  auto later = QZToastView::presentModalToastWithin(screen_, QZToastIconType::none, "处理中", 1, [&] { ++done; });
  auto waiting = QZToastView::presentToastWithin(screen_, "加载中");
  waiting->dismissToast();
  EXPECT_FALSE(waiting->isWaiting());
  EXPECT_EQ(QZToastView::waitingToasts(*screen_), 1u);
  advance(2 + QZToastView::kFadeDuration + 0.01);
  EXPECT_EQ(waiting->superview(), nullptr);
  ASSERT_TRUE(later->backgoundView());  // its turn: its background came with it
  EXPECT_EQ(later->backgoundView()->superview(), screen_);
  advance(1 + QZToastView::kFadeDuration);
  EXPECT_EQ(done, 1);
}

TEST_F(ToastTest, AToastInAnUnrelatedViewNeitherWaitsNorHides) {
  auto left = std::make_shared<View>(Rect(0, 0, 180, 300));
  auto right = std::make_shared<View>(Rect(190, 0, 180, 300));
  screen_->addSubview(left);
  screen_->addSubview(right);
  auto a = QZToastView::presentToastWithin(left, QZToastIconType::none, "左边", 2);
  auto b = QZToastView::presentToastWithin(right, QZToastIconType::none, "右边", 3);
  EXPECT_FALSE(a->isHidden());
  EXPECT_FALSE(b->isHidden());
  EXPECT_FALSE(b->isWaiting());
  EXPECT_FALSE(a->relatedToToast(*b));
  // A toast on the enclosing view is related to both: it waits until both have gone.
  auto c = QZToastView::presentToastWithin(screen_, QZToastIconType::none, "整屏", 2);
  EXPECT_TRUE(c->isWaiting());
  advance(2 + QZToastView::kFadeDuration + 0.01);
  EXPECT_EQ(a->superview(), nullptr);
  EXPECT_TRUE(c->isWaiting());
  advance(1);
  EXPECT_EQ(b->superview(), nullptr);
  EXPECT_EQ(c->superview(), screen_);
  // A toast told on the left meanwhile waits behind the enclosing one, told before it.
  auto d = QZToastView::presentToastWithin(left, QZToastIconType::none, "又是左边", 2);
  EXPECT_TRUE(d->isWaiting());
  advance(2 + QZToastView::kFadeDuration + 0.01);
  EXPECT_EQ(d->superview(), left);
}

TEST_F(ToastTest, ModalAndSpinnerToasts) {
  int done = 0;
  auto modal = QZToastView::presentModalToastWithin(screen_, QZToastIconType::none, "处理中", 1, [&] { ++done; });
  ASSERT_TRUE(modal->backgoundView());
  auto catcher = modal->backgoundView();
  EXPECT_EQ(catcher->frame(), screen_->bounds());
  EXPECT_EQ(os::ui::driver::tap(window_, Point{10, 10}), catcher);
  advance(1 + QZToastView::kFadeDuration);
  EXPECT_EQ(catcher->superview(), nullptr);
  EXPECT_EQ(done, 1);

  auto spinner = QZToastView::presentToastWithin(screen_, "加载中");
  EXPECT_EQ(spinner->iconType(), QZToastIconType::activity);
  EXPECT_TRUE(std::dynamic_pointer_cast<ActivityIndicatorView>(spinner->iconView())->isAnimating());
  testsupport::saveScreen(*window_, "toast_spinner");
  advance(60);
  EXPECT_EQ(spinner->superview(), screen_);  // no timer: stays until dismissed
  spinner->dismissToast();
  spinner->dismissToast();  // a second request changes nothing
  advance(QZToastView::kFadeDuration);
  EXPECT_EQ(spinner->superview(), nullptr);

  auto keyed = QZToastView::presentToastWithText("请稍候");
  ASSERT_TRUE(keyed);
  EXPECT_EQ(keyed->backgoundView()->frame(), Rect(0, 64, 375, 667 - 84));
  auto plain = QZToastView::presentModelToastWithin(screen_, "无图标");
  EXPECT_EQ(plain->iconType(), QZToastIconType::none);
  EXPECT_EQ(plain->backgoundView()->superview(), screen_);
}

TEST_F(ToastTest, AToastStillUpWhenItsScreenGoesGoesWithIt) {
  // The background keeps the toast as a subview; the toast must not keep its background in turn.
  auto page = std::make_shared<os::ui::View>(Rect(0, 0, 375, 667));
  std::weak_ptr<QZToastView> modal = QZToastView::presentModelToastWithin(page, "无图标");
  std::weak_ptr<QZToastView> timed =
      QZToastView::presentModalToastWithin(page, QZToastIconType::none, "处理中", 2, nullptr);
  std::weak_ptr<os::ui::View> background = modal.lock()->backgoundView();
  ASSERT_FALSE(background.expired());
  EXPECT_TRUE(timed.lock()->isWaiting());  // its page is in no window: it waits
  advance(2 + QZToastView::kFadeDuration);
  page.reset();
  EXPECT_TRUE(background.expired());
  EXPECT_TRUE(modal.expired());
  advance(0.01);  // the page went in no window: the toast that waited goes with it
  EXPECT_TRUE(timed.expired());
}

TEST_F(ToastTest, ToastDataAndStyleSheet) {
  auto d = QZToastData::initWithContent("已取消", 3);
  EXPECT_EQ(d.toastContent(), "已取消");
  EXPECT_EQ(d.toastInterval(), 3);
  EXPECT_FALSE(d.y().has_value());
  EXPECT_EQ(QZToastData::initWithContent("x", 1, 120.0).y(), 120.0);
  EXPECT_EQ(QZStyle::font14().pointSize(), 15);
  EXPECT_EQ(QZStyle::font12().pointSize(), 15);
  EXPECT_EQ(QZStyle::font18().pointSize(), 18);
  EXPECT_EQ(qzx_rgbValue(QZStyle::textColorGoodsType()), 0x8D9599u);
  EXPECT_EQ(qzx_rgbValue(QZStyle::backgroundColor3()), 0xFF7A05u);
  EXPECT_EQ(qzx_rgbValue(QZStyle::backgroundColor7()), 0xF2F2F2u);
  EXPECT_EQ(QZStyle::systemLightFontOfSize(13).pointSize(), 13);
}

TEST_F(ToastTest, PresenterShowsOverAFaintMaskAndDefaultsToHalfASecond) {
  auto card = std::make_shared<View>(Rect(0, 0, 200, 100));
  card->setBackgroundColor(Color::white());
  QZShowWindow::showViewInWindow(card, 0, true, true);
  EXPECT_TRUE(QZShowWindow::viewIsInWindow());
  auto mask = QZShowWindow::currentMask();
  ASSERT_TRUE(mask);
  EXPECT_EQ(mask->superview(), window_);
  EXPECT_EQ(card->superview(), window_);
  EXPECT_DOUBLE_EQ(mask->alpha(), 0.02);
  EXPECT_EQ(card->center(), Point({375.0 / 2, 667.0 / 2}));
  EXPECT_TRUE(mask->isAnimating());
  advance(0.49);
  EXPECT_TRUE(mask->isAnimating());
  advance(0.02);
  EXPECT_FALSE(mask->isAnimating());

  // A second view replaces the first at once.
  auto other = std::make_shared<View>(Rect(0, 0, 100, 100));
  QZShowWindow::showViewInWindow(other, 0.5f, false, 2u, 0.3, nullptr);
  EXPECT_EQ(card->superview(), nullptr);
  EXPECT_EQ(mask->superview(), nullptr);
  EXPECT_EQ(QZShowWindow::currentMask(), nullptr);
  // It grows from the window's origin (no mask) to its own frame; the end state is there at once.
  EXPECT_EQ(other->frame().size, Size({100, 100}));
  EXPECT_TRUE(other->isAnimating());
  advance(0.3);
  EXPECT_FALSE(other->isAnimating());
  QZShowWindow::dismissViewInWindowWithAnimationType(2u, 0.3);
  EXPECT_FALSE(QZShowWindow::viewIsInWindow());
  advance(0.3);
  EXPECT_EQ(other->superview(), nullptr);
  EXPECT_EQ(QZShowWindow::currentView(), nullptr);
}

TEST_F(ToastTest, DismissingWithNothingShownDoesNothing) {
  auto bystander = std::make_shared<View>(Rect(0, 0, 10, 10));
  window_->addSubview(bystander);
  QZShowWindow::dismissViewInWindowWithAnimation(true);
  advance(1);
  EXPECT_EQ(bystander->superview(), window_);
  QZShowWindow::showViewInWindow(nullptr, 0.7f, true, true);  // logs, changes nothing
  EXPECT_FALSE(QZShowWindow::viewIsInWindow());
}
