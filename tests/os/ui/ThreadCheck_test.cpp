#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

#include "os/foundation/ThreadChecker.h"
#include "os/ui/Label.h"
#include "os/ui/View.h"

// The views are main-thread objects: in a build with checks (every build but a shipped one) a setter
// called from another thread ends the process at once, naming the setter and where it is.
#if OS_DCHECK_IS_ON()

namespace {
void fromAnotherThread(const std::function<void()>& work) {
  std::thread t(work);
  t.join();
}
}  // namespace

TEST(UIThreadCheckDeathTest, ASetterOffTheMainThreadAbortsNamingTheSetter) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {[] {
         auto view = std::make_shared<os::ui::View>();
         fromAnotherThread([view] { view->setFrame(os::ui::Rect(0, 0, 10, 10)); });
       },
       "Main-thread code must run on the main thread, but .*View::setFrame.*View\\.cpp:[0-9]+.* ran on thread"},
      {[] {
         auto label = std::make_shared<os::ui::Label>();
         fromAnotherThread([label] { label->setText("x"); });
       },
       "Main-thread code must run on the main thread, but .*Label::setText"},
  };
  for (const auto& c : cases) EXPECT_DEATH(c.call(), c.message);
}

TEST(UIThreadCheck, TheSameSettersOnTheMainThreadRunAsBefore) {
  auto view = std::make_shared<os::ui::View>();
  view->setFrame(os::ui::Rect(0, 0, 10, 10));
  EXPECT_EQ(view->frame().size.width, 10);
  auto label = std::make_shared<os::ui::Label>();
  label->setText("x");
  EXPECT_EQ(label->text(), "x");
}

#endif
