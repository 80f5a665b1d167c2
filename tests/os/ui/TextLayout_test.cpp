#include <gtest/gtest.h>

#include "os/foundation/UTF8.h"
#include "os/ui/Label.h"
#include "os/ui/Snapshot.h"
#include "os/ui/TextLayout.h"
#include "os/ui/View.h"
#include "tests/support/TestSupport.h"

using namespace os::ui;

namespace {

// The text with a red run over its last two UTF-16 units (or all of it when shorter), as a server
// value shown with a highlighted tail would be.
AttributedString withRedTail(const std::string& text) {
  AttributedString s(text, TextAttributes(Font::systemFont(15)));
  TextAttributes red;
  red.foregroundColor = Color::red();
  size_t n = s.length();
  s.addAttributes(red, {n > 2 ? n - 2 : 0, n > 2 ? 2 : n});
  return s;
}

}  // namespace

TEST(TextLayout, IllFormedUtf8IsLaidOutAsReplacementCharacters) {
  const std::string cases[] = {
      "a\xEB\xEB b",                   // a web page's text with a cut-short character
      "\xEB",                          // nothing but a cut-short lead
      "收件人\xE4\xB8",                // a Chinese character cut short at the end
      "\xF0\x9F\x98 x \xF0\x9F\x98\x80",  // an emoji cut short before a whole one
      "\xEB\n\x80\x80\r\n\xFF",        // paragraphs of nothing but bad bytes
      "\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80 long enough to wrap at forty points",
  };
  for (const auto& text : cases) {
    AttributedString bad = withRedTail(text);
    AttributedString good = withRedTail(os::text::validUTF8(text));
    ASSERT_EQ(bad.length(), good.length()) << text;
    for (Size limit : {Size{0, 0}, Size{40, 0}, Size{40, 20}}) {
      EXPECT_EQ(boundingSize(bad, limit), boundingSize(good, limit)) << text << " in " << limit.width;
      TextDrawOptions two;
      two.numberOfLines = 2;
      two.lineBreakMode = LineBreakMode::byTruncatingTail;
      EXPECT_EQ(boundingSize(bad, limit, two), boundingSize(good, limit, two)) << text;
    }
    EXPECT_EQ(lineSize(bad), lineSize(good)) << text;
    EXPECT_GT(lineSize(bad).width, 0) << text;
  }
}

TEST(TextLayout, ALabelShowsIllFormedTextAsItsReplacementCharacters) {
  auto host = std::make_shared<View>(Rect(0, 0, 160, 60));
  host->setBackgroundColor(Color::white());
  auto bad = std::make_shared<Label>(Rect(8, 8, 144, 20));
  bad->setAttributedText(withRedTail("运单 a\xEB\xEB b"));
  auto good = std::make_shared<Label>(Rect(8, 32, 144, 20));
  good->setAttributedText(withRedTail("运单 a\uFFFD\uFFFD b"));
  host->addSubview(bad);
  host->addSubview(good);
  testsupport::writeScreen("TextLayout_illFormedUtf8", snapshot(*host));
  // Both lines read the same: the bad bytes are drawn as the replacement characters.
  EXPECT_TRUE(snapshot(*bad) == snapshot(*good));
}
