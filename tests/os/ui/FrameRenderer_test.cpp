// A window's frames: drawn only when something shown changed (an idle screen draws nothing), every
// frame while an animation runs, 30 a second while only a marquee scrolls, into memory kept from frame to frame, with the
// very pixels of a snapshot. Snapshots that reuse their surface give the same pictures as before.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "os/foundation/Clock.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/Label.h"
#include "os/ui/MarqueeLabel.h"
#include "os/ui/Snapshot.h"
#include "os/ui/TableView.h"
#include "os/ui/Testing.h"
#include "os/ui/Window.h"
#include "tests/support/ui/Screens.h"

using namespace os::ui;

namespace {

constexpr double kFrame = 1.0 / 60;

class FrameRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::useManualClock();
    driver::reset();
    window = std::make_shared<Window>(Rect(0, 0, 200, 120));
    window->setBackgroundColor(Color::white());
    window->makeKeyAndVisible();
    card = std::make_shared<View>(Rect(10, 10, 180, 60));
    card->setBackgroundColor(Color::rgb(0x1A87F6));
    card->layer().setCornerRadius(6);
    window->addSubview(card);
    title = std::make_shared<Label>(Rect(10, 80, 180, 30));
    title->setText("抢单 Waybill SF1001");
    window->addSubview(title);
  }
  void TearDown() override {
    driver::reset();
    os::RunLoop::main().reset();
  }

  // Runs `frames` frames of a window loop: the run loop's work for 1/60 s, then a frame if needed.
  // The number of frames drawn.
  int runFrames(int frames) {
    int drawn = 0;
    for (int i = 0; i < frames; ++i) {
      os::RunLoop::main().advance(kFrame);
      if (renderer.drawIfNeeded(*window, 2)) ++drawn;
    }
    return drawn;
  }

  std::shared_ptr<Window> window;
  std::shared_ptr<View> card;
  std::shared_ptr<Label> title;
  FrameRenderer renderer;
};

TEST_F(FrameRendererTest, AnIdleScreenDrawsNoFrameAndEachChangeDrawsOne) {
  ASSERT_TRUE(renderer.drawIfNeeded(*window, 2));  // the first frame
  EXPECT_EQ(runFrames(120), 0) << "two idle seconds";

  struct Case {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"background colour", [&] { card->setBackgroundColor(Color::rgb(0xFF6600)); }},
      {"label text", [&] { title->setText("已抢 Waybill SF1002"); }},
      {"a subview added", [&] { card->addSubview(std::make_shared<View>(Rect(4, 4, 20, 20))); }},
      {"a subview removed", [&] { card->subviews().back()->removeFromSuperview(); }},
      {"hidden", [&] { title->setHidden(true); }},
      {"moved", [&] { card->setFrame(Rect(20, 10, 170, 60)); }},
      {"a layout asked for", [&] { window->setNeedsLayout(); }},
      {"a shape layer's stroke", [&] {
         auto line = std::make_shared<ShapeLayer>();
         line->setPath(Path::rect(Rect(0, 0, 40, 10)));
         card->layer().addSublayer(line);
         EXPECT_EQ(runFrames(1), 1);
         line->setStrokeEnd(0.5);
       }},
  };
  for (auto& c : cases) {
    c.change();
    EXPECT_EQ(runFrames(1), 1) << c.what;
    EXPECT_EQ(runFrames(30), 0) << c.what << ": idle again afterwards";
  }
  // Asking for a change that changes nothing draws nothing.
  title->setHidden(true);
  EXPECT_EQ(runFrames(10), 0);
}

TEST_F(FrameRendererTest, AnAnimationDrawsEveryFrameWhileItRunsThenOneAtItsEnd) {
  ASSERT_TRUE(renderer.drawIfNeeded(*window, 2));
  Animation fade;
  fade.keyPath = "opacity";
  fade.duration = 0.5;
  fade.fromValue = 1.0;
  fade.toValue = 0.2;
  card->layer().addAnimation(fade, "fade");
  int during = runFrames(27);  // 0.45 s
  EXPECT_EQ(during, 27);
  int around = runFrames(10);  // the end comes within these
  EXPECT_GE(around, 4);
  EXPECT_FALSE(card->layer().hasAnimations());
  EXPECT_EQ(runFrames(60), 0) << "nothing moves once it ended";
}

TEST_F(FrameRendererTest, AScrollingMarqueeDrawsEveryFrameAndAStillOneNone) {
  auto marquee = std::make_shared<MarqueeLabel>(Rect(10, 10, 80, 30));
  marquee->setScrollRate(50);
  marquee->setAnimationDelay(0);  // travelling from the start (a text waiting at home needs no frame)
  marquee->setText("运单号 SF1234567890 杭州市西湖区文三路 90 号");
  window->addSubview(marquee);
  ASSERT_TRUE(renderer.drawIfNeeded(*window, 2));
  EXPECT_EQ(runFrames(30), 15) << "every other frame of the display: 30 a second";
  marquee->setLabelize(true);  // stands still from now on
  EXPECT_EQ(runFrames(30), 1);
}

// A marquee waiting at its home position before a run needs no frame until the run starts: the
// renderer says when that is, and draws again from then on.
TEST_F(FrameRendererTest, AMarqueeWaitingAtHomeNeedsNoFrameUntilItSetsOff) {
  auto marquee = std::make_shared<MarqueeLabel>(Rect(10, 10, 80, 30));
  marquee->setScrollRate(50);
  marquee->setAnimationDelay(1);
  marquee->setText("运单号 SF1234567890 杭州市西湖区文三路 90 号");
  window->addSubview(marquee);
  double start = os::Date::now().timeIntervalSince1970();
  ASSERT_TRUE(renderer.drawIfNeeded(*window, 2));
  EXPECT_NEAR(renderer.nextFrameDate().timeIntervalSince1970(), start + 1, 1e-9);
  EXPECT_EQ(runFrames(54), 0) << "0.9 s at home";
  int setOff = runFrames(12);  // the run sets off at 1 s, within these (the 60th frame may fall either side of it)
  EXPECT_GE(setOff, 3) << "30 frames a second from then on";
  EXPECT_LE(setOff, 4);
  EXPECT_LE(renderer.nextFrameDate().timeIntervalSince1970(), os::Date::now().timeIntervalSince1970() + 1.0 / 30)
      << "travelling: the next of its 30 frames a second";
  // Still text needs no frame ever.
  marquee->setLabelize(true);
  EXPECT_EQ(runFrames(1), 1);
  EXPECT_GE(renderer.nextFrameDate().timeIntervalSince1970(), os::Date::distantFuture().timeIntervalSince1970());
}

// While nothing but a scrolling marquee moves, only its strip is drawn again: the frame's damage is
// the marquee's pixels, and the frame is still, pixel for pixel, what a whole snapshot of the same
// moment shows (the card, the title and a toast over the marquee's end included).
TEST_F(FrameRendererTest, WhileOnlyAMarqueeScrollsOnlyItsStripIsDrawnAgain) {
  auto marquee = std::make_shared<MarqueeLabel>(Rect(20, 20, 150, 21));
  marquee->setScrollRate(50);
  marquee->setFadeLength(10);
  marquee->setAnimationDelay(0);
  marquee->setText("本周完成 30 单奖励 100 元，杭州市西湖区文三路 90 号");
  card->addSubview(marquee);  // at (30, 30) in the window
  auto badge = std::make_shared<View>(Rect(150, 25, 30, 30));
  badge->setBackgroundColor(Color::rgb(0xFF3B30).withAlpha(0.8));
  badge->layer().setCornerRadius(15);
  window->addSubview(badge);  // over the marquee's right end

  ASSERT_TRUE(renderer.drawIfNeeded(*window, 2));
  EXPECT_EQ(renderer.damage(), (PixelRect{0, 0, 400, 240})) << "the first frame is whole";
  for (int frame = 0; frame < 12; ++frame) {
    os::RunLoop::main().advance(0.25);
    ASSERT_TRUE(renderer.drawIfNeeded(*window, 2));
    EXPECT_EQ(renderer.damage(), (PixelRect{60, 60, 300, 42})) << "frame " << frame;
    auto whole = snapshotImage(*window, 2);
    ASSERT_TRUE(renderer.pixels() == whole->pixels()) << "frame " << frame;
  }
  testsupport::saveScreen(*window, "frame_renderer_marquee");

  // Another change draws its own part and the marquee's strip again (the marquee where it is now).
  title->setText("已抢 Waybill SF1002");
  os::RunLoop::main().advance(kFrame);
  ASSERT_TRUE(renderer.drawIfNeeded(*window, 2));
  EXPECT_LT(renderer.damage().height, 240);
  EXPECT_EQ(renderer.damage().united(PixelRect{60, 60, 300, 42}), renderer.damage());
  EXPECT_TRUE(renderer.pixels() == snapshotImage(*window, 2)->pixels());
  // A change it cannot place draws the whole frame.
  noteDisplayChange();
  ASSERT_TRUE(renderer.drawIfNeeded(*window, 2));
  EXPECT_EQ(renderer.damage(), (PixelRect{0, 0, 400, 240}));
  // A scale of its own is a whole frame too.
  ASSERT_TRUE(renderer.drawIfNeeded(*window, 1));
  EXPECT_EQ(renderer.damage(), (PixelRect{0, 0, 200, 120}));
  os::RunLoop::main().advance(kFrame);
  EXPECT_FALSE(renderer.drawIfNeeded(*window, 1)) << "a marquee alone moves 30 times a second";
  os::RunLoop::main().advance(kFrame);
  ASSERT_TRUE(renderer.drawIfNeeded(*window, 1));
  EXPECT_EQ(renderer.damage(), (PixelRect{30, 30, 150, 21}));
  EXPECT_TRUE(renderer.pixels() == snapshotImage(*window, 1)->pixels());
}

// Text drawn again the same way is not laid out again: while a marquee scrolls over a card beside
// other labels, neither its text nor theirs is shaped anew at each frame.
TEST_F(FrameRendererTest, TextDrawnAgainTheSameWayIsNotLaidOutAgain) {
  auto marquee = std::make_shared<MarqueeLabel>(Rect(20, 20, 150, 21));
  marquee->setScrollRate(50);
  marquee->setFadeLength(10);
  marquee->setAnimationDelay(0);
  marquee->setText("本周完成 30 单奖励 100 元，杭州市西湖区文三路 90 号");
  card->addSubview(marquee);
  auto beside = std::make_shared<Label>(Rect(20, 2, 150, 18));
  beside->setText("奖励 Reward");
  card->addSubview(beside);  // above the marquee: drawn on whole frames
  ASSERT_TRUE(renderer.drawIfNeeded(*window, 2));
  runFrames(4);
  auto before = textRelayoutCount();
  EXPECT_GE(runFrames(30), 14);
  EXPECT_EQ(textRelayoutCount(), before) << "text laid out again while only the marquee moved";
  // Whole frames at the same scale: nothing laid out again either.
  for (int i = 0; i < 4; ++i) {  // both texts laid out and drawn; the title ends as it began
    title->setText(i % 2 ? "抢单 Waybill SF1001" : "已抢 Waybill SF1002");
    ASSERT_TRUE(renderer.drawIfNeeded(*window, 2));
  }
  before = textRelayoutCount();
  title->setText("已抢 Waybill SF1002");
  ASSERT_TRUE(renderer.drawIfNeeded(*window, 2));
  title->setText("抢单 Waybill SF1001");
  ASSERT_TRUE(renderer.drawIfNeeded(*window, 2));
  EXPECT_EQ(textRelayoutCount(), before) << "a whole frame laid out kept text again";
}

// The window gets the frame in the drawing's own format: the same picture as the RGBA pixels, with
// red and blue where ARGB words hold them.
TEST_F(FrameRendererTest, TheDrawingsOwnPixelsAreTheSamePicture) {
  renderer.draw(*window, 2);
  const auto& rgba = renderer.pixels();
  const uint8_t* argb = renderer.argbPixels();
  ASSERT_NE(argb, nullptr);
  ASSERT_GE(renderer.argbStride(), renderer.pixelWidth() * 4);
  for (int y = 0; y < renderer.pixelHeight(); y += 7) {
    for (int x = 0; x < renderer.pixelWidth(); x += 5) {
      uint32_t word = 0;
      std::memcpy(&word, argb + static_cast<size_t>(renderer.argbStride()) * y + x * 4, 4);
      size_t i = (static_cast<size_t>(y) * renderer.pixelWidth() + x) * 4;
      ASSERT_EQ(rgba[i], (word >> 16) & 0xFF) << x << "," << y;
      ASSERT_EQ(rgba[i + 1], (word >> 8) & 0xFF) << x << "," << y;
      ASSERT_EQ(rgba[i + 2], word & 0xFF) << x << "," << y;
      ASSERT_EQ(rgba[i + 3], word >> 24) << x << "," << y;
    }
  }
}

TEST_F(FrameRendererTest, FramesAreTheSnapshotsPixelsInMemoryKeptFromFrameToFrame) {
  renderer.draw(*window, 2);
  auto picture = snapshotImage(*window, 2);
  ASSERT_EQ(renderer.pixelWidth(), 400);
  ASSERT_EQ(renderer.pixelHeight(), 240);
  EXPECT_TRUE(renderer.pixels() == picture->pixels());
  const uint8_t* memory = renderer.pixels().data();

  card->setBackgroundColor(Color::rgb(0xFF6600));
  ASSERT_TRUE(renderer.drawIfNeeded(*window, 2));
  EXPECT_EQ(renderer.pixels().data(), memory) << "the frame's buffer is reused";
  EXPECT_TRUE(renderer.pixels() == snapshotImage(*window, 2)->pixels());
  testsupport::saveScreen(*window, "frame_renderer_card");

  // Another scale is another frame, of its own size.
  ASSERT_TRUE(renderer.drawIfNeeded(*window, 1));
  EXPECT_EQ(renderer.pixelWidth(), 200);
  EXPECT_TRUE(renderer.pixels() == snapshotImage(*window, 1)->pixels());
}

// Snapshots draw into a surface kept between them: each starts clear, whatever the one before drew.
TEST_F(FrameRendererTest, SnapshotsInARowEachStartClear) {
  auto opaque = std::make_shared<View>(Rect(0, 0, 50, 50));
  opaque->setBackgroundColor(Color::red());
  auto clear = std::make_shared<View>(Rect(0, 0, 50, 50));
  auto bigger = std::make_shared<View>(Rect(0, 0, 80, 30));
  bigger->setBackgroundColor(Color::green());

  std::string first = snapshot(*clear, 2);
  EXPECT_FALSE(snapshot(*opaque, 2).empty());
  EXPECT_EQ(snapshot(*clear, 2), first) << "nothing of the red view is left";
  auto image = snapshotImage(*clear, 2);
  auto px = image->pixelAt(10, 10);
  EXPECT_EQ(px[3], 0);
  EXPECT_FALSE(snapshot(*bigger, 2).empty());
  EXPECT_EQ(snapshot(*clear, 2), first);
  EXPECT_EQ(snapshotImage(*bigger, 2)->pixelWidth(), 160);
}

}  // namespace

namespace {

// A list screen: a header with a title, a table of rows under it (taller than the screen, so it
// scrolls), and a short list of plain row views beside the title.
class ListRows : public TableViewDataSource {
 public:
  std::vector<std::string> titles;
  long tableViewNumberOfRowsInSection(TableView&, long) override { return static_cast<long>(titles.size()); }
  TableViewCellRef tableViewCellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
    auto cell = t.dequeueReusableCellWithIdentifier("row");
    if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::subtitle, "row");
    cell->textLabel()->setText(titles[static_cast<size_t>(ip.row)]);
    cell->detailTextLabel()->setText("杭州市西湖区文三路 " + std::to_string(ip.row + 1) + " 号");
    return cell;
  }
};

class RepeatedFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::useManualClock();
    driver::reset();
    window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    window->setBackgroundColor(Color::white());
    window->makeKeyAndVisible();
    header = std::make_shared<View>(Rect(0, 0, 320, 64));
    header->setBackgroundColor(Color::rgb(0x1A87F6));
    window->addSubview(header);
    title = std::make_shared<Label>(Rect(16, 20, 200, 30));
    title->setTextColor(Color::white());
    title->setText("待抢单 12");
    header->addSubview(title);
    list = std::make_shared<View>(Rect(220, 8, 90, 50));
    header->addSubview(list);
    addListRow();
    rows = std::make_shared<ListRows>();
    for (int i = 0; i < 30; ++i) rows->titles.push_back("订单 " + std::to_string(i + 1) + " · Waybill SF" + std::to_string(1000 + i));
    table = std::make_shared<TableView>(Rect(0, 64, 320, 416), TableViewStyle::plain);
    table->setDataSource(rows);
    window->addSubview(table);
  }
  void TearDown() override {
    driver::reset();
    os::RunLoop::main().reset();
  }
  void addListRow() {
    auto row = std::make_shared<Label>(Rect(0, static_cast<double>(list->subviews().size()) * 16, 90, 16));
    row->setFont(Font::systemFont(11));
    row->setTextColor(Color::white());
    row->setText("新单 " + std::to_string(list->subviews().size() + 1));
    list->addSubview(row);
  }

  std::shared_ptr<Window> window;
  std::shared_ptr<View> header, list;
  std::shared_ptr<Label> title;
  std::shared_ptr<ListRows> rows;
  std::shared_ptr<TableView> table;
  FrameRenderer renderer;
};

// A frame after a change draws only the part that changed, and its pixels are still, one for one,
// those of the whole screen drawn afresh: text changed, a row added, an overlay shown and hidden, a
// table scrolled, a row's text changed after the scroll. What it cannot place draws the whole frame.
TEST_F(RepeatedFrameTest, ARepeatedFrameDrawsOnlyWhatChangedAndEqualsAWholeDrawing) {
  const double scale = 2;
  ASSERT_TRUE(renderer.drawIfNeeded(*window, scale));
  ASSERT_EQ(renderer.damage(), (PixelRect{0, 0, 640, 960}));
  std::shared_ptr<View> overlay;
  struct Case {
    const char* what;
    std::function<void()> change;
    PixelRect within;  // where the change shows (device pixels): the frame drawn stays inside it
    double atMost;     // share of the frame drawn again
  } cases[] = {
      {"the header's text", [&] { title->setText("待抢单 13"); }, {0, 0, 640, 140}, 0.1},
      {"a row's text", [&] {
         auto cell = table->cellForRowAtIndexPath(IndexPath{0, 2});
         ASSERT_TRUE(cell);
         cell->textLabel()->setText("已抢 · Waybill SF1002");
       }, {0, 126, 640, 960 - 126}, 0.12},
      {"a row added to a list", [&] { addListRow(); }, {400, 0, 240, 140}, 0.05},
      {"an overlay shown", [&] {
         overlay = std::make_shared<View>(Rect(60, 180, 200, 120));
         overlay->setBackgroundColor(Color::black().withAlpha(0.7));
         overlay->layer().setCornerRadius(10);
         auto words = std::make_shared<Label>(Rect(10, 40, 180, 40));
         words->setTextColor(Color::white());
         words->setTextAlignment(TextAlignment::center);
         words->setText("抢单成功");
         overlay->addSubview(words);
         window->addSubview(overlay);
       }, {100, 340, 440, 280}, 0.25},
      {"the overlay hidden", [&] { overlay->setHidden(true); }, {100, 340, 440, 280}, 0.25},
      {"the table scrolled", [&] { table->setContentOffset({0, 100}); }, {0, 126, 640, 834}, 0.9},
      {"a row's text after the scroll", [&] {
         auto cell = table->cellForRowAtIndexPath(IndexPath{0, 5});
         ASSERT_TRUE(cell);
         cell->detailTextLabel()->setText("杭州市滨江区江南大道 6 号");
       }, {0, 126, 640, 834}, 0.12},
  };
  for (auto& c : cases) {
    c.change();
    ASSERT_TRUE(renderer.drawIfNeeded(*window, scale)) << c.what;
    PixelRect drawn = renderer.damage();
    EXPECT_FALSE(drawn.isEmpty()) << c.what;
    EXPECT_EQ(drawn.united(c.within), c.within) << c.what << ": drawn " << drawn.x << "," << drawn.y << " " << drawn.width << "x" << drawn.height;
    EXPECT_LE(double(drawn.width) * drawn.height, c.atMost * 640 * 960) << c.what << ": drawn " << drawn.width << "x" << drawn.height;
    auto whole = snapshotImage(*window, scale);
    ASSERT_TRUE(renderer.pixels() == whole->pixels()) << c.what << ": the repeated frame differs from the whole screen drawn afresh";
    EXPECT_FALSE(renderer.drawIfNeeded(*window, scale)) << c.what << ": nothing left to draw";
  }
  testsupport::saveScreen(*window, "frame_renderer_repeated");

  // A change the frame cannot place (counted for no layer) and a running animation draw the whole frame.
  noteDisplayChange();
  ASSERT_TRUE(renderer.drawIfNeeded(*window, scale));
  EXPECT_EQ(renderer.damage(), (PixelRect{0, 0, 640, 960}));
  Animation fade;
  fade.keyPath = "opacity";
  fade.duration = 0.5;
  fade.fromValue = 1.0;
  fade.toValue = 0.2;
  title->layer().addAnimation(fade, "fade");
  os::RunLoop::main().advance(kFrame);
  ASSERT_TRUE(renderer.drawIfNeeded(*window, scale));
  EXPECT_EQ(renderer.damage(), (PixelRect{0, 0, 640, 960}));
}

}  // namespace
