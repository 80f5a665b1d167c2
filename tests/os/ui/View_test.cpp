/*
 * Checks the view tree and the views built on it: subview order, hit testing, coordinate
 * conversion, resizing, layout passes, movement hooks, the text dump, and the placement of button
 * and image content. Most tests build a small tree with makeView, change it and compare tags or
 * frames, with no application or window running. Tags stand in for view identity, so an expected
 * order reads as a list of numbers. Small subclasses record hooks, count layouts or pose as a
 * window where a plain view shows nothing.
 */
#include <gtest/gtest.h>

#include "os/foundation/RunLoop.h"
#include "os/ui/Button.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/Snapshot.h"
#include "os/ui/View.h"

using namespace os::ui;

namespace {

ViewRef makeView(double x, double y, double w, double h, long tag = 0) {
  auto v = std::make_shared<View>(Rect(x, y, w, h));
  v->setTag(tag);
  return v;
}

// Lists the direct subviews from back to front; deeper descendants are left out.
std::vector<long> tags(const View& v) {
  std::vector<long> out;
  for (auto& s : v.subviews()) out.push_back(s->tag());
  return out;
}

// The subviews' layers keep the subview order among the layer's sublayers.
std::vector<long> layerTags(const View& v) {
  // A sublayer without an owning view is skipped, so the result can be compared with tags() even
  // when free-standing layers are present.
  std::vector<long> out;
  for (auto& l : v.layer().sublayers())
    if (l->owningView()) out.push_back(l->owningView()->tag());
  return out;
}

// Records the hooks a view hears.
class HookView : public View {
 public:
  using View::View;
  // Entries stay until a test clears them. The "(nil)" ending tells leaving from arriving; the
  // "did" hooks take no argument and look the same both ways.
  std::vector<std::string> log;
  void willMoveToSuperview(View* s) override { log.push_back(s ? "willMoveToSuperview" : "willMoveToSuperview(nil)"); }
  void didMoveToSuperview() override { log.push_back("didMoveToSuperview"); }
  void willMoveToWindow(View* w) override { log.push_back(w ? "willMoveToWindow" : "willMoveToWindow(nil)"); }
  void didMoveToWindow() override { log.push_back("didMoveToWindow"); }
};

// Answering true to isWindow() is enough for the tree below to treat this view as its window,
// which keeps the hook test free of the real Window.
class FakeWindow : public View {
 public:
  using View::View;
  bool isWindow() const override { return true; }
};

// Counts the layout passes that actually ran, as opposed to the requests for one. The base class
// does its work before the count goes up.
class CountingView : public View {
 public:
  using View::View;
  int layouts = 0;
  void layoutSubviews() override {
    View::layoutSubviews();
    ++layouts;
  }
};

}  // namespace

TEST(View, SubviewOrderOperations) {
  auto root = makeView(0, 0, 100, 100);
  auto a = makeView(0, 0, 10, 10, 1), b = makeView(0, 0, 10, 10, 2), c = makeView(0, 0, 10, 10, 3),
       d = makeView(0, 0, 10, 10, 4);
  root->addSubview(a);
  root->addSubview(b);
  root->addSubview(c);
  EXPECT_EQ(tags(*root), (std::vector<long>{1, 2, 3}));
  // The index counts from the back, so 1 puts the view directly above the first subview.
  root->insertSubview(d, 1);
  EXPECT_EQ(tags(*root), (std::vector<long>{1, 4, 2, 3}));
  root->bringSubviewToFront(a);
  EXPECT_EQ(tags(*root), (std::vector<long>{4, 2, 3, 1}));
  root->sendSubviewToBack(c);
  EXPECT_EQ(tags(*root), (std::vector<long>{3, 4, 2, 1}));
  // The view is already a subview, so this is a move: taking 1 out of {3, 4, 2, 1} leaves {3, 4,
  // 2}, and placing it under 4 gives {3, 1, 4, 2}.
  root->insertSubviewBelow(a, d);
  EXPECT_EQ(tags(*root), (std::vector<long>{3, 1, 4, 2}));
  // Again a move: without 3 the list is {1, 4, 2}, and 3 goes in right above 2. The reference view
  // is found after the moved one has been taken out.
  root->insertSubviewAbove(c, b);
  EXPECT_EQ(tags(*root), (std::vector<long>{1, 4, 2, 3}));
  root->addSubview(b);  // adding again brings it to the front
  EXPECT_EQ(tags(*root), (std::vector<long>{1, 4, 3, 2}));
  // Views and layers keep two separate lists; drawing order and hit order would drift apart if a
  // move updated just one of them.
  EXPECT_EQ(layerTags(*root), tags(*root));
  d->removeFromSuperview();
  EXPECT_EQ(tags(*root), (std::vector<long>{1, 3, 2}));
  EXPECT_EQ(layerTags(*root), (std::vector<long>{1, 3, 2}));
  EXPECT_FALSE(d->superview());
  // Moving a view to another superview takes it out of the first.
  auto other = makeView(0, 0, 10, 10);
  other->addSubview(a);
  EXPECT_EQ(tags(*root), (std::vector<long>{3, 2}));
  EXPECT_EQ(a->superview(), other);
  // A view cannot become its own ancestor's subview.
  a->addSubview(other);
  // The request is refused and leaves the tree as it was. Accepting it would make a loop of
  // superviews, and a walk up to the root would never end.
  EXPECT_FALSE(other->superview());
}

TEST(View, FreeStandingSublayersStayBelowLaterSubviews) {
  auto root = makeView(0, 0, 100, 100);
  auto shape = std::make_shared<ShapeLayer>();
  // Added straight to the layer, so this sublayer has no view behind it and does not appear among
  // the subviews.
  root->layer().addSublayer(shape);
  auto v = makeView(0, 0, 10, 10, 7);
  root->addSubview(v);
  ASSERT_EQ(root->layer().sublayers().size(), 2u);
  EXPECT_EQ(root->layer().sublayers()[0], shape);
  // Back means behind everything: the view's layer also passes below the free-standing one, to
  // index 0.
  root->sendSubviewToBack(v);
  EXPECT_EQ(root->layer().sublayers()[0]->owningView(), v.get());
}

TEST(View, ViewWithTagSearchesDepthFirstIncludingItself) {
  auto root = makeView(0, 0, 100, 100, 5);
  auto a = makeView(0, 0, 10, 10, 1), deep = makeView(0, 0, 1, 1, 2), b = makeView(0, 0, 10, 10, 2);
  root->addSubview(a);
  a->addSubview(deep);
  root->addSubview(b);
  EXPECT_EQ(root->viewWithTag(5), root);
  // Two views carry the tag 2. Depth first, the search enters a and finds deep before it gets to
  // b; a search level by level would return b.
  EXPECT_EQ(root->viewWithTag(2), deep);
  EXPECT_EQ(root->viewWithTag(9), nullptr);
}

TEST(View, HitTestingHonoursHiddenAlphaInteractionAndOrder) {
  auto root = makeView(0, 0, 320, 480);
  auto back = makeView(10, 10, 100, 100, 1);
  auto front = makeView(50, 50, 100, 100, 2);
  auto child = makeView(10, 10, 20, 20, 3);  // inside front at (60,60)-(80,80)
  root->addSubview(back);
  root->addSubview(front);
  front->addSubview(child);
  // The cases run in order on the same tree and their changes add up. The child hidden in the
  // fifth case, for example, is still hidden in the three after it, which is why a hit on front
  // gives 2 there and not 3. Reordering the rows changes the expected tags.
  struct Case {
    const char* what;
    // Runs just before the point is tested; an empty function tests the tree as the earlier rows
    // left it.
    std::function<void()> change;
    Point p;
    long expectedTag;
  } cases[] = {
      {"front-most wins", [] {}, {70, 70}, 3},
      {"overlap without child", [] {}, {55, 55}, 2},
      {"only the back view", [] {}, {20, 20}, 1},
      {"outside everything hits the root", [] {}, {300, 300}, 0},
      {"hidden child", [&] { child->setHidden(true); }, {70, 70}, 2},
      {"transparent front", [&] { front->setAlpha(0.005); }, {70, 70}, 1},
      {"alpha 0.01 still hits", [&] { front->setAlpha(0.01); }, {70, 70}, 2},
      {"no interaction on front", [&] { front->setUserInteractionEnabled(false); }, {70, 70}, 1},
      {"child outside its superview's bounds is not hit",
       [&] { child->setHidden(false); child->setFrame(Rect(120, 0, 20, 20)); }, {175, 55}, 0},
  };
  for (auto& c : cases) {
    c.change();
    auto hit = root->hitTest(c.p);
    // Fatal on failure, because the tag is read from the result next.
    ASSERT_TRUE(hit) << c.what;
    EXPECT_EQ(hit->tag(), c.expectedTag) << c.what;
  }
  // A hidden root gives no hit at all, while a point that merely misses the subviews gives the
  // root itself.
  root->setHidden(true);
  EXPECT_EQ(root->hitTest({5, 5}), nullptr);
}

TEST(View, HitTestingAndConversionFollowBoundsOriginAndTransform) {
  auto root = makeView(0, 0, 320, 480);
  auto scroller = makeView(0, 100, 320, 200, 1);
  // Moving the bounds origin shifts what the view shows without moving its frame; the size stays
  // 320 x 200.
  scroller->setBounds(Rect(0, 300, 320, 200));  // scrolled down by 300
  auto row = makeView(0, 320, 320, 44, 2);
  root->addSubview(scroller);
  scroller->addSubview(row);
  EXPECT_EQ(root->hitTest({10, 130})->tag(), 2);  // 130 - 100 + 300 = 330 inside the row
  // The other way round from the hit above: the row's 320 - 300 + 100 = 120.
  EXPECT_EQ(row->convertPointToView({0, 0}, root.get()), (Point{0, 120}));
  EXPECT_EQ(root->convertPointToView({0, 120}, row.get()), (Point{0, 0}));
  auto scaled = makeView(200, 300, 40, 40, 3);
  scaled->setTransform(AffineTransform::scale(2, 2));  // now covers 180..260 x 280..360 on screen
  root->addSubview(scaled);
  EXPECT_EQ(scaled->frame(), Rect(180, 280, 80, 80));
  // The point goes through the inverse transform about the centre (220, 320): (185 - 220) / 2 + 20
  // = 2.5 and (355 - 320) / 2 + 20 = 37.5, inside the 40 x 40 bounds.
  EXPECT_EQ(root->hitTest({185, 355})->tag(), 3);
  // With nullptr as the source the point is taken in the coordinates of the top of the tree. The
  // scaled view's top left corner there is its own (0, 0).
  EXPECT_EQ(scaled->convertPointFromView({180, 280}, nullptr), (Point{0, 0}));
}

TEST(View, FrameBoundsAndCentreStayConsistent) {
  auto v = makeView(10, 20, 100, 50);
  EXPECT_EQ(v->center(), (Point{60, 45}));
  EXPECT_EQ(v->bounds(), Rect(0, 0, 100, 50));
  // The frame is derived from centre and size: 100 - 100 / 2 = 50 and 100 - 50 / 2 = 75.
  v->setCenter({100, 100});
  EXPECT_EQ(v->frame(), Rect(50, 75, 100, 50));
  // The centre stays at (100, 100), so the new corner is 100 - 40 / 2 = 80 on both axes.
  v->setBounds(Rect(0, 0, 40, 40));  // keeps the centre
  EXPECT_EQ(v->frame(), Rect(80, 80, 40, 40));
}

TEST(View, AutoresizingDistributesTheChange) {
  auto root = makeView(0, 0, 300, 200);
  // The superview grows by 100 in both directions, and the mask names the parts that take up the
  // growth; whatever is not named keeps its size. With top and bottom margins flexible, 50 and 50
  // share the 100 equally and y goes from 50 to 100.
  struct Case {
    AutoresizingMask mask;
    Rect before, after;
  } cases[] = {
      {Autoresizing::none, Rect(10, 10, 100, 50), Rect(10, 10, 100, 50)},
      {Autoresizing::flexibleWidth, Rect(10, 10, 100, 50), Rect(10, 10, 200, 50)},
      {Autoresizing::flexibleLeftMargin, Rect(10, 10, 100, 50), Rect(110, 10, 100, 50)},
      {Autoresizing::flexibleWidth | Autoresizing::flexibleHeight, Rect(0, 0, 300, 200), Rect(0, 0, 400, 300)},
      {Autoresizing::flexibleTopMargin | Autoresizing::flexibleBottomMargin, Rect(0, 50, 10, 100), Rect(0, 100, 10, 100)},
      // Both margins flexible: the change splits in proportion to the margins (10 : 190).
      {Autoresizing::flexibleLeftMargin | Autoresizing::flexibleRightMargin, Rect(10, 0, 100, 10), Rect(15, 0, 100, 10)},
  };
  std::vector<ViewRef> views;
  for (auto& c : cases) {
    auto v = std::make_shared<View>(c.before);
    v->setAutoresizingMask(c.mask);
    root->addSubview(v);
    views.push_back(v);
  }
  // The subviews are resized within this call; the frames are compared without a layout pass in
  // between.
  root->setFrame(Rect(0, 0, 400, 300));
  for (size_t i = 0; i < views.size(); ++i) EXPECT_EQ(views[i]->frame(), cases[i].after) << "case " << i;
}

TEST(View, LayoutPassRunsOnceForManyRequestsAndOnTheNextTurn) {
  os::useManualClock();
  auto root = std::make_shared<CountingView>(Rect(0, 0, 100, 100));
  // A new view starts out needing layout, so this first call runs a pass without a request.
  root->layoutIfNeeded();
  EXPECT_EQ(root->layouts, 1);
  root->layoutIfNeeded();
  EXPECT_EQ(root->layouts, 1);  // nothing asked for it
  // A request only marks the view, and a second one adds nothing: the count stays at 1 here and
  // rises by one in the drain below.
  root->setNeedsLayout();
  root->setNeedsLayout();
  EXPECT_EQ(root->layouts, 1);
  os::RunLoop::main().drain();  // the next turn of the run loop lays out
  EXPECT_EQ(root->layouts, 2);
  root->setFrame(Rect(0, 0, 200, 100));  // a size change asks for layout
  root->layoutIfNeeded();
  EXPECT_EQ(root->layouts, 3);
  root->setFrame(Rect(50, 0, 200, 100));  // moving does not
  root->layoutIfNeeded();
  EXPECT_EQ(root->layouts, 3);
}

TEST(View, SuperviewAndWindowHooksComeInOrder) {
  auto window = std::make_shared<FakeWindow>(Rect(0, 0, 320, 480));
  auto container = makeView(0, 0, 10, 10);
  // The view sits one level below the container, so the test sees what a descendant hears when an
  // ancestor moves.
  auto v = std::make_shared<HookView>(Rect(0, 0, 1, 1));
  container->addSubview(v);
  EXPECT_EQ(v->log, (std::vector<std::string>{"willMoveToSuperview", "didMoveToSuperview"}));
  EXPECT_EQ(v->window(), nullptr);
  v->log.clear();
  // The view's own superview does not change here, so just the two window hooks come.
  window->addSubview(container);  // the whole subtree moves into the window
  EXPECT_EQ(v->log, (std::vector<std::string>{"willMoveToWindow", "didMoveToWindow"}));
  EXPECT_EQ(v->window(), window);
  v->log.clear();
  // Both "will" hooks come before both "did" hooks, superview before window in each pair. A "will"
  // handler can thus still rely on the old superview and window.
  v->removeFromSuperview();
  EXPECT_EQ(v->log, (std::vector<std::string>{"willMoveToSuperview(nil)", "willMoveToWindow(nil)", "didMoveToSuperview",
                                              "didMoveToWindow"}));
}

TEST(View, TreeDumpShowsClassFrameTextAndState) {
  auto root = makeView(0, 0, 100, 100, 1);
  auto label = std::make_shared<Label>(Rect(0, 0, 50, 20));
  label->setText("抢");
  label->setTag(3);
  auto hidden = makeView(1, 2, 3, 4);
  hidden->setHidden(true);
  hidden->setAlpha(0.5);
  root->addSubview(label);
  root->addSubview(hidden);
  // Each level is indented by two spaces. Values at their default are left out: the last view has
  // tag 0 and prints none, and the first two print no alpha.
  EXPECT_EQ(dumpTree(*root),
            "View {{0, 0}, {100, 100}} tag=1\n"
            "  Label {{0, 0}, {50, 20}} tag=3 text=\"抢\"\n"
            "  View {{1, 2}, {3, 4}} hidden alpha=0.5\n");
}

TEST(Button, PlacesImageAndTitleByInsetsAndFallsBackToNormalState) {
  auto b = std::make_shared<Button>(Rect(0, 0, 120, 44));
  auto icon = Image::withColor(Color::red(), {20, 20}, 2);
  b->setImage(icon, ControlState::normal);
  b->setTitle("返回", ControlState::normal);
  b->setTitle("按下", ControlState::highlighted);
  // The font fixes the widths used below: a full-width character is as wide as the point size, 15
  // here.
  b->titleLabel()->setFont(Font::systemFont(15));
  b->layoutIfNeeded();
  // 20 (image) + 30 (two 15-point characters) = 50 wide, centred in 120.
  EXPECT_EQ(b->imageView()->frame(), Rect(35, 12, 20, 20));
  EXPECT_EQ(b->titleLabel()->frame().x(), 55);
  EXPECT_EQ(b->titleLabel()->frame().width(), 30);
  b->setContentHorizontalAlignment(ContentHorizontalAlignment::left);
  b->setContentEdgeInsets({0, 10, 0, 0});
  // The right inset is the negative of the left one, so the title's room is shifted and not
  // narrowed.
  b->setTitleEdgeInsets({0, 8, 0, -8});  // moves the title 8 to the right
  b->layoutIfNeeded();
  EXPECT_EQ(b->imageView()->frame().x(), 10);
  // Content inset 10 + image 20 + title inset 8 = 38.
  EXPECT_EQ(b->titleLabel()->frame().x(), 38);
  // Image 20 + title 30 + content inset 10 = 60; the title's own insets cancel out, and the image
  // gives the height of 20.
  EXPECT_EQ(b->sizeThatFits({}), (Size{60, 20}));
  b->setHighlighted(true);
  EXPECT_EQ(b->currentTitle(), "按下");
  EXPECT_EQ(b->currentImage(), icon);  // no highlighted image: the normal one
  b->setHighlighted(false);
  b->setSelected(true);
  // No title was set for the selected state, so the normal one is used, not the highlighted one
  // set earlier.
  EXPECT_EQ(b->currentTitle(), "返回");
  EXPECT_EQ(b->currentTitleColor(), Color::white());  // custom buttons default to white titles
}

TEST(Button, InsetsMoveCentredElementsWithoutCuttingATitleThatHasRoom) {
  auto b = std::make_shared<Button>(Rect(0, 0, 320, 44), ButtonType::custom);
  b->setImage(Image::withColor(Color::white(), {12, 12}, 2), ControlState::normal);
  b->setTitle("有新的派单，点击查看", ControlState::normal);  // 10 characters of 14 points: 140 wide
  b->titleLabel()->setFont(Font::boldSystemFont(14));
  b->titleLabel()->setNumberOfLines(2);
  b->layoutIfNeeded();
  // The group of 12 + 140 is centred: it starts at 84.
  EXPECT_EQ(b->imageView()->frame().x(), 84);
  EXPECT_EQ(b->titleLabel()->frame().x(), 96);
  // A left inset of 295 takes the room from one side only. Centred content moves by half of it,
  // 147.5, since the middle of the remaining room moves by half.
  b->setImageEdgeInsets({0, 295, 0, 0});
  b->setTitleEdgeInsets({0, 0, 0, 28});
  b->layoutIfNeeded();
  EXPECT_EQ(b->titleLabel()->frame().width(), 140);  // whole: the insets leave it room
  EXPECT_EQ(b->titleLabel()->frame().x(), 96 - 14);  // half of the right inset to the left
  EXPECT_EQ(b->imageView()->frame().x(), 84 + 147.5);  // half of the left inset to the right
  EXPECT_EQ(b->imageView()->frame().size, (Size{12, 12}));
  // A title longer than the room wraps on the lines its label allows, as wide as the room.
  b->setTitle("有新的派单，点击查看。有新的派单，点击查看。有新的派单", ControlState::normal);
  b->layoutIfNeeded();
  // 27 characters of 14 points need 378, more than the room of 320 - 12 - 28 = 280, so the title
  // breaks into two lines.
  EXPECT_EQ(b->titleLabel()->frame().width(), 320 - 12 - 28);
  EXPECT_GT(b->titleLabel()->frame().height(), 30);
  EXPECT_LE(b->titleLabel()->frame().height(), 44);
  // One line only: as wide as the room, cut at its end.
  b->titleLabel()->setNumberOfLines(1);
  // The line limit was changed on the label, not on the button, so the button is asked for a new
  // layout explicitly.
  b->setNeedsLayout();
  b->layoutIfNeeded();
  EXPECT_EQ(b->titleLabel()->frame().width(), 320 - 12 - 28);
  EXPECT_LT(b->titleLabel()->frame().height(), 22);
  // Content at the right edge moves by the right inset only.
  b->setTitle("查看", ControlState::normal);
  b->setImageEdgeInsets({});
  b->setTitleEdgeInsets({0, 0, 0, 10});
  b->setContentHorizontalAlignment(ContentHorizontalAlignment::right);
  b->layoutIfNeeded();
  // Nothing is halved here: the title ends at the room's right edge, and the inset moves that edge
  // by its full 10.
  EXPECT_EQ(b->titleLabel()->frame().maxX(), 320 - 10);
}

TEST(ImageView, ContentModesPlaceTheImage) {
  // The image has the same 2:1 shape as the bounds, so aspect fit gives the same result as plain
  // filling; the square image below tells them apart.
  Rect b(0, 0, 100, 50);
  Size s{20, 10};
  struct Case {
    ContentMode mode;
    Rect expected;
  } cases[] = {
      {ContentMode::scaleToFill, Rect(0, 0, 100, 50)},   {ContentMode::scaleAspectFit, Rect(0, 0, 100, 50)},
      {ContentMode::center, Rect(40, 20, 20, 10)},        {ContentMode::topLeft, Rect(0, 0, 20, 10)},
      {ContentMode::bottomRight, Rect(80, 40, 20, 10)},   {ContentMode::right, Rect(80, 20, 20, 10)},
  };
  for (auto& c : cases) EXPECT_EQ(ImageView::rectForContentMode(c.mode, s, b), c.expected);
  // Fit takes the smaller scale, min(100 / 10, 50 / 10) = 5, which leaves 50 free across, 25 on
  // each side.
  EXPECT_EQ(ImageView::rectForContentMode(ContentMode::scaleAspectFit, {10, 10}, b), Rect(25, 0, 50, 50));
  // Fill takes the larger scale, 10, so the height of 100 overflows the bounds by 25 at the top
  // and the bottom.
  EXPECT_EQ(ImageView::rectForContentMode(ContentMode::scaleAspectFill, {10, 10}, b), Rect(0, -25, 100, 100));
}
