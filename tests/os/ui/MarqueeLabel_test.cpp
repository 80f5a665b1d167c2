// The marquee label: still when the text fits, a continuous run on the clock when it does not, with
// its delay, curve, copy and faded ends; pictures under build/screens.
#include <gtest/gtest.h>

#include "os/foundation/Clock.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/MarqueeLabel.h"
#include "os/ui/Snapshot.h"
#include "os/ui/Testing.h"
#include "tests/support/ui/Screens.h"

using namespace os::ui;

namespace {

class MarqueeLabelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::useManualClock();
    driver::reset();
    host = std::make_shared<View>(Rect(0, 0, 200, 45));
    host->setBackgroundColor(Color::rgb(0xFDF8E7));
    marquee = std::make_shared<MarqueeLabel>(Rect(10, 0, 180, 45));
    marquee->setFont(Font::systemFont(14));
    marquee->setTextColor(Color::rgb(0xF85800));
    marquee->setScrollRate(50);
    marquee->setFadeLength(10);
    host->addSubview(marquee);
  }
  void TearDown() override {
    driver::reset();
    os::RunLoop::main().reset();
  }
  static void advance(double s) { os::RunLoop::main().advance(s); }
  // Columns of the label (in host pixels at scale 1) where text colour shows.
  int inkedColumns(int from, int to) const {
    auto image = snapshotImage(*host, 1);
    int columns = 0;
    for (int x = from; x < to; ++x) {
      for (int y = 0; y < image->pixelHeight(); ++y) {
        auto p = image->pixelAt(x, y);
        if (p[1] < 0xC0 && p[0] > 0xC0) {  // orange-red ink on the pale bar
          ++columns;
          break;
        }
      }
    }
    return columns;
  }
  ViewRef host;
  std::shared_ptr<MarqueeLabel> marquee;
};

}  // namespace

TEST_F(MarqueeLabelTest, TextThatFitsStandsStillWhereItsAlignmentPutsIt) {
  marquee->setText("暂时没有新的奖励政策");
  marquee->setTextAlignment(TextAlignment::center);
  EXPECT_FALSE(marquee->isScrolling());
  advance(3);
  EXPECT_EQ(marquee->scrollOffset(), 0);
  EXPECT_EQ(marquee->cycleDuration(), 0);
  // Centred: as much empty bar left of the text as right of it (within a pixel or two).
  auto image = snapshotImage(*host, 1);
  int first = -1, last = -1;
  for (int x = 0; x < image->pixelWidth(); ++x) {
    for (int y = 0; y < image->pixelHeight(); ++y) {
      auto p = image->pixelAt(x, y);
      if (p[1] < 0xC0 && p[0] > 0xC0) {
        if (first < 0) first = x;
        last = x;
        break;
      }
    }
  }
  ASSERT_GE(first, 0);
  EXPECT_NEAR(first - 10, 190 - last, 3);
  testsupport::saveScreen(*host, "marquee_label_fits");
}

TEST_F(MarqueeLabelTest, LongTextWaitsThenRunsAtItsRateAlongTheCurveAndStartsAgain) {
  marquee->setText("本周完成三十单即可获得一百元奖励，完成五十单再加八十元，多劳多得");
  marquee->setAnimationDelay(1);
  ASSERT_TRUE(marquee->isScrolling());
  double distance = marquee->textWidth() + marquee->trailingBuffer();
  double travel = distance / 50;
  EXPECT_DOUBLE_EQ(marquee->cycleDuration(), 1 + travel);

  EXPECT_EQ(marquee->scrollOffset(), 0);
  advance(0.9);
  EXPECT_EQ(marquee->scrollOffset(), 0);  // still waiting at home
  advance(0.1 + travel / 2);
  EXPECT_NEAR(marquee->scrollOffset(), distance / 2, 0.5);  // ease-in-out is half way at half time
  advance(travel / 2 - 0.001);
  EXPECT_NEAR(marquee->scrollOffset(), distance, 0.5);  // the copy stands where the text began
  advance(0.002);
  EXPECT_NEAR(marquee->scrollOffset(), 0, 1e-9);  // next run: home again, waiting
  advance(1 + travel / 2);
  EXPECT_NEAR(marquee->scrollOffset(), distance / 2, 0.5);  // and it keeps going
}

TEST_F(MarqueeLabelTest, EaseInOutStartsSlowerThanLinear) {
  marquee->setText("本周完成三十单即可获得一百元奖励，完成五十单再加八十元，多劳多得");
  marquee->setAnimationDelay(0);
  double distance = marquee->textWidth() + marquee->trailingBuffer();
  advance(distance / 50 * 0.1);
  double eased = marquee->scrollOffset();
  marquee->setAnimationCurve(AnimationOption::curveLinear);  // a new run starts now
  advance(distance / 50 * 0.1);
  EXPECT_NEAR(marquee->scrollOffset(), distance * 0.1, 0.01);
  EXPECT_LT(eased, distance * 0.1 / 2);
}

TEST_F(MarqueeLabelTest, ANewTextOrWidthStartsFromHomeAndHeldOrLabelizedTextStaysStill) {
  marquee->setText("本周完成三十单即可获得一百元奖励，完成五十单再加八十元，多劳多得");
  advance(3);
  ASSERT_GT(marquee->scrollOffset(), 0);
  marquee->setText("完成五十单再加八十元，本周完成三十单即可获得一百元奖励，多劳多得");
  EXPECT_EQ(marquee->scrollOffset(), 0);
  advance(3);
  ASSERT_GT(marquee->scrollOffset(), 0);
  marquee->setFrame(Rect(10, 0, 150, 45));
  EXPECT_EQ(marquee->scrollOffset(), 0);
  marquee->setHoldScrolling(true);
  advance(3);
  EXPECT_FALSE(marquee->isScrolling());
  EXPECT_EQ(marquee->scrollOffset(), 0);
  marquee->setHoldScrolling(false);
  marquee->setLabelize(true);
  advance(3);
  EXPECT_EQ(marquee->scrollOffset(), 0);
  marquee->setLabelize(false);
  advance(3);
  EXPECT_GT(marquee->scrollOffset(), 0);
}

TEST_F(MarqueeLabelTest, TheDrawnTextMovesWhileTheTreeStaysTheSame) {
  marquee->setText("本周完成三十单即可获得一百元奖励，完成五十单再加八十元，多劳多得");
  std::string tree = dumpTree(*host);
  std::string atHome = snapshot(*host, 1);
  testsupport::saveScreen(*host, "marquee_label_home");
  advance(1 + marquee->cycleDuration() / 3);
  EXPECT_NE(snapshot(*host, 1), atHome);
  EXPECT_EQ(dumpTree(*host), tree);
  testsupport::saveScreen(*host, "marquee_label_running");
  EXPECT_EQ(driver::findByText(host, marquee->text()), marquee);
}

TEST_F(MarqueeLabelTest, EndsFadeOutWhileScrolling) {
  marquee->setText("本周完成三十单即可获得一百元奖励，完成五十单再加八十元，多劳多得");
  auto strongest = [&](int from, int to) {
    auto image = snapshotImage(*host, 1);
    int ink = 0;
    for (int y = 0; y < image->pixelHeight(); ++y)
      for (int x = from; x < to; ++x) ink = std::max(ink, 255 - int(image->pixelAt(x, y)[1]));
    return ink;
  };
  // Waiting at home the text starts whole at the left edge; the right end fades.
  int inside = strongest(60, 120);
  EXPECT_GT(strongest(10, 13), inside / 2);
  EXPECT_LT(strongest(188, 190), inside / 3);
  // On its way both ends fade.
  advance(1 + (marquee->cycleDuration() - 1) / 2);
  EXPECT_LT(strongest(10, 12), inside / 3);
  EXPECT_LT(strongest(188, 190), inside / 3);
  // Without a fade the ends show fully.
  marquee->setFadeLength(0);
  EXPECT_GT(inkedColumns(10, 20) + inkedColumns(180, 190), 0);
}
