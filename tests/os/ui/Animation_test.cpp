/*
 * Pins down how view and layer animations are recorded and ended on a manual clock. Changes made
 * in an animation block reach the view at once, while the layer keeps an animation under a key
 * until the clock passes its end or something removes it. Completions and stop handlers are told
 * whether the animation finished, and the tests drain or advance the main run loop before they
 * expect to hear from them. No window is needed.
 */
#include <gtest/gtest.h>

#include "os/foundation/RunLoop.h"
#include "os/ui/Testing.h"
#include "os/ui/View.h"

using namespace os::ui;

class AnimationTest : public ::testing::Test {
 protected:
  void SetUp() override { os::useManualClock(); }
  std::shared_ptr<View> view = std::make_shared<View>(Rect(0, 0, 100, 70));
};

TEST_F(AnimationTest, EndStateAtOnceCompletionWhenTheClockPassesDelayAndDuration) {
  std::vector<bool> done;
  // The delay of 0.1 and the duration of 0.25 put the end at 0.35: after 0.34 nothing has been
  // called, and the next 0.02 brings the clock to 0.36.
  View::animate(0.25, 0.1, AnimationOption::curveLinear | AnimationOption::beginFromCurrentState,
                [&] {
                  view->setFrame(Rect(0, 400, 100, 70));
                  view->setAlpha(0.2);
                },
                [&](bool finished) { done.push_back(finished); });
  EXPECT_EQ(view->frame(), Rect(0, 400, 100, 70));  // the model is already at the end
  EXPECT_EQ(view->alpha(), 0.2);
  EXPECT_TRUE(view->isAnimating());
  // The new frame has the same size, so only the centre moves, from (50, 35) to (50, 435), and
  // that is recorded under "position".
  const Animation* a = view->layer().animationForKey("position");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->duration, 0.25);
  EXPECT_EQ(a->beginTime, 0.1);
  EXPECT_EQ(a->timingFunction, "linear");
  EXPECT_NE(view->layer().animationForKey("opacity"), nullptr);
  os::RunLoop::main().advance(0.34);
  EXPECT_TRUE(done.empty());
  os::RunLoop::main().advance(0.02);
  EXPECT_EQ(done, std::vector<bool>{true});
  EXPECT_FALSE(view->isAnimating());
}

TEST_F(AnimationTest, BlocksThatChangeNothingStillCompleteOnTheClock) {
  int calls = 0;
  // A finished call adds 1 and an unfinished one 100, so a total of 1 means exactly one finished
  // completion.
  View::animate(0.2, [] {}, [&](bool finished) { calls += finished ? 1 : 100; });
  // Draining runs what is due without moving the clock, so the completion has to wait although the
  // block is empty.
  os::RunLoop::main().drain();
  EXPECT_EQ(calls, 0);
  os::RunLoop::main().advance(0.2);
  EXPECT_EQ(calls, 1);
  // Duration 0: the completion runs at the next turn of the run loop.
  View::animate(0, [&] { view->setAlpha(0.5); }, [&](bool) { ++calls; });
  // The new alpha is set without an animation being recorded.
  EXPECT_FALSE(view->isAnimating());
  os::RunLoop::main().drain();
  EXPECT_EQ(calls, 2);
}

TEST_F(AnimationTest, RemovingAnimationsEndsThemUnfinished) {
  std::vector<bool> done;
  View::animate(1.0, [&] { view->setCenter({50, 300}); }, [&](bool f) { done.push_back(f); });
  ASSERT_TRUE(view->isAnimating());
  // The view stops animating at once; the completion, with false, has arrived after the drain.
  view->layer().removeAllAnimations();
  EXPECT_FALSE(view->isAnimating());
  os::RunLoop::main().drain();
  EXPECT_EQ(done, std::vector<bool>{false});
  // Goes past the original end at 1.0, where a timer left behind would call the completion again.
  os::RunLoop::main().advance(2);
  EXPECT_EQ(done, std::vector<bool>{false});  // once only
}

TEST_F(AnimationTest, LayerAnimationsByKeyWithRepeats) {
  std::vector<std::string> stops;
  Animation spin;
  spin.keyPath = "transform.rotation.z";
  spin.toValue = 6.283;
  spin.duration = 1;
  // Three turns of one second end at 3.0, so the spin is still there at 2.9 and gone at 3.1.
  spin.repeatCount = 3;
  spin.cumulative = true;
  spin.didStop = [&](const Animation& a, bool f) { stops.push_back(a.keyPath + (f ? " finished" : " stopped")); };
  view->layer().addAnimation(spin, "spin");
  EXPECT_EQ(view->layer().animationKeys(), std::vector<std::string>{"spin"});
  EXPECT_TRUE(view->layer().animationForKey("spin")->cumulative);
  os::RunLoop::main().advance(2.9);
  EXPECT_TRUE(view->layer().hasAnimations());
  os::RunLoop::main().advance(0.2);
  EXPECT_FALSE(view->layer().hasAnimations());
  EXPECT_EQ(stops, std::vector<std::string>{"transform.rotation.z finished"});
  // Forever until removed; a new animation under the same key replaces the old one.
  spin.repeatCount = Animation::kForever;
  view->layer().addAnimation(spin, "spin");
  os::RunLoop::main().advance(100);
  EXPECT_TRUE(view->layer().animationForKey("spin"));
  Animation fade;
  fade.keyPath = "opacity";
  // The key names the slot, not the property: an opacity animation pushes out a rotation because
  // both use "spin".
  view->layer().addAnimation(fade, "spin");
  os::RunLoop::main().drain();
  EXPECT_EQ(stops.back(), "transform.rotation.z stopped");
  EXPECT_EQ(view->layer().animationForKey("spin")->keyPath, "opacity");
  view->layer().removeAnimation("spin");
  EXPECT_FALSE(view->isAnimating());
}

TEST_F(AnimationTest, WithoutAnimationNothingIsRecorded) {
  bool done = false;
  // The inner call keeps the change from being recorded, but the outer animation still owes its
  // completion after 0.3.
  View::animate(0.3, [&] { View::performWithoutAnimation([&] { view->setAlpha(0); }); }, [&](bool) { done = true; });
  EXPECT_FALSE(view->isAnimating());
  os::RunLoop::main().advance(0.3);
  EXPECT_TRUE(done);
}

TEST_F(AnimationTest, TheDriverResetEndsAnimationsThatKeepTheirOwnView) {
  // A fade whose completion keeps its view, and a spin that never ends: the view keeps the animation,
  // the animation keeps the view. Only the end of the animation lets the pair go.
  std::weak_ptr<View> fading;
  // Weak pointers watch the two views without keeping them alive.
  std::weak_ptr<View> spinning;
  std::vector<bool> done;
  {
    auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
    // The completion holds the view until it has been called and let go.
    View::animate(0.3, [v] { v->setAlpha(0); }, [v, &done](bool finished) { done.push_back(finished); });
    fading = v;
    auto s = std::make_shared<View>(Rect(0, 0, 10, 10));
    Animation spin;
    spin.keyPath = "transform.rotation.z";
    spin.duration = 1;
    spin.repeatCount = Animation::kForever;
    // The handler does nothing with the view; the capture alone closes the circle from layer to
    // animation to handler and back to the view.
    spin.didStop = [s](const Animation&, bool) {};
    s->layer().addAnimation(spin, "spin");
    spinning = s;
  }
  EXPECT_FALSE(fading.expired());
  EXPECT_FALSE(spinning.expired());
  driver::reset();
  // Either outcome will do here: the view is already gone, or a stop handler still waiting holds
  // it with no animation left.
  EXPECT_FALSE(spinning.lock() && spinning.lock()->layer().hasAnimations());
  os::RunLoop::main().drain();  // the stop handlers hear that they did not finish
  EXPECT_EQ(done, std::vector<bool>{false});
  EXPECT_TRUE(fading.expired());
  EXPECT_TRUE(spinning.expired());
}
