/*
 * Checks how a toolbar places its items and how bar button items run their actions. The layout
 * test sets a width by hand, forces layout and compares frames with sums done on paper. The action
 * test puts the bar on a shown screen and presses an item through the test driver. The fixture
 * resets the driver before and after each test, because the main run loop and the driver's state
 * are shared by the whole process.
 */
#include "os/ui/Toolbar.h"

#include <gtest/gtest.h>

#include "os/foundation/Clock.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/Button.h"
#include "os/ui/Label.h"
#include "os/ui/Testing.h"
#include "os/ui/ViewController.h"

using namespace os::ui;
namespace uit = os::ui::driver;

namespace {
class ToolbarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The manual clock goes in first, so that the reset and the test both run on time that moves
    // under the test's control.
    os::useManualClock();
    uit::reset();
  }
  void TearDown() override {
    uit::reset();
    os::RunLoop::main().reset();
  }
};

// Stands for an invisible gap of exactly the given width; the item has no custom view to compare,
// so tests see it through the position of its right neighbour.
BarButtonItemRef space(double width) {
  auto s = BarButtonItem::withSystemItem(BarButtonSystemItem::fixedSpace);
  s->setWidth(width);
  return s;
}
BarButtonItemRef flexible() { return BarButtonItem::withSystemItem(BarButtonSystemItem::flexibleSpace); }
}  // namespace

TEST_F(ToolbarTest, FlexibleSpacesShareTheRestAndFixedSpacesAddTheirWidth) {
  // The sheet's bar: "取消", space, title, space, "完成" (57 x 32 buttons).
  auto cancel = std::make_shared<Button>(Rect(0, 0, 57, 32));
  auto done = std::make_shared<Button>(Rect(0, 0, 57, 32));
  auto title = std::make_shared<Label>(Rect(0, 0, 80, 24));
  auto bar = std::make_shared<Toolbar>(Rect(0, 0, 375, 50));
  bar->setItems({BarButtonItem::withCustomView(cancel), flexible(), BarButtonItem::withCustomView(title), flexible(),
                 BarButtonItem::withCustomView(done)});
  bar->layoutIfNeeded();
  EXPECT_EQ(cancel->frame(), Rect(16, 9, 57, 32));
  // The margins leave 375 - 32 = 343; the three views take 194, so each flexible space gets 149 /
  // 2 = 74.5 and the title runs from 147.5 to 227.5.
  EXPECT_EQ(done->frame(), Rect(375 - 16 - 57, 9, 57, 32));
  EXPECT_DOUBLE_EQ(title->frame().midX(), 375.0 / 2);

  auto a = std::make_shared<Button>(Rect(0, 0, 30, 30));
  auto b = std::make_shared<Button>(Rect(0, 0, 30, 30));
  auto c = std::make_shared<Button>(Rect(0, 0, 30, 30));
  bar->setItems({BarButtonItem::withCustomView(a), BarButtonItem::withCustomView(b), space(20),
                 BarButtonItem::withCustomView(c)});
  bar->layoutIfNeeded();
  EXPECT_EQ(a->frame().x(), 16);
  EXPECT_EQ(b->frame().x(), 16 + 30 + 8);  // neighbours 8 apart
  // The fixed space replaces the usual gap of 8 instead of adding to it: c starts at 84 + 20 =
  // 104.
  EXPECT_EQ(c->frame().x(), 16 + 30 + 8 + 30 + 20);
  EXPECT_EQ(cancel->superview(), nullptr);  // items no longer in the bar leave it
}

TEST_F(ToolbarTest, ItemsRunTheirActionOnlyWhileEnabled) {
  int pressed = 0;
  // Serves as an identity to compare with target(); it is not dereferenced here.
  const void* owner = &pressed;
  auto done = BarButtonItem::withTitle("确定", BarButtonItemStyle::done, owner, [&](BarButtonItem& sender) {
    EXPECT_EQ(sender.title(), "确定");
    ++pressed;
  });
  EXPECT_EQ(done->target(), owner);
  auto screen = std::make_shared<ViewController>();
  auto bar = std::make_shared<Toolbar>(Rect(0, 100, 375, 44));
  bar->setItems({flexible(), done});
  screen->view()->addSubview(bar);
  auto window = uit::show(screen);
  // Fatal on failure, since the next line dereferences the view.
  ASSERT_NE(done->view(), nullptr);
  EXPECT_EQ(done->view()->superview(), bar);
  EXPECT_TRUE(uit::pressBarButton(done));
  EXPECT_EQ(pressed, 1);
  done->setEnabled(false);
  EXPECT_FALSE(uit::pressBarButton(done));
  // A direct press() must refuse as well as the driver's press, so the count stays at 1.
  EXPECT_FALSE(done->press());
  EXPECT_EQ(pressed, 1);

  // A control shown as a custom view is enabled and disabled with its item.
  auto button = std::make_shared<Button>(Rect(0, 0, 25, 25));
  auto custom = BarButtonItem::withCustomView(button);
  custom->setEnabled(false);
  EXPECT_FALSE(button->isEnabled());
  custom->setEnabled(true);
  EXPECT_TRUE(button->isEnabled());
}
