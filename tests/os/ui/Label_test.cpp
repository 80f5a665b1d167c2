// Where a label puts its text: the alignment of plain and attributed text, seen in the drawn picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "os/ui/Label.h"
#include "os/ui/Snapshot.h"
#include "tests/support/TestSupport.h"

using namespace os::ui;

namespace {

constexpr double kRowHeight = 60, kWidth = 240, kScale = 2;

// The columns of a band of rows that hold ink (any pixel darker than the white background).
struct Ink {
  int left = -1, right = -1;  // first and last inked column; -1 when blank
};
Ink inkOf(const Image& image, int top, int bottom) {
  Ink ink;
  for (int x = 0; x < image.pixelWidth(); ++x)
    for (int y = top; y < bottom; ++y)
      if (image.pixelAt(x, y)[0] < 200) {
        if (ink.left < 0) ink.left = x;
        ink.right = x;
        break;
      }
  return ink;
}

AttributedString styled(const std::string& text, std::optional<TextAlignment> own = std::nullopt) {
  TextAttributes a(Font::systemFont(18), Color::black());
  if (own) {
    ParagraphStyle style;
    style.alignment = *own;
    style.lineSpacing = 4;
    a.paragraphStyle = style;
  }
  return AttributedString(text, a);
}

enum class Where { left, centre, right };

}  // namespace

TEST(Label, AlignsAttributedTextLikePlainText) {
  const std::string kTwoLines = "修复了若干问题\n建议立即升级";  // no full stops: their ink sits left in their box
  struct Case {
    const char* name;
    std::function<void(Label&)> set;
    Where line1, line2;
  } cases[] = {
      {"plain, centred", [](Label& l) { l.setTextAlignment(TextAlignment::center); l.setText("取件时间"); },
       Where::centre, Where::centre},
      {"attributed, centred before the text",
       [](Label& l) { l.setTextAlignment(TextAlignment::center); l.setAttributedText(styled("取件时间")); },
       Where::centre, Where::centre},
      {"attributed, centred after the text",
       [](Label& l) { l.setAttributedText(styled("取件时间")); l.setTextAlignment(TextAlignment::center); },
       Where::centre, Where::centre},
      {"attributed, right-aligned label",
       [](Label& l) { l.setTextAlignment(TextAlignment::right); l.setAttributedText(styled("取件时间")); },
       Where::right, Where::right},
      {"attributed, two paragraphs centred",
       [&](Label& l) { l.setTextAlignment(TextAlignment::center); l.setAttributedText(styled(kTwoLines)); },
       Where::centre, Where::centre},
      {"own alignment wins over the label's set before it",
       [](Label& l) { l.setTextAlignment(TextAlignment::center); l.setAttributedText(styled("取件时间", TextAlignment::right)); },
       Where::right, Where::right},
      {"the label's alignment set afterwards wins over the text's own",
       [](Label& l) { l.setAttributedText(styled("取件时间", TextAlignment::right)); l.setTextAlignment(TextAlignment::center); },
       Where::centre, Where::centre},
      {"new text drops the earlier override",
       [](Label& l) {
         l.setAttributedText(styled("取件"));
         l.setTextAlignment(TextAlignment::center);
         l.setAttributedText(styled("取件时间", TextAlignment::left));
       },
       Where::left, Where::left},
      {"attributed, natural alignment", [](Label& l) { l.setAttributedText(styled("取件时间")); }, Where::left,
       Where::left},
  };
  const int n = static_cast<int>(std::size(cases));
  auto sheet = std::make_shared<View>(Rect(0, 0, kWidth, kRowHeight * n));
  sheet->setBackgroundColor(Color::white());
  std::vector<std::shared_ptr<Label>> labels;
  for (int i = 0; i < n; ++i) {
    auto label = std::make_shared<Label>(Rect(0, kRowHeight * i, kWidth, kRowHeight));
    label->setNumberOfLines(0);
    cases[i].set(*label);
    sheet->addSubview(label);
    labels.push_back(label);
  }
  auto image = snapshotImage(*sheet, kScale);
  testsupport::writeScreen("label_alignment", image->pngData());

  const int width = static_cast<int>(kWidth * kScale);
  auto check = [&](const char* name, const char* which, Ink ink, Where where) {
    ASSERT_GE(ink.left, 0) << name << ": " << which << " is blank";
    int before = ink.left, after = width - 1 - ink.right;
    switch (where) {
      case Where::left: EXPECT_LT(before, 6) << name << ": " << which; break;
      case Where::right: EXPECT_LT(after, 6) << name << ": " << which; break;
      case Where::centre:
        EXPECT_GT(before, 20) << name << ": " << which;
        EXPECT_NEAR(before, after, 6) << name << ": " << which;
        break;
    }
  };
  for (int i = 0; i < n; ++i) {
    int top = static_cast<int>(kRowHeight * kScale * i), bottom = static_cast<int>(kRowHeight * kScale * (i + 1));
    bool twoLines = labels[i]->text().find('\n') != std::string::npos;
    if (!twoLines) {
      check(cases[i].name, "the line", inkOf(*image, top, bottom), cases[i].line1);
      continue;
    }
    // Each line on its own: the lines meet at the label's vertical middle.
    int middle = (top + bottom) / 2;
    check(cases[i].name, "line 1", inkOf(*image, top, middle), cases[i].line1);
    check(cases[i].name, "line 2", inkOf(*image, middle, bottom), cases[i].line2);
  }
}

namespace {

// The inked stretches of columns of a band of rows [top, bottom) of a picture on white, left to right:
// a column counts when any pixel of it is not white; a stretch ends at a blank column.
struct LabelEmojiStretch {
  int left = 0, right = 0;
  int inked = 0;      // pixels that are not white
  int colourful = 0;  // pixels whose channels differ widely (not grey, not black)
};
std::vector<LabelEmojiStretch> labelEmojiStretches(const Image& image, int top, int bottom) {
  std::vector<LabelEmojiStretch> found;
  bool inside = false;
  for (int x = 0; x < image.pixelWidth(); ++x) {
    int inked = 0, colourful = 0;
    for (int y = top; y < bottom; ++y) {
      auto p = image.pixelAt(x, y);
      int high = std::max({int(p[0]), int(p[1]), int(p[2])}), low = std::min({int(p[0]), int(p[1]), int(p[2])});
      if (low < 235) ++inked;
      if (high - low > 80) ++colourful;
    }
    if (inked && !inside) found.push_back({x, x, 0});
    if (inked) {
      found.back().right = x;
      found.back().inked += inked;
      found.back().colourful += colourful;
    }
    inside = inked > 0;
  }
  return found;
}

}  // namespace

// A sender's name or a message with emoji: each emoji is drawn as its colour picture (no box with its
// code), and a joined sequence (a family: four people joined by zero-width joiners) as one picture
// (its font draws it as grey figures on a grey tile: a filled square, not a box with four codes).
TEST(Label, DrawsCommonEmojiInColourAndAJoinedSequenceAsOnePicture) {
  const double kEmojiSize = 24, kSheetWidth = 300;
  auto sheet = std::make_shared<View>(Rect(0, 0, kSheetWidth, 90));
  sheet->setBackgroundColor(Color::white());
  auto emoji = std::make_shared<Label>(Rect(8, 0, kSheetWidth - 16, 45));
  emoji->setFont(Font::systemFont(kEmojiSize));
  emoji->setText("🚚   📦   🔔   👨‍👩‍👧‍👦");
  sheet->addSubview(emoji);
  auto name = std::make_shared<Label>(Rect(8, 45, kSheetWidth - 16, 45));
  name->setFont(Font::systemFont(16));
  name->setText("寄件人：陈先生🚚 您有新包裹📦");
  sheet->addSubview(name);
  auto image = snapshotImage(*sheet, kScale);
  testsupport::writeScreen("label_emoji", image->pngData());

  auto stretches = labelEmojiStretches(*image, 0, static_cast<int>(45 * kScale));
  ASSERT_EQ(stretches.size(), 4u) << "the four emoji, each one picture (a box with a code draws as several)";
  const int em = static_cast<int>(kEmojiSize * kScale);
  for (size_t i = 0; i < stretches.size(); ++i) {
    int width = stretches[i].right - stretches[i].left + 1;
    EXPECT_GT(width, em / 2) << "emoji " << i;
    EXPECT_LT(width, em * 3 / 2) << "emoji " << i << " is one picture, about as wide as the text is high";
    // A picture fills much of its square; a box with a code is a thin frame around small digits.
    EXPECT_GT(stretches[i].inked, width * em * 2 / 5) << "emoji " << i << " is a picture";
    if (i < 3) {
      EXPECT_GT(stretches[i].colourful, em) << "emoji " << i << " is drawn in colour";
    }
  }
  // The name line draws its emoji in colour too.
  int colourful = 0;
  for (const auto& s : labelEmojiStretches(*image, static_cast<int>(45 * kScale), static_cast<int>(90 * kScale)))
    colourful += s.colourful;
  EXPECT_GT(colourful, 2 * 16 * kScale);
}
