/*
 * Checks text measuring and the building of coloured text. The measuring test takes the width of
 * the text on one line first and then limits width and height, so the expected line counts follow
 * from the first result. The colouring test pairs start indexes with colours and fonts and
 * inspects the resulting runs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/ui/TextLayout.h"
#include "ui/QZXStringSizeCategory.h"

using os::ui::Color;
using os::ui::Font;
using os::ui::Size;

TEST(TextSize, WrapsWithinTheMaximumWidthAndTheLineBreakModeTakesNoPart) {
  const Font font = Font::systemFont(14);
  const std::string text = "快递员已到达取件地址，请准备好您的包裹并核对取件码 123456";
  const Size oneLine = qz_sizeWithFont(text, font);
  // More than 200 wide means that a limit of 100 needs at least three lines, which the height
  // check below relies on.
  EXPECT_GT(oneLine.width, 200);
  EXPECT_NEAR(oneLine.height, font.lineHeight(), 1.0);

  const Size wrapped = sizeWithFont(text, font, Size{100, 1000});
  EXPECT_LE(wrapped.width, 100);
  EXPECT_GE(wrapped.height, 3 * font.lineHeight() - 1);
  // Room for two lines only, while the full text needs three or more, so the height limit has to
  // cut it.
  const Size cut = sizeWithFont(text, font, Size{100, 2 * font.lineHeight() + 1});
  EXPECT_LE(cut.height, 2 * font.lineHeight() + 1);

  for (auto mode : {os::ui::LineBreakMode::byWordWrapping, os::ui::LineBreakMode::byClipping,
                    os::ui::LineBreakMode::byTruncatingTail, os::ui::LineBreakMode::byCharWrapping}) {
    EXPECT_EQ(qz_sizeWithFont(text, font, Size{100, 1000}, mode), wrapped);
  }
}

TEST(ColorfulText, ColoursAndFontsRunFromEachIndexToTheNext) {
  const std::string text = "取件码：123456，请核对";  // 14 UTF-16 units
  const Font small = Font::systemFont(12), big = Font::boldSystemFont(18), unused = Font::systemFont(30);
  const Color gray = Color::rgb(0x999999), red = Color::rgb(0xFF3B30);
  // Three colours: the fourth index and font are surplus.
  auto s = attributedColorfulTextWithIndexArray(text, os::Value::array({0, "4", 10, 12}), {gray, red, gray},
                                                {small, big, small, unused});
  ASSERT_EQ(s.string(), text);
  // The shortest list sets the number of runs: four indexes and four fonts, but three colours. The
  // second index is the text "4" and still counts as a number.
  ASSERT_EQ(s.runs().size(), 3u);
  EXPECT_EQ(s.runs()[0].range, (os::text::Range{0, 4}));
  EXPECT_EQ(s.runs()[0].attributes, os::ui::TextAttributes(small, gray));
  // A range is a start and a length: from index 4 up to the next index 10 gives {4, 6}.
  EXPECT_EQ(s.runs()[1].range, (os::text::Range{4, 6}));
  EXPECT_EQ(s.runs()[1].attributes, os::ui::TextAttributes(big, red));
  EXPECT_EQ(s.runs()[2].range, (os::text::Range{10, 4}));  // the last used index runs to the end
  EXPECT_EQ(s.runs()[2].attributes, os::ui::TextAttributes(small, gray));

  // With no indexes, no colours or no fonts there is no complete run, and the text comes back
  // without attributes.
  for (const auto& plain : {attributedColorfulTextWithIndexArray(text, os::Value::array(), {gray}, {small}),
                            attributedColorfulTextWithIndexArray(text, os::Value(), {gray}, {small}),
                            attributedColorfulTextWithIndexArray(text, os::Value::array({0}), {}, {small}),
                            attributedColorfulTextWithIndexArray(text, os::Value::array({0}), {gray}, {})}) {
    EXPECT_EQ(plain, os::ui::AttributedString(text));
  }
}
