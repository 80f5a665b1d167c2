/*
 * Builds small view trees, ties them together with constraints and compares the frames that a
 * layout pass produces. Constraints come from three sources, direct construction, visual format
 * strings and anchors, and take part in layout once activated. Each layout test then runs a pass,
 * mostly through layoutIfNeeded on the top view and once through the run loop, before it reads
 * frames. Several tests go on to change a frame, constant, priority or text and lay out again, so
 * they also check that a change reaches the next pass. Frames are relative to the parent view,
 * which matters wherever a constraint crosses between parents.
 */
#include <gtest/gtest.h>

#include "os/foundation/RunLoop.h"
#include "os/ui/Label.h"
#include "os/ui/LayoutConstraint.h"

using namespace os::ui;

namespace {

// Adds an empty view whose frame is left to constraints alone. With the autoresizing translation
// left on, its initial empty frame would count as constraints too and compete with those under
// test. The view is in the tree on return, so constraints to its parent or siblings can be
// activated straight away.
ViewRef placed(const ViewRef& parent) {
  auto v = std::make_shared<View>();
  v->setTranslatesAutoresizingMaskIntoConstraints(false);
  parent->addSubview(v);
  return v;
}

// Shorthand for an equality, a.aa = b.ba * m + c. The constant comes before the multiplier here,
// the reverse of LayoutConstraint::make, so a share of a width needs an explicit 0 first: eq(grab,
// width, box, width, 0, 0.255).
LayoutConstraintRef eq(const ViewRef& a, LayoutAttribute aa, const ViewRef& b, LayoutAttribute ba, double c = 0,
                       double m = 1) {
  return LayoutConstraint::make(a, aa, LayoutRelation::equal, b, ba, m, c);
}

// Compares with a small tolerance because products such as 320 * 0.255 have no exact binary value;
// whole-number frames are compared with == elsewhere.
void expectRect(const Rect& actual, const Rect& expected) {
  EXPECT_NEAR(actual.x(), expected.x(), 1e-6) << toString(actual);
  EXPECT_NEAR(actual.y(), expected.y(), 1e-6) << toString(actual);
  EXPECT_NEAR(actual.width(), expected.width(), 1e-6) << toString(actual);
  EXPECT_NEAR(actual.height(), expected.height(), 1e-6) << toString(actual);
}

}  // namespace

TEST(Layout, EdgesSizesAndCentresResolveIntoFrames) {
  using A = LayoutAttribute;
  auto root = std::make_shared<View>(Rect(0, 0, 320, 480));
  auto box = placed(root);
  auto grab = placed(box);
  auto label = placed(grab);
  LayoutConstraint::activate({
      // A white card: left, right and top of the root, bottom 10 above it.
      eq(box, A::left, root, A::left), eq(box, A::right, root, A::right), eq(box, A::top, root, A::top),
      eq(box, A::bottom, root, A::bottom, -10),
      // Right column: right, top, bottom of the card, 0.255 of its width.
      eq(grab, A::right, box, A::right), eq(grab, A::top, box, A::top), eq(grab, A::bottom, box, A::bottom),
      eq(grab, A::width, box, A::width, 0, 0.255),
      // A 95 x 25 label centred in the column.
      eq(label, A::centerX, grab, A::centerX), eq(label, A::centerY, grab, A::centerY),
      LayoutConstraint::make(label, A::width, LayoutRelation::equal, nullptr, A::notAnAttribute, 1, 95),
      LayoutConstraint::make(label, A::height, LayoutRelation::equal, nullptr, A::notAnAttribute, 1, 25),
  });
  root->layoutIfNeeded();
  EXPECT_EQ(box->frame(), Rect(0, 0, 320, 470));
  expectRect(grab->frame(), Rect(320 - 81.6, 0, 81.6, 470));
  // The label is wider than its column, 95 against 81.6, so centring gives a negative x of -6.7.
  // Constraints to a parent don't clamp a view to the parent's bounds.
  expectRect(label->frame(), Rect((81.6 - 95) / 2, (470 - 25) / 2.0, 95, 25));
  // The root grows: the next layout pass follows.
  root->setFrame(Rect(0, 0, 375, 667));
  // The constraints are not touched again: the new root size alone must make the pass run, giving
  // the card a height of 667 - 10 = 657.
  root->layoutIfNeeded();
  EXPECT_EQ(box->frame(), Rect(0, 0, 375, 657));
  EXPECT_DOUBLE_EQ(grab->frame().width(), 375 * 0.255);
}

TEST(Layout, VisualFormatFillsAndStacks) {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 200));
  auto a = placed(root), b = placed(root), c = placed(root);
  std::map<std::string, ViewRef> views{{"a", a}, {"b", b}, {"c", c}};
  std::map<std::string, double> metrics{{"gap", 10}, {"h", 44}};
  struct Case {
    const char* format;
    size_t count;
  } formats[] = {
      {"H:|-8-[a]-8-|", 2},
      {"H:|[b]|", 2},
      {"H:|-[c(100)]", 2},
      {"V:|[a]-(gap)-[b(h)]|", 4},
      {"V:[c(==b)]-(>=0@750)-|", 2},
  };
  // The count is one constraint per connection plus one per size in brackets. For the fourth
  // format that is top to a, a to b, b's height and b to bottom, so 4. The last format has only
  // c's height and its gap to the bottom.
  for (auto& f : formats) {
    auto cs = LayoutConstraint::withVisualFormat(f.format, 0, metrics, views);
    EXPECT_EQ(cs.size(), f.count) << f.format;
    LayoutConstraint::activate(cs);
  }
  root->layoutIfNeeded();
  // The vertical chain leaves a no height of its own, so it takes what remains: 200 - 10 - 44 =
  // 146. Then b starts at 146 + 10 = 156.
  EXPECT_EQ(a->frame(), Rect(8, 0, 304, 146));
  EXPECT_EQ(b->frame(), Rect(0, 156, 320, 44));
  // Only c's x, width and height are checked. Its vertical position is limited by an inequality
  // alone, so more than one y would satisfy the constraints.
  EXPECT_EQ(c->frame().width(), 100);
  EXPECT_EQ(c->frame().x(), 20);  // the standard spacing from the superview edge
  EXPECT_EQ(c->frame().height(), 44);
}

TEST(Layout, VisualFormatErrorsGiveNothing) {
  auto root = std::make_shared<View>(Rect(0, 0, 100, 100));
  auto a = placed(root);
  std::map<std::string, ViewRef> views{{"a", a}};
  // In order: a view missing from the map, an unclosed bracket, a metric missing from the empty
  // metrics map, text after the closing edge, and a gap that leads to no view. A format that
  // starts well must still yield nothing, not the constraints parsed before the error.
  for (const char* bad : {"H:|-8-[x]|", "H:|-8-[a", "V:|-(nope)-[a]|", "H:[a]-8-|junk", "H:|-8-"})
    EXPECT_TRUE(LayoutConstraint::withVisualFormat(bad, 0, {}, views).empty()) << bad;
}

TEST(Layout, RequiredConstraintsBeatLowerPriorities) {
  using A = LayoutAttribute;
  auto root = std::make_shared<View>(Rect(0, 0, 300, 100));
  auto v = placed(root);
  auto wide = LayoutConstraint::make(v, A::width, LayoutRelation::equal, nullptr, A::notAnAttribute, 1, 250);
  wide->setPriority(750);
  // No priority is set on the cap, so it stays required, while the two widths around it are only
  // preferences that may be broken.
  auto cap = LayoutConstraint::make(v, A::width, LayoutRelation::lessThanOrEqual, nullptr, A::notAnAttribute, 1, 200);
  auto low = LayoutConstraint::make(v, A::width, LayoutRelation::equal, nullptr, A::notAnAttribute, 1, 50);
  low->setPriority(250);
  LayoutConstraint::activate({eq(v, A::left, root, A::left), eq(v, A::top, root, A::top), wide, cap, low,
                              LayoutConstraint::make(v, A::height, LayoutRelation::equal, nullptr, A::notAnAttribute, 1, 10)});
  root->layoutIfNeeded();
  EXPECT_EQ(v->frame().width(), 200);  // the required cap wins over 250 @750, and 250 @750 over 50 @250
  // With the cap gone the two preferences compete directly, and 250 at priority 750 beats 50 at
  // 250.
  cap->setActive(false);
  root->layoutIfNeeded();
  EXPECT_EQ(v->frame().width(), 250);
  // Lowering an active constraint's priority must reorder the competition without reactivating it:
  // 100 is now below the 250 of `low`, so the width falls to 50.
  wide->setPriority(100);
  root->layoutIfNeeded();
  EXPECT_EQ(v->frame().width(), 50);
}

TEST(Layout, ConstantChangesApplyAtTheNextPass) {
  os::useManualClock();
  using A = LayoutAttribute;
  auto root = std::make_shared<View>(Rect(0, 0, 320, 480));
  auto bar = placed(root);
  auto bottom = eq(bar, A::bottom, root, A::bottom, -0);
  LayoutConstraint::activate({bottom, eq(bar, A::left, root, A::left), eq(bar, A::right, root, A::right),
                              bar->heightAnchor().equalToConstant(70)});
  root->layoutIfNeeded();
  EXPECT_EQ(bar->frame(), Rect(0, 410, 320, 70));
  bottom->setConstant(-216);  // the keyboard came up
  // No layoutIfNeeded here: changing the constant must itself schedule a pass, which runs when the
  // main loop is drained. The bar's bottom moves to 480 - 216 = 264 and its top to 264 - 70 = 194.
  os::RunLoop::main().drain();
  EXPECT_EQ(bar->frame(), Rect(0, 194, 320, 70));
}

TEST(Layout, LabelsHugTheirTextAndSiblingsFollow) {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 100));
  auto name = std::make_shared<Label>();
  name->setTranslatesAutoresizingMaskIntoConstraints(false);
  name->setFont(Font::systemFont(15));
  name->setText("Hangzhou");
  root->addSubview(name);
  auto tag = placed(root);
  // The name gets a position but no width or height, so its size has to come from its intrinsic
  // content size. The tag hangs on the name's right edge and moves with the text.
  LayoutConstraint::activate({
      name->leftAnchor().equalTo(root->leftAnchor(), 16), name->topAnchor().equalTo(root->topAnchor(), 20),
      tag->leftAnchor().equalTo(name->rightAnchor(), 8), tag->centerYAnchor().equalTo(name->centerYAnchor()),
      tag->widthAnchor().equalToConstant(44), tag->heightAnchor().equalToConstant(18)});
  root->layoutIfNeeded();
  Size text = name->intrinsicContentSize();
  EXPECT_GT(text.width, 40);
  EXPECT_EQ(name->frame(), Rect(16, 20, text.width, text.height));
  EXPECT_EQ(tag->frame().x(), 16 + text.width + 8);
  // Only the text changes. The label must ask for a new layout itself, and the expected x is
  // measured afresh below because `text` still holds the shorter string's size.
  name->setText("Hangzhou Xihu");
  root->layoutIfNeeded();
  EXPECT_EQ(tag->frame().x(), 16 + name->intrinsicContentSize().width + 8);
  EXPECT_GT(name->frame().width(), text.width);
}

TEST(Layout, ConstraintsBetweenCousinsUseTheCommonAncestor) {
  using A = LayoutAttribute;
  auto root = std::make_shared<View>(Rect(0, 0, 320, 480));
  // These two parents keep their autoresizing translation, so the frames given here stay fixed
  // while the views inside them are placed by constraints.
  auto left = std::make_shared<View>(Rect(0, 100, 160, 100));
  auto right = std::make_shared<View>(Rect(160, 150, 160, 100));
  root->addSubview(left);
  root->addSubview(right);
  auto icon = placed(left);
  auto text = placed(right);
  auto c = eq(text, A::top, icon, A::bottom, 10);
  LayoutConstraint::activate({c, icon->leftAnchor().equalTo(left->leftAnchor(), 16), icon->topAnchor().equalTo(left->topAnchor(), 20),
                              icon->widthAnchor().equalToConstant(22), icon->heightAnchor().equalToConstant(28),
                              text->leftAnchor().equalTo(right->leftAnchor()), text->widthAnchor().equalToConstant(80),
                              text->heightAnchor().equalToConstant(16)});
  // The two ends have different parents, so the constraint is held by the nearest view above both.
  // Edges have to be converted to shared coordinates before they can be compared.
  EXPECT_EQ(c->installedOn(), root);
  root->layoutIfNeeded();
  EXPECT_EQ(icon->frame(), Rect(16, 20, 22, 28));
  // icon bottom on screen: 100 + 48 = 148; +10 = 158; in `right` (at y 150): 8.
  EXPECT_EQ(text->frame(), Rect(0, 8, 80, 16));
  // Removing a view removes the constraints that tie it to the rest.
  icon->removeFromSuperview();
  EXPECT_FALSE(c->isActive());
}

// A list row as the grab list builds it: everything placed by constraints against the card, the
// right column and earlier siblings; labels hug their text where no width is given.
TEST(Layout, ListRowOfConstraintsResolvesLikeTheScreenExpects) {
  using A = LayoutAttribute;
  auto content = std::make_shared<View>(Rect(0, 0, 375, 150));
  auto box = placed(content);
  auto grab = placed(box);
  auto make = [&](const ViewRef& parent, const std::string& text, double size) {
    auto l = std::make_shared<Label>();
    l->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The named font may not be installed, and the fallback can have other metrics. That is why
    // the one height not fixed by a constraint, the address's, is compared with its measured size
    // at the end.
    l->setFont(Font::named("PingFang-SC-Regular", size).value_or(Font::systemFont(size)));
    l->setText(text);
    parent->addSubview(l);
    return l;
  };
  auto grabLabel = make(grab, "抢", 27);
  auto timeLabel = make(grab, "取件时间", 14);
  auto icon = placed(box);
  auto distance = make(box, "1.2公里", 14);
  auto address = make(box, "浙江省杭州市西湖区文三路", 15);
  // Fixes the height as well as the width, despite the name.
  auto fixedW = [](const ViewRef& v, double w, double h) {
    return std::vector<LayoutConstraintRef>{v->widthAnchor().equalToConstant(w), v->heightAnchor().equalToConstant(h)};
  };
  std::vector<LayoutConstraintRef> cs = {
      eq(box, A::left, content, A::left), eq(box, A::right, content, A::right), eq(box, A::top, content, A::top),
      eq(box, A::bottom, content, A::bottom, -10),
      eq(grab, A::right, box, A::right), eq(grab, A::top, box, A::top), eq(grab, A::bottom, box, A::bottom),
      eq(grab, A::width, box, A::width, 0, 0.255),
      eq(grabLabel, A::centerX, grab, A::centerX), eq(grabLabel, A::centerY, grab, A::centerY),
      eq(timeLabel, A::centerX, grab, A::centerX), eq(timeLabel, A::bottom, grabLabel, A::top, -12),
      icon->leftAnchor().equalTo(box->leftAnchor(), 16), icon->topAnchor().equalTo(box->topAnchor(), 20),
      distance->rightAnchor().equalTo(grab->leftAnchor(), -8), distance->centerYAnchor().equalTo(icon->centerYAnchor()),
      address->leftAnchor().equalTo(icon->rightAnchor(), 8), address->topAnchor().equalTo(icon->topAnchor(), 2),
      address->rightAnchor().equalTo(distance->leftAnchor(), -8),
  };
  for (auto& v : {fixedW(grabLabel, 95, 25), fixedW(timeLabel, 95, 12), fixedW(icon, 22, 28), fixedW(distance, 66, 12)})
    cs.insert(cs.end(), v.begin(), v.end());
  // The measured width too, lowered so that the pins on both sides win.
  auto measured = address->widthAnchor().equalToConstant(180);
  // The pins leave the address 375 - 95.625 - 8 - 66 - 8 - 46 = 151.375 wide, so a required 180
  // would contradict them. At 999, just below required, it gives way.
  measured->setPriority(999);
  cs.push_back(measured);
  LayoutConstraint::activate(cs);
  content->layoutIfNeeded();
  double gw = 375 * 0.255;
  expectRect(grab->frame(), Rect(375 - gw, 0, gw, 140));
  expectRect(grabLabel->frame(), Rect((gw - 95) / 2, (140 - 25) / 2.0, 95, 25));
  // Chained from the label below: that one's top is at 57.5, the gap of 12 puts this bottom at
  // 45.5, and the height of 12 puts the top at 33.5.
  expectRect(timeLabel->frame(), Rect((gw - 95) / 2, 57.5 - 12 - 12, 95, 12));
  // The y follows the icon's centre, 20 + 28 / 2 = 34, less half of this label's height of 12,
  // giving 28.
  expectRect(distance->frame(), Rect(375 - gw - 8 - 66, 28, 66, 12));
  double addressLeft = 16 + 22 + 8, addressRight = 375 - gw - 8 - 66 - 8;
  expectRect(address->frame(), Rect(addressLeft, 22, addressRight - addressLeft, address->intrinsicContentSize().height));
}
