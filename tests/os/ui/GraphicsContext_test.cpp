/*
 * Draws shapes into an offscreen context and samples the pixels, then loads views through a
 * builder registered under a name. The drawing goes from canvas calls to an image, then to a
 * bitmap for the colour checks and through PNG bytes back to an image. The nib test passes an
 * owner to the builder, and its outlet must hold the very view that the load returns.
 */
#include <gtest/gtest.h>

#include "os/ui/GraphicsContext.h"
#include "os/ui/Nib.h"
#include "tests/support/TestSupport.h"

using namespace os::ui;

namespace {

TEST(GraphicsContext, RoundedRectsGradientsStrokesAndClipsReachThePixels) {
  // Drawing calls take points and colorAt takes pixels: at scale 2 this gives 80 x 40 pixels, and
  // point (20, 1) is pixel (40, 2).
  GraphicsContext ctx({40, 20}, false, 2);
  ASSERT_TRUE(ctx.isValid());
  auto& c = ctx.canvas();
  c.fill(Path::roundedRect(Rect(0, 0, 40, 20), 6), Color::rgb(0x1A87F6));
  // Without this save and its restore, the clip to the right half would still cut the outline
  // stroked later.
  c.save();
  c.clip(Path::rect(Rect(20, 0, 20, 20)));
  ctx.fillLinearGradient({Color::white(), Color::black()}, {0, 1}, {30, 0}, {30, 20});
  c.restore();
  c.stroke(Path::roundedRect(Rect(1, 1, 38, 18), 6), Color::red(), 2);
  auto img = ctx.image();
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->pixelWidth(), 80);
  EXPECT_EQ(img->scale(), 2);
  testsupport::writeScreen("GraphicsContext", img->pngData());
  auto bitmap = ARGBBitmap::fromImage(*img);
  ASSERT_TRUE(bitmap.has_value());
  EXPECT_EQ(bitmap->bytesPerRow, 320u);
  // Corner outside the rounded rectangle: transparent.
  EXPECT_EQ(bitmap->colorAt(0, 0)->a, 0);
  // Left half inside: the fill colour.
  auto fill = *bitmap->colorAt(15, 20);
  EXPECT_NEAR(fill.r, 0x1A / 255.0, 0.01);
  EXPECT_NEAR(fill.b, 0xF6 / 255.0, 0.01);
  // Right half: the gradient runs from white at the top to black at the bottom.
  EXPECT_GT(bitmap->colorAt(60, 6)->r, bitmap->colorAt(60, 34)->r);
  // The outline is red.
  auto edge = *bitmap->colorAt(40, 2);
  // The stroke, 2 points wide, is centred on the path's top edge at y = 1, so it covers pixel rows
  // 0 to 3.
  EXPECT_GT(edge.r, 0.9);
  EXPECT_LT(edge.g, 0.1);
  // Outside the bitmap nothing is read.
  EXPECT_FALSE(bitmap->colorAt(80, 0).has_value());
  EXPECT_FALSE(bitmap->colorAt(-1, 3).has_value());
  EXPECT_FALSE(bitmap->colorAt(0, 40).has_value());
  // PNG bytes decode back to the same size.
  auto back = Image::withData(img->pngData());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->pixelHeight(), 40);
}

TEST(GraphicsContext, EmptySizesGiveNoContext) {
  GraphicsContext none({0, 10}, false, 2);
  EXPECT_FALSE(none.isValid());
  EXPECT_EQ(none.image(), nullptr);
  // Nothing is drawn here: the alpha of 255 comes from the opaque flag alone.
  GraphicsContext opaque({1, 1}, true, 1);
  EXPECT_EQ(opaque.image()->pixelAt(0, 0)[3], 255);
}

class Owner : public os::Object {
 public:
  ViewRef content;
};

TEST(Nib, BuildersRegisteredByNameMakeViewsAndConnectOutlets) {
  Nib::registerNib("TestCard", [](os::Object* owner) {
    auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
    if (auto o = dynamic_cast<Owner*>(owner)) o->content = v;
    return std::vector<ViewRef>{v};
  });
  Owner owner;
  auto views = Nib::loadNibNamed("TestCard", &owner);
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(owner.content, views[0]);
  EXPECT_TRUE(Nib::exists("TestCard"));
  EXPECT_TRUE(Nib::loadNibNamed("NoSuchNib", &owner).empty());
  Nib::unregisterNib("TestCard");
  EXPECT_FALSE(Nib::exists("TestCard"));
}

}  // namespace
