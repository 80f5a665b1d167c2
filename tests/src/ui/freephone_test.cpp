// The free-call prompt: leaving on an incoming call and on becoming active, the cancel button, the
// ringing frames.
#include "os/telephony/CallCenter.h"
#include "tests/src/ui/WidgetFixture.h"
#include "ui/QZFreePhoneView.h"
#include "ui/QZXColorCategory.h"

using namespace os::ui;
namespace uit = os::ui::driver;
using widgettest::WidgetTest;

namespace {
class FreePhoneTest : public WidgetTest {
 protected:
  // Builds a full-screen prompt that is in no view yet; a test that needs it on screen calls
  // showInView itself.
  std::shared_ptr<QZFreePhoneView> prompt(const std::string& name = "王小明") {
    return QZFreePhoneView::initWithFrame(Screen::main().bounds, name);
  }
  // Lets the telephony queue hand its events over and the main queue run what they posted.
  static void deliverCalls() {
    // The wait has to come first. Draining before the telephony queue has posted its work could
    // find the main queue empty and leave the event for some later step.
    os::telephony::sim::waitForDelivery();
    os::RunLoop::main().drain();
  }
};

class Owner : public QZFreePhoneDelegate {
 public:
  // The prompt passes null for both arguments, so a delegate must not use them without a check.
  void freeCallViewDidCancelCall(QZFreePhoneView* view, const os::telephony::Call* call) override {
    ++cancels;
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(call, nullptr);
  }
  int cancels = 0;
};
}  // namespace

TEST_F(FreePhoneTest, AvatarShowsTheLastTwoCharactersOfLongerNames) {
  struct Case {
    std::string name, initials;
  };
  // Characters count here, not bytes: "王小明" is nine bytes in UTF-8, and its last two characters
  // are the last six of them. Names of one or two characters are shown whole.
  for (const Case& c : {Case{"王", "王"}, Case{"李明", "李明"}, Case{"王小明", "小明"}, Case{"欧阳娜娜", "娜娜"}}) {
    auto p = prompt(c.name);
    EXPECT_EQ(p->imageNameLab()->text(), c.initials);
    EXPECT_EQ(p->nameLab()->text(), c.name);
  }
}

TEST_F(FreePhoneTest, LayoutAsDescribed) {
  auto p = prompt();
  EXPECT_EQ(p->backgroundColor(), qzx_colorWithRGB(0x3A87CD));
  EXPECT_EQ(p->headImgView()->frame(), Rect(35, 70, 70, 70));
  EXPECT_TRUE(p->headImgView()->layer().mask());
  // The picture runs from y = 70 to 140, so both centres lie at 105. The label starts at x = 130,
  // which is 25 points after the picture's right edge at 35 + 70 = 105.
  EXPECT_DOUBLE_EQ(p->nameLab()->center().y, p->headImgView()->center().y);
  EXPECT_DOUBLE_EQ(p->nameLab()->frame().x(), 130);
  EXPECT_EQ(p->phoneImgView()->frame().size, Size({125, 104}));
  EXPECT_DOUBLE_EQ(p->phoneImgView()->center().y, 667 / 2.0 - 50);
  EXPECT_EQ(p->phoneButton()->frame(), Rect(15, 667 - 150, 375 - 30, 50));
  EXPECT_DOUBLE_EQ(p->phoneButton()->layer().cornerRadius(), 20);
  EXPECT_EQ(p->phoneButton()->currentTitle(), "取消");
  EXPECT_EQ(p->introduceLab()->text(), "正在向你发起免费电话\n请注意接听来自Pobbin的电话");
  EXPECT_DOUBLE_EQ(p->introduceLab()->frame().width(), 375 - 2 * 70);
  // The button starts at 667 - 150 = 517 and is 50 high, so this label starts at 517 + 50 + 10 =
  // 577.
  EXPECT_DOUBLE_EQ(p->payIntroduceLab()->frame().y(), p->phoneButton()->frame().maxY() + 10);
  // Last among the subviews means drawn on top of the others.
  EXPECT_EQ(p->subviews().back(), p->phoneImgView());
  p->showInView(screen_);
  // Lets the showing animation finish, so that the picture compared is the settled one.
  advance(0.3);
  testsupport::saveScreen(*window_, "free_phone");
  auto d = testsupport::compareWithReference(*window_, "ui/free_phone.png");
  EXPECT_LT(d.share, 0.002) << d.report;
}

TEST_F(FreePhoneTest, IncomingCallWhileShowingRemovesIt) {
  auto p = prompt();
  // Before showInView has completed, calls are not watched.
  p->showInView(screen_);
  os::telephony::sim::incomingCall();
  deliverCalls();
  advance(0.3);
  EXPECT_EQ(p->superview(), screen_);
  // The call centre is there once showing has completed. The call that came in earlier is not made
  // up for, as the prompt is still in place.
  EXPECT_TRUE(p->callCenter());
  // Dialling, connected and disconnected events are ignored.
  auto out = os::telephony::sim::dialCall();
  os::telephony::sim::connectCall(out);
  os::telephony::sim::disconnectCall(out);
  deliverCalls();
  // Far longer than the 0.3 s a removal takes, so a removal wrongly started by one of these events
  // would have finished before the check.
  advance(1);
  EXPECT_EQ(p->superview(), screen_);
  os::telephony::sim::incomingCall();
  deliverCalls();
  EXPECT_EQ(p->superview(), screen_);  // 0.3 s later
  advance(0.3);
  EXPECT_EQ(p->superview(), nullptr);
}

TEST_F(FreePhoneTest, ReturningToTheAppRemovesIt) {
  auto& app = Application::sharedApplication();
  // Set before the prompt exists, so that this change cannot be the one that removes it. What
  // counts is the later step from background to active.
  app.setState(ApplicationState::active);
  auto p = prompt();
  p->showInView(screen_);
  advance(0.3);
  app.setState(ApplicationState::background);
  app.setState(ApplicationState::active);
  advance(0.3);
  EXPECT_EQ(p->superview(), nullptr);
  // A prompt that has gone hears nothing more (a second return does nothing to it).
  app.setState(ApplicationState::background);
  app.setState(ApplicationState::active);
  advance(0.3);
  EXPECT_EQ(p->superview(), nullptr);
}

TEST_F(FreePhoneTest, CancelTellsTheOwnerAndLeavesThePromptUntilDismissed) {
  auto owner = std::make_shared<Owner>();
  auto p = prompt();
  p->showInView(screen_);
  advance(0.3);
  ASSERT_TRUE(uit::tap(p->phoneButton()));  // no delegate: nothing happens
  p->setDelegate(owner);
  ASSERT_TRUE(uit::tap(p->phoneButton()));
  EXPECT_EQ(owner->cancels, 1);
  // Cancelling only tells the owner; the prompt does not start to leave by itself, and a second
  // would be enough to see it go. Taking it down is up to the owner, through dismiss.
  advance(1);
  EXPECT_EQ(p->superview(), screen_);
  p->dismiss();
  advance(0.3);
  EXPECT_EQ(p->superview(), nullptr);
}

TEST_F(FreePhoneTest, PhoneRingsThroughTenFramesEveryOneAndAHalfSeconds) {
  auto p = prompt();
  // This prompt is never shown in a view: its ringing timer runs from creation. At rest the name
  // has no ".png", which tells the resting picture from frame 1 of the animation.
  EXPECT_EQ(p->phoneImageName(), "call_phone_1");
  ASSERT_TRUE(p->phoneImgView()->image());
  advance(1.45);
  EXPECT_EQ(p->phoneImageName(), "call_phone_1");
  advance(0.06);  // the first tick at 1.5 s
  EXPECT_EQ(p->phoneImageName(), "call_phone_1.png");
  // The clock stands at 1.51 s, just past a tick, so each further interval brings exactly one new
  // frame. One more interval after frame 10 returns to the resting picture and index 1.
  for (int frame = 2; frame <= 10; ++frame) {
    advance(QZFreePhoneView::kFrameInterval);
    EXPECT_EQ(p->phoneImageName(), "call_phone_" + std::to_string(frame) + ".png");
    EXPECT_TRUE(p->phoneImgView()->image()) << frame;
  }
  advance(QZFreePhoneView::kFrameInterval);
  EXPECT_EQ(p->phoneImageName(), "call_phone_1");
  EXPECT_EQ(p->imageIndex(), 1);
  // Cycles are counted from tick to tick, so the time the frames took, here put at 0.5 s, comes
  // off the 1.5 s: 1.51 + 0.5 + 1 = 3.01 s, just past the second tick at 3 s.
  advance(1.5 - 0.5);
  EXPECT_EQ(p->phoneImageName(), "call_phone_1.png");  // the next cycle
}

TEST_F(FreePhoneTest, ThePromptIsNotKeptAliveByItsTimersOrItsCallCentre) {
  std::weak_ptr<QZFreePhoneView> weak;
  {
    auto p = prompt();
    p->showInView(screen_);
    advance(0.3);
    // Takes away the reference the screen holds, so that p is the last one the test knows of.
    p->removeFromSuperview();
    weak = p;
    // 0.3 + 1.52 = 1.82 s after creation: the tick at 1.5 s has started the frames and they are
    // still running. Both the ringing and the frame timer could therefore hold the prompt if they
    // kept a strong reference.
    advance(1.52);  // mid-animation
  }
  EXPECT_TRUE(weak.expired());
  // A call and five more seconds after the prompt has gone: a callback that still reached for it
  // would show up here.
  os::telephony::sim::incomingCall();
  deliverCalls();
  advance(5);  // nothing of it runs
}
