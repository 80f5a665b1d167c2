/*
 * Shows the popup menu on a plain 375 by 667 view and checks where it lands, how it is coloured
 * and sized, and what closes it. The tests go through the one shared menu, whose open view, tint
 * and gradient outlive a test, so the fixture resets them before each one. After a menu is shown
 * the clock is advanced by 0.2 s before anything is measured or tapped. Chosen items report to a
 * receiver that the fixture owns.
 */
#include <gtest/gtest.h>

#include "os/foundation/Clock.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/Application.h"
#include "os/ui/Snapshot.h"
#include "os/ui/Testing.h"
#include "tests/support/TestSupport.h"
#include "ui/QZXMenu.h"
#include "ui/QZXStringSizeCategory.h"

using namespace os::ui;

namespace {

// Derives from os::Object because a menu action is handed its target as that type.
class Receiver : public os::Object {
 public:
  std::vector<std::string> chosen;
};

class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::useManualClock();
    driver::reset();
    // The shared menu may still carry what the last test left, so the open menu, tint and gradient
    // all go back to a known start.
    QZXMenu::dismissMenuShared();
    QZXMenu::setTintColor(std::nullopt);
    QZXMenu::enabelGradient(false);
    root->setBackgroundColor(Color::rgb(0xF2F2F2));
  }
  // Takes down just the open menu; tint and gradient stay as set until the next SetUp.
  void TearDown() override { QZXMenu::dismissMenuShared(); }
  // n may be at most 3, the number of titles; a larger n would read past the array.
  std::vector<std::shared_ptr<QZXMenuItem>> items(int n = 2) {
    std::vector<std::shared_ptr<QZXMenuItem>> out;
    const char* titles[] = {"扫一扫", "添加", "帮助"};
    for (int i = 0; i < n; ++i)
      out.push_back(QZXMenuItem::menuItem(titles[i], Image::withColor(Color::white(), {20, 20}), receiver,
                                          [](os::Object& t, QZXMenuItem& item) {
                                            // The cast holds because the items built here all have
                                            // the fixture's receiver as target.
                                            static_cast<Receiver&>(t).chosen.push_back(item.title);
                                          }));
    return out;
  }
  std::shared_ptr<QZXMenuView> show(const Rect& r, int n = 2) {
    QZXMenu::showMenuInViewShared(root, r, items(n));
    os::RunLoop::main().advance(0.2);
    // A later show replaces this view in the shared menu; keep the returned pointer to ask about
    // it after it has closed.
    return QZXMenu::sharedMenu().menuView;
  }
  // Rows are tagged from 0 in item order, so index 1 is the second title.
  std::shared_ptr<Button> rowButton(long index) {
    return driver::find<Button>(root, [index](const Button& b) { return b.tag() == index; });
  }
  std::shared_ptr<View> root = std::make_shared<View>(Rect(0, 0, 375, 667));
  std::shared_ptr<Receiver> receiver = std::make_shared<Receiver>();
};

TEST_F(MenuTest, ArrowPlacementByRoomAroundTheRectangle) {
  struct Case {
    Rect rect;
    QZXMenuViewArrowDirection direction;
  };
  // Two rows: 80 wide at least, 40 + 2 + 40 = 82 high; with the arrow 94.
  const Case cases[] = {
      {Rect(150, 100, 40, 30), QZXMenuViewArrowDirectionUp},     // room below
      {Rect(150, 600, 40, 30), QZXMenuViewArrowDirectionDown},   // near the bottom: above it
      {Rect(10, 20, 40, 600), QZXMenuViewArrowDirectionLeft},    // tall: to its right
      {Rect(300, 20, 40, 600), QZXMenuViewArrowDirectionRight},  // tall near the right edge: to its left
      {Rect(0, 20, 375, 600), QZXMenuViewArrowDirectionNone},    // no room anywhere: centred
  };
  // For the second case, 630 + 94 = 724 passes the bottom edge at 667, while 600 points are free
  // above. In the third, 20 points above and 47 below are too few, but 325 are free to the right;
  // in the fourth just 35 are, so the menu goes left.
  for (const auto& c : cases) {
    auto menu = show(c.rect);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->arrowDirection, c.direction) << toString(c.rect);
    Rect f = menu->frame();
    // Compared directly with the rectangle, so the tip is in the root view's coordinates and
    // touches the middle of the side facing the menu.
    Point tip = menu->arrowPoint();
    if (c.direction == QZXMenuViewArrowDirectionUp || c.direction == QZXMenuViewArrowDirectionDown) {
      EXPECT_EQ(tip.x, c.rect.midX());
      EXPECT_EQ(tip.y, c.direction == QZXMenuViewArrowDirectionUp ? c.rect.maxY() : c.rect.minY());
    } else if (c.direction == QZXMenuViewArrowDirectionNone) {
      EXPECT_EQ(f.center(), (Point{375 / 2.0, 667 / 2.0}));
    } else {
      EXPECT_EQ(tip.y, c.rect.midY());
    }
    if (c.direction == QZXMenuViewArrowDirectionDown) {
      testsupport::writeScreen("QZXMenu_down", snapshot(*root));
      // The arrow adds its 12 points to the frame's height, not to the rows.
      EXPECT_EQ(f.height(), 82 + 12);
    }
  }
  // Near the left and right edges the menu stays 5 points inside while the arrow points at the centre.
  auto left = show(Rect(0, 100, 20, 20));
  // Centred on x = 10, a menu at least 80 wide would start at -30 or further left, so it is pushed
  // in to 5.
  EXPECT_EQ(left->frame().minX(), 5);
  EXPECT_EQ(left->arrowPoint().x, 10);
  auto right = show(Rect(360, 100, 15, 20));
  // 370 is the view's width of 375 less the same 5 points.
  EXPECT_EQ(right->frame().maxX(), 370);
  EXPECT_EQ(right->arrowPoint().x, 367.5);
  // Each show replaced the one before: one overlay on the view.
  EXPECT_EQ(driver::findAll<QZXMenuOverlay>(root).size(), 1u);
}

TEST_F(MenuTest, TheArrowHasTheColourOfTheBodyEdgeItGrowsFrom) {
  struct Case {
    const char* name;
    Rect rect;
    QZXMenuViewArrowDirection direction;
    bool gradient;
  };
  const Case cases[] = {
      {"down, plain slate", Rect(150, 600, 40, 30), QZXMenuViewArrowDirectionDown, false},
      {"right, plain slate", Rect(300, 20, 40, 600), QZXMenuViewArrowDirectionRight, false},
      {"up, plain slate", Rect(150, 100, 40, 30), QZXMenuViewArrowDirectionUp, false},
      {"down, gradient", Rect(150, 600, 40, 30), QZXMenuViewArrowDirectionDown, true},
      {"up, gradient", Rect(150, 100, 40, 30), QZXMenuViewArrowDirectionUp, true},
      {"right, gradient", Rect(300, 20, 40, 600), QZXMenuViewArrowDirectionRight, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the menu is shown, and for plain cases too, so that no case inherits the style of
    // the one before.
    QZXMenu::enabelGradient(c.gradient);
    auto menu = show(c.rect);
    ASSERT_EQ(menu->arrowDirection, c.direction);
    auto image = snapshotImage(*root, 2);
    std::string name = std::string("QZXMenu_arrow_") + (c.gradient ? "gradient_" : "plain_") +
                       (c.direction == QZXMenuViewArrowDirectionDown    ? "down"
                        : c.direction == QZXMenuViewArrowDirectionRight ? "right"
                                                                        : "up");
    testsupport::writeScreen(name, image->pngData());
    // One point inside the arrow, 6 points from its tip, and one inside the body 4 points from the edge
    // the arrow grows from (the body's edge is 12 points in from the tip).
    Point tip = menu->arrowPoint(), inArrow = tip, inBody = tip;
    // The default branch steps left from the tip and so fits right-pointing arrows alone; a
    // left-pointing case would need its own branch adding to x.
    switch (c.direction) {
      case QZXMenuViewArrowDirectionDown: inArrow.y -= 6, inBody.y -= 16; break;
      case QZXMenuViewArrowDirectionUp: inArrow.y += 6, inBody.y += 16; break;
      default: inArrow.x -= 6, inBody.x -= 16; break;  // right
    }
    // The image is taken at scale 2, so points are doubled: for the first case the tip is (170,
    // 600), the arrow sample (170, 594), and the pixel read (340, 1188).
    auto arrow = image->pixelAt(int(inArrow.x * 2), int(inArrow.y * 2));
    auto body = image->pixelAt(int(inBody.x * 2), int(inBody.y * 2));
    // The tolerance of 16 leaves room for a gradient to change over the 10 points between the two
    // samples.
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(int(arrow[k]), int(body[k]), 16) << "channel " << k << " arrow " << int(arrow[k]) << " body "
                                                   << int(body[k]);
    QZXMenu::dismissMenuShared();
  }
}

TEST_F(MenuTest, RowSizesFollowTheTitles) {
  auto menu = show(Rect(150, 100, 40, 30), 1);
  ASSERT_NE(menu->contentView, nullptr);
  // One row is 40 high and as wide as its bold 16-point title plus 81, with 80 as the lower limit.
  EXPECT_EQ(menu->contentView->frame().size, (Size{std::max(80.0, qz_sizeWithFont("扫一扫", Font::boldSystemFont(16)).width + 81), 40}));
  QZXMenu::dismissMenuShared();
  std::string wide = "一二三四五六七";
  double w = qz_sizeWithFont(wide, Font::boldSystemFont(16)).width;
  // This comes down to w > 0: with 81 points added, a title of any width already exceeds the limit
  // of 80.
  ASSERT_GT(w, 80 - 81 + 1);
  QZXMenu::showMenuInViewShared(root, Rect(150, 100, 40, 30),
                                {QZXMenuItem::menuItem(wide, nullptr, receiver, nullptr)});
  os::RunLoop::main().advance(0.2);
  // This item has no image, yet the same 81 points are added to its title.
  EXPECT_EQ(QZXMenu::sharedMenu().menuView->contentView->frame().width(), std::max(80.0, w + 81));
}

TEST_F(MenuTest, ChoosingAnItemClosesTheMenuAndSendsTheAction) {
  QZXMenu::setTintColor(Color::rgb(0x1A87F6));
  QZXMenu::enabelGradient(true);
  auto menu = show(Rect(150, 100, 40, 30), 3);
  testsupport::writeScreen("QZXMenu_up_gradient", snapshot(*root));
  // The middle of three rows, so a mix-up with the first or last item would show in the title
  // received.
  ASSERT_TRUE(driver::tap(rowButton(1)));
  os::RunLoop::main().advance(0.2);
  EXPECT_EQ(receiver->chosen, (std::vector<std::string>{"添加"}));
  // The local pointer keeps the closed view alive, so its missing parent can still be checked.
  EXPECT_EQ(menu->superview(), nullptr);
  EXPECT_TRUE(driver::findAll<QZXMenuOverlay>(root).empty());

  // An item whose target has gone does nothing, but the menu still closes.
  auto gone = std::make_shared<Receiver>();
  // The action fails the test if it ever runs.
  auto item = QZXMenuItem::menuItem("走了", nullptr, gone, [](os::Object&, QZXMenuItem&) { FAIL(); });
  EXPECT_TRUE(item->enabled());
  gone.reset();
  // An item does not keep its target alive; once the last owner lets go, it counts as disabled.
  EXPECT_FALSE(item->enabled());
  QZXMenu::showMenuInViewShared(root, Rect(150, 100, 40, 30), {item});
  os::RunLoop::main().advance(0.2);
  // Fetched before the tap, since closing can clear the shared menu's pointer.
  auto lonely = QZXMenu::sharedMenu().menuView;
  ASSERT_TRUE(driver::findByText(root, "走了"));
  ASSERT_TRUE(driver::tap(rowButton(0)));
  os::RunLoop::main().advance(0.2);
  EXPECT_EQ(lonely->superview(), nullptr);
  EXPECT_NE(item->description().find("走了"), std::string::npos);
}

TEST_F(MenuTest, TappingOutsideOrRotatingCloses) {
  auto menu = show(Rect(150, 100, 40, 30));
  // The menu hangs below the rectangle from y = 130 to 224, so (20, 600) is well outside it. It
  // must be gone at once, with no clock advance.
  EXPECT_NE(driver::tap(root, {20, 600}), nullptr);
  EXPECT_EQ(menu->superview(), nullptr);
  EXPECT_TRUE(receiver->chosen.empty());
  auto again = show(Rect(150, 100, 40, 30));
  // The shared menu listens for rotation while it is open and stops when it closes, which the
  // checks after the notification confirm.
  EXPECT_TRUE(QZXMenu::sharedMenu().observing);
  os::NotificationCenter::defaultCenter().postNotificationName(kApplicationWillChangeStatusBarOrientationNotification);
  EXPECT_EQ(again->superview(), nullptr);
  EXPECT_FALSE(QZXMenu::sharedMenu().observing);
  EXPECT_EQ(QZXMenu::sharedMenu().menuView, nullptr);
}

}  // namespace
