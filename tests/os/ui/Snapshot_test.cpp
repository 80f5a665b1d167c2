/*
 * Draws view trees into pictures and checks the pixels in three ways: against a stored reference
 * with some tolerance, at single points with known colours, and by comparing the encoded PNG with
 * the image drawn directly. One helper builds the sample card used by two of the tests, and
 * another reduces two images to a worst channel difference and a share of differing pixels. Views
 * are laid out in points and the scale passed to the snapshot turns these into pixels, so pictures
 * must be taken at the same scale to be comparable.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "os/ui/Button.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/Snapshot.h"
#include "tests/support/TestSupport.h"

using namespace os::ui;

namespace {

constexpr double kPi = 3.14159265358979323846;

// A small card as the screens compose them: rounded white box with a border, a two-line Chinese
// label, a coloured run of text, an orange button, a countdown ring (shape layer) and a gradient bar.
std::shared_ptr<View> composedCard() {
  auto root = std::make_shared<View>(Rect(0, 0, 240, 150));
  root->setBackgroundColor(Color::rgb(0xF2F2F2));

  // Views added to this box are placed in its own coordinates: the title at (12, 10) appears at
  // (22, 20) in the root.
  auto box = std::make_shared<View>(Rect(10, 10, 220, 130));
  box->setBackgroundColor(Color::white());
  box->layer().setCornerRadius(8);
  box->layer().setBorderWidth(1);
  box->layer().setBorderColor(Color::rgb(0xDDDDDD));
  box->setClipsToBounds(true);
  root->addSubview(box);

  auto title = std::make_shared<Label>(Rect(12, 10, 130, 40));
  title->setNumberOfLines(2);
  // A machine without the named font falls back to the system font of the same size, which can
  // change the drawn glyphs and so the distance from the reference picture.
  title->setFont(Font::named("PingFangSC-Regular", 15).value_or(Font::systemFont(15)));
  title->setTextColor(Color::rgb(0x001A33));
  title->setText("杭州市西湖区文三路 90 号 Hangzhou");
  box->addSubview(title);

  auto tip = std::make_shared<Label>(Rect(12, 56, 140, 20));
  AttributedString text("超时将扣1分 规则>", TextAttributes(Font::systemFont(13), Color::rgb(0xA5A5A5)));
  TextAttributes blue;
  blue.foregroundColor = Color::rgb(0x3879F4);
  // The range is a start and a length. Counted in characters, {6, 4} covers the space and 规则>, the
  // last four of the ten.
  text.addAttributes(blue, {6, 4});
  tip->setAttributedText(text);
  box->addSubview(tip);

  auto button = std::make_shared<Button>(Rect(12, 86, 90, 32));
  button->setTitle("抢单", ControlState::normal);
  button->setBackgroundImage(Image::withColor(Color::rgb(0xFF6600)), ControlState::normal);
  button->layer().setCornerRadius(4);
  button->setClipsToBounds(true);
  box->addSubview(button);

  auto ring = std::make_shared<View>(Rect(150, 40, 60, 60));
  auto track = std::make_shared<ShapeLayer>();
  track->setFrame(Rect(0, 0, 60, 60));
  // A 52-point square with a corner radius of 26 is a circle. Starting 4 points in leaves room for
  // the stroke, which reaches 3 points outside the path.
  track->setPath(Path::roundedRect(Rect(4, 4, 52, 52), 26));
  track->setFillColor(std::nullopt);
  track->setStrokeColor(Color::rgb(0xD8D8D8));
  track->setLineWidth(6);
  ring->layer().addSublayer(track);
  // Follows the same circle as the track and is added after it, so it covers the grey ring where
  // it is drawn and leaves the rest showing.
  auto arc = std::make_shared<ShapeLayer>();
  arc->setFrame(Rect(0, 0, 60, 60));
  arc->setPath(Path::roundedRect(Rect(4, 4, 52, 52), 26));
  arc->setFillColor(std::nullopt);
  arc->setStrokeColor(Color::rgb(0x1A87F6));
  arc->setLineWidth(6);
  arc->setLineCap(LineCap::round);
  // Start and end are fractions of the path length, so 0.01 to 0.7 strokes 69 percent of the
  // circle. The round caps reach half the line width, 3 points, beyond each end.
  arc->setStrokeStart(0.01);
  arc->setStrokeEnd(0.7);
  ring->layer().addSublayer(arc);
  box->addSubview(ring);

  auto bar = std::make_shared<GradientLayer>();
  bar->setFrame(Rect(120, 112, 90, 8));
  bar->setColors({Color::rgb(0x86FAFF), Color::rgb(0x1A87F6)});
  // The points are fractions of the layer's size: from the middle of the left edge to the middle
  // of the right edge, which makes the colours run horizontally.
  bar->setStartPoint({0, 0.5});
  bar->setEndPoint({1, 0.5});
  // Half of the 8-point height, so both ends of the bar become half circles.
  bar->setCornerRadius(4);
  bar->setMasksToBounds(true);
  box->layer().addSublayer(bar);
  (void)kPi;
  return root;
}

// Largest per-channel difference and share of pixels differing by more than `tolerance`.
std::pair<int, double> compare(const Image& a, const Image& b, int tolerance) {
  // Images of different size count as wholly different. Returning here also protects the loop,
  // which indexes both buffers with the pixel count of the first image.
  if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return {255, 1.0};
  int worst = 0;
  size_t off = 0, n = static_cast<size_t>(a.pixelWidth()) * a.pixelHeight();
  for (size_t i = 0; i < n; ++i) {
    int d = 0;
    // A pixel is judged by its worst channel and counted at most once: (10, 20, 30, 255) against
    // (10, 50, 28, 255) gives 30, which is over a tolerance of 24.
    for (int k = 0; k < 4; ++k) d = std::max(d, std::abs(int(a.pixels()[i * 4 + k]) - int(b.pixels()[i * 4 + k])));
    worst = std::max(worst, d);
    if (d > tolerance) ++off;
  }
  return {worst, double(off) / n};
}

}  // namespace

TEST(Snapshot, ComposedCardMatchesTheReferencePicture) {
  auto card = composedCard();
  std::string png = snapshot(*card, 2);
  ASSERT_FALSE(png.empty());
  auto out = testsupport::home() / "card.png";
  // Written before the reference is loaded, so the picture is there to look at even when the
  // reference is missing or the comparison fails.
  testsupport::writeFile(out, png);
  if (const char* keep = std::getenv("UI_SNAPSHOT_OUT")) testsupport::writeFile(keep, png);
  auto reference = Image::withContentsOfFile(testsupport::fixture("ui/card@2x.png"));
  ASSERT_TRUE(reference) << "reference picture missing; this run's picture is at " << out;
  auto mine = Image::withData(png, 2);
  ASSERT_TRUE(mine);
  auto [worst, share] = compare(*mine, *reference, 24);
  // At scale 2 the card has 480 x 300 = 144000 pixels, so fewer than 288 may differ by more than
  // 24. The worst difference is only reported, since a single pixel may be far off.
  EXPECT_LT(share, 0.002) << "largest channel difference " << worst;
}

TEST(Snapshot, PixelsFollowAlphaHiddenClippingCornersAndShapes) {
  auto root = std::make_shared<View>(Rect(0, 0, 100, 100));
  root->setBackgroundColor(Color::white());
  auto half = std::make_shared<View>(Rect(0, 0, 10, 10));
  half->setBackgroundColor(Color::red());
  // Over the white root this gives 255 for red and 255 x 0.5 = 127.5, about 128, for green and
  // blue.
  half->setAlpha(0.5);
  root->addSubview(half);
  auto hidden = std::make_shared<View>(Rect(10, 0, 10, 10));
  hidden->setBackgroundColor(Color::black());
  hidden->setHidden(true);
  root->addSubview(hidden);
  auto clip = std::make_shared<View>(Rect(20, 0, 10, 10));
  clip->setClipsToBounds(true);
  auto overflow = std::make_shared<View>(Rect(0, 0, 10, 30));  // reaches y 30 unless clipped
  overflow->setBackgroundColor(Color::blue());
  clip->addSubview(overflow);
  root->addSubview(clip);
  auto round = std::make_shared<View>(Rect(40, 0, 40, 40));
  round->setBackgroundColor(Color::green());
  // On a 40-point square this radius would give a full circle if all corners were rounded. The
  // pixels sampled at (41, 1) and (78, 1) both lie about 26 points from the centre, so only the
  // corner mask explains why one is white and the other green.
  round->layer().setCornerRadius(20);
  round->layer().setMaskedCorners(RectCorner::topLeft);  // only that corner is rounded
  root->addSubview(round);
  auto line = std::make_shared<ShapeLayer>();
  Path p;
  p.moveTo({0, 60});
  p.lineTo({100, 60});
  line->setPath(p);
  line->setStrokeColor(Color::black());
  // The stroke is centred on the path and covers y 58 to 62, so the samples in row 60 lie well
  // inside it.
  line->setLineWidth(4);
  line->setStrokeEnd(0.5);  // only the left half is drawn
  root->layer().addSublayer(line);

  auto img = snapshotImage(*root, 1);
  ASSERT_TRUE(img);
  using Px = std::array<uint8_t, 4>;
  struct Case {
    const char* what;
    int x, y;
    Px expected;
  } cases[] = {
      {"half-transparent red on white", 5, 5, {255, 128, 128, 255}},
      {"hidden view not drawn", 15, 5, {255, 255, 255, 255}},
      {"clipped child inside", 25, 5, {0, 0, 255, 255}},
      {"clipped child outside", 25, 20, {255, 255, 255, 255}},
      {"rounded corner left open", 41, 1, {255, 255, 255, 255}},
      {"square corner filled", 78, 1, {0, 255, 0, 255}},
      {"stroke before strokeEnd", 20, 60, {0, 0, 0, 255}},
      {"no stroke after strokeEnd", 80, 60, {255, 255, 255, 255}},
  };
  for (auto& c : cases) {
    auto px = img->pixelAt(c.x, c.y);
    // A difference of 2 leaves room for rounding in blending, such as 127 or 128 for the
    // half-transparent red.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(px[k], c.expected[k], 2) << c.what << " channel " << k;
  }
  EXPECT_EQ(snapshotImage(*root, 3)->pixelWidth(), 300);
}

// A snapshot's PNG (encoded straight from the drawing) is the snapshot's picture: exactly for an
// opaque view, within the rounding of straight colour for a translucent one.
TEST(Snapshot, ThePngIsTheSnapshotImage) {
  auto card = composedCard();
  auto opaque = Image::withData(snapshot(*card, 2));
  ASSERT_TRUE(opaque);
  // PNG compression is lossless, so an opaque picture must come back with the very same bytes.
  EXPECT_TRUE(opaque->pixels() == snapshotImage(*card, 2)->pixels());

  auto glass = std::make_shared<View>(Rect(0, 0, 60, 40));
  glass->setBackgroundColor(Color::rgb(0x1A87F6).withAlpha(0.5));
  // The opaque dot on half-transparent glass gives the picture both full and partial alpha.
  auto dot = std::make_shared<View>(Rect(10, 10, 20, 20));
  dot->setBackgroundColor(Color::rgb(0xFF6600));
  dot->layer().setCornerRadius(10);
  glass->addSubview(dot);
  auto translucent = Image::withData(snapshot(*glass, 2));
  ASSERT_TRUE(translucent);
  // With a tolerance of 1, a share of 0 means that no pixel is off by more than one step in a
  // channel. Pictures of different size would fail too, as they give 255.
  auto [worst, share] = compare(*translucent, *snapshotImage(*glass, 2), 1);
  EXPECT_LE(worst, 1);
  EXPECT_EQ(share, 0);
}
