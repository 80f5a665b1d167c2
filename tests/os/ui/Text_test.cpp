#include <gtest/gtest.h>

#include "os/ui/Label.h"
#include "os/ui/TextLayout.h"
#include "tests/support/TestSupport.h"

using namespace os::ui;

namespace {
// One line of WenQuanYi Micro Hei at 15 pt (ascent + descent) in the pinned configuration.
constexpr double kLine15 = 18007.0 / 1024;  // 17.585
// Full-width characters only, so that every width is a whole number of ems.
const std::string kAddress = "浙江省杭州市西湖区文三路华星时代广场";  // 18 characters
}  // namespace

TEST(Text, PinnedMeasurementsOfChineseAndLatinText) {
  Font system15 = Font::systemFont(15);
  Font helvetica15 = Font::named("Helvetica", 15).value();
  struct Case {
    const char* text;
    Font font;
    double width, height;
  } cases[] = {
      {"抢单成功", system15, 60.0, kLine15},  // full-width characters: exactly 1 em each
      {"抢", Font::systemFont(27), 27.0, 31.654},
      {"Hello, World", system15, 83.035156, kLine15},
      {"Hello, World", helvetica15, 90.545898, 17.460938},  // with the font's kerning
  };
  for (auto& c : cases) {
    Size s = lineSize(c.text, c.font);
    EXPECT_NEAR(s.width, c.width, 0.01) << c.text << " " << c.font.name();
    EXPECT_NEAR(s.height, c.height, 0.01) << c.text << " " << c.font.name();
  }
}

TEST(Text, LatinWidthsAgreeWithTheFontFileAndScaleWithoutHinting) {
  // The advances read straight from the font file by a separate program.
  int status = 0;
  std::string out = testsupport::run("python3 " + testsupport::fixture("ui/advance_width.py").string() +
                                         " /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf 1234567890 15",
                                     &status);
  ASSERT_EQ(status, 0) << out;
  double expected = std::stod(out);
  Font f = Font::named("Helvetica", 15).value();
  EXPECT_NEAR(lineSize("1234567890", f).width, expected, 10.0 / 1024);  // Pango's unit per glyph
  // No hinting: twice the size is exactly twice the width, for Latin and Chinese alike.
  for (const char* t : {"Hello, World", "收件人地址 Hangzhou"}) {
    double w15 = lineSize(t, Font::systemFont(15)).width, w30 = lineSize(t, Font::systemFont(30)).width;
    EXPECT_NEAR(w30 / w15, 2.0, 1e-3) << t;
  }
}

TEST(Text, BoundingSizeWrapsWithinTheWidthAndStopsAtTheHeight) {
  Font f = Font::named("PingFang-SC-Light", 15).value_or(Font::systemFont(15));
  std::string text = kAddress + kAddress + kAddress + kAddress;  // 72 characters, 13 a line within 200
  Size tall = boundingSize(text, f, {200, 200});
  EXPECT_NEAR(tall.width, 13 * 15.0, 0.01);
  EXPECT_NEAR(tall.height, 6 * kLine15, 0.01);
  Size cut = boundingSize(text, f, {200, 88});  // only the whole lines that fit: 5
  EXPECT_NEAR(cut.height, 5 * kLine15, 0.01);
  TextDrawOptions two;
  two.numberOfLines = 2;
  EXPECT_NEAR(boundingSize(AttributedString(text, TextAttributes(f)), {200, 0}, two).height, 2 * kLine15, 0.01);
  // Unbounded: one line.
  EXPECT_EQ(boundingSize(text, f, {0, 0}), (Size{72 * 15.0, kLine15}));
}

TEST(Text, LineAndParagraphSpacing) {
  Font f = Font::systemFont(15);
  ParagraphStyle ps;
  ps.lineSpacing = 5;
  ps.paragraphSpacing = 10;
  TextAttributes a(f);
  a.paragraphStyle = ps;
  // Two paragraphs; the first wraps into two lines within 100 points (7 characters a line).
  AttributedString text("一二三四五六七八九\n十", a);
  Size s = boundingSize(text, {100, 0});
  EXPECT_NEAR(s.height, 3 * kLine15 + 5 + 10, 0.01);
  EXPECT_NEAR(s.width, 90, 0.01);
}

TEST(Text, AttributedRunsCountUtf16Units) {
  AttributedString s("a😀抢单", TextAttributes(Font::systemFont(12)));
  EXPECT_EQ(s.length(), 5u);  // the emoji is two units
  TextAttributes red;
  red.foregroundColor = Color::red();
  s.addAttributes(red, {3, 1});  // "抢"
  ASSERT_EQ(s.runs().size(), 3u);
  EXPECT_EQ(s.runs()[1].range, (TextRange{3, 1}));
  EXPECT_EQ(s.runs()[1].attributes.font, Font::systemFont(12));
  EXPECT_EQ(s.runs()[1].attributes.foregroundColor, Color::red());
  EXPECT_EQ(s.substring({1, 2}).string(), "😀");
  s.replaceCharacters({3, 2}, "完成了");
  EXPECT_EQ(s.string(), "a😀完成了");
  EXPECT_EQ(s.attributesAt(5).foregroundColor, Color::red());  // the replacement takes the first replaced attributes
  s.setAttributes(TextAttributes(), {0, s.length()});
  EXPECT_EQ(s.runs().size(), 1u);
}

TEST(Text, MissingFacesAreReportedForTheFallback) {
  EXPECT_FALSE(Font::named("DINCondensed-Bold", 36.5));
  EXPECT_FALSE(Font::named("iconfont", 25));
  auto f = Font::named("DINCondensed-Bold", 36.5).value_or(Font::systemFont(36.5));
  EXPECT_EQ(f.pointSize(), 36.5);
  EXPECT_EQ(f.name(), "System");
  for (const char* name : {"PingFangSC-Regular", "PingFangSC-Medium", "PingFang-SC-Regular", "PingFang-SC-Light", "Helvetica"})
    EXPECT_TRUE(Font::named(name, 14)) << name;
  EXPECT_EQ(Font::named("PingFangSC-Medium", 14)->family(), "WenQuanYi Micro Hei");
  EXPECT_EQ(Font::named("Helvetica-Bold", 14)->family(), "DejaVu Sans");
  // The countdown digits' face stands in as a bold condensed face.
  ASSERT_TRUE(Font::named("DINAlternate-Bold", 36.5));
  EXPECT_EQ(Font::named("DINAlternate-Bold", 36.5)->family(), "DejaVu Sans Condensed");
  EXPECT_EQ(Font::named("DINAlternate-Bold", 36.5)->weight(), FontWeight::bold);
}

TEST(Label, SizesToItsTextAndItsLines) {
  auto label = std::make_shared<Label>(Rect(0, 0, 200, 10));
  label->setFont(Font::systemFont(15));
  label->setText(kAddress);  // 270 points on one line
  label->sizeToFit();
  EXPECT_EQ(label->frame().size, (Size{270, 18}));  // rounded up
  label->setNumberOfLines(0);
  Size s = label->sizeThatFits({200, 0});
  EXPECT_EQ(s, (Size{195, std::ceil(2 * kLine15)}));
  label->setNumberOfLines(4);
  label->setText(kAddress + kAddress + kAddress);
  EXPECT_EQ(label->sizeThatFits({200, 0}).height, std::ceil(4 * kLine15));
}

TEST(Label, ShrinksTextToFitItsWidth) {
  auto label = std::make_shared<Label>(Rect(0, 0, 100, 50));
  label->setFont(Font::systemFont(36.5));
  label->setText("00:09:59");
  double natural = lineSize("00:09:59", Font::systemFont(36.5)).width;
  ASSERT_GT(natural, 100);
  EXPECT_EQ(label->actualScaleFactor(), 1);  // off by default
  label->setAdjustsFontSizeToFitWidth(true);
  double k = label->actualScaleFactor();
  EXPECT_LE(lineSize("00:09:59", Font::systemFont(36.5 * k)).width, 100.0 + 1e-6);
  EXPECT_GT(k, 100 / natural * 0.97);
  label->setMinimumScaleFactor(0.9);
  EXPECT_EQ(label->actualScaleFactor(), 0.9);
}
