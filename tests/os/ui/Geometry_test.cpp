/*
 * Checks the value types behind layout and drawing: rectangles, affine transforms, colours and
 * paths. Each test builds its own values and shares nothing with the others, so they can run in
 * any order. Results that go through trigonometry, inversion or curve lengths are compared within
 * a tolerance, the others exactly.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "os/ui/Color.h"
#include "os/ui/Geometry.h"
#include "os/ui/Path.h"

using namespace os::ui;

TEST(Geometry, RectangleOperations) {
  Rect a(10, 20, 100, 50);
  EXPECT_EQ(a.maxX(), 110);
  EXPECT_EQ(a.midY(), 45);
  EXPECT_TRUE(a.contains(Point{10, 20}));
  EXPECT_FALSE(a.contains(Point{110, 20}));  // the far edges are outside
  EXPECT_EQ(a.intersection(Rect(100, 60, 50, 50)), Rect(100, 60, 10, 10));
  EXPECT_TRUE(a.intersection(Rect(200, 0, 10, 10)).isEmpty());
  EXPECT_EQ(a.unionWith(Rect(0, 0, 5, 5)), Rect(0, 0, 110, 70));
  // The insets run top, left, bottom, right: x is 10 + 2, y is 20 + 1, width is 100 - 2 - 4 and
  // height is 50 - 1 - 3.
  EXPECT_EQ(a.inset(EdgeInsets{1, 2, 3, 4}), Rect(12, 21, 94, 46));
  // Grows outwards to whole numbers: x spans 0.4 to 10.6, so 0 to 11, and y spans 0.6 to 1.6, so 0
  // to 2.
  EXPECT_EQ(Rect(0.4, 0.6, 10.2, 1).integral(), Rect(0, 0, 11, 2));
  EXPECT_EQ(Rect(10, 10, -4, -6).standardized(), Rect(6, 4, 4, 6));
  EXPECT_EQ(toString(a), "{{10, 20}, {100, 50}}");
  EXPECT_EQ(rectFromValue(rectValue(a)), a);
  // A value that holds no rectangle reads back as the default one.
  EXPECT_EQ(rectFromValue(os::Value("x")), Rect());
}

TEST(Geometry, TransformsComposeInTheirOrder) {
  // Scale then translate moves (1, 1) to (2, 2) + (10, 0); translate then scale to (22, 2).
  auto st = AffineTransform::scale(2, 2).concat(AffineTransform::translation(10, 0));
  auto ts = AffineTransform::translation(10, 0).concat(AffineTransform::scale(2, 2));
  EXPECT_EQ(st.apply(Point{1, 1}), (Point{12, 2}));
  EXPECT_EQ(ts.apply(Point{1, 1}), (Point{22, 2}));
  auto r = AffineTransform::rotation(M_PI / 2);
  Point p = r.apply(Point{1, 0});
  EXPECT_NEAR(p.x, 0, 1e-12);
  EXPECT_NEAR(p.y, 1, 1e-12);
  Point back = st.inverted().apply(st.apply(Point{3, -7}));
  EXPECT_NEAR(back.x, 3, 1e-12);
  EXPECT_NEAR(back.y, -7, 1e-12);
  Rect bb = Rect(0, 0, 10, 20).applying(r);
  EXPECT_NEAR(bb.width(), 20, 1e-9);
  EXPECT_NEAR(bb.height(), 10, 1e-9);
}

TEST(Color, FromHexAndBack) {
  struct Case {
    uint32_t hex;
    double alpha;
    // Alpha adds a fourth pair of digits when below 1: 0.5 * 255 rounds to 128, which is 80 in
    // hex.
    const char* text;
  } cases[] = {{0xFF6600, 1, "#FF6600"}, {0x001A33, 1, "#001A33"}, {0xB2B2B2, 0.5, "#B2B2B280"}, {0, 0, "#00000000"}};
  for (auto& c : cases) {
    Color col = Color::rgb(c.hex, c.alpha);
    EXPECT_EQ(col.hex(), c.hex);
    EXPECT_EQ(col.hexString(), c.text);
  }
  EXPECT_EQ(Color::rgb255(239, 243, 246).hex(), 0xEFF3F6u);
}

TEST(Path, RoundedRectOfHalfWidthIsACircleFromTwelveOClockClockwise) {
  Path p = Path::roundedRect(Rect(0, 0, 100, 100), 50);
  ASSERT_FALSE(p.elements().empty());
  EXPECT_EQ(p.elements().front().points[0], (Point{50, 0}));
  EXPECT_NEAR(p.length(), M_PI * 100, 0.05);
  // A quarter of the way along (clockwise on screen) is 3 o'clock.
  auto q = p.trimmed(0, 0.25).currentPoint();
  ASSERT_TRUE(q);
  EXPECT_NEAR(q->x, 100, 0.05);
  EXPECT_NEAR(q->y, 50, 0.05);
}

TEST(Path, ArcsRunClockwiseOrCounterClockwiseOnScreen) {
  Path cw = Path::arc({0, 0}, 10, 0, M_PI / 2, true);       // right -> down
  Path ccw = Path::arc({0, 0}, 10, 0, M_PI / 2, false);     // right -> up -> left -> down
  EXPECT_NEAR(cw.length(), M_PI * 10 / 2, 0.05);
  // Same end angle, so this way round covers the other three quarters.
  EXPECT_NEAR(ccw.length(), M_PI * 10 * 1.5, 0.05);
  EXPECT_NEAR(cw.currentPoint()->y, 10, 1e-9);
}
