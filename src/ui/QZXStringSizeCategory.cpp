/*
 * Measures text by turning it into attributed strings for the layout calls, and builds a string
 * whose colour and font change at given indexes. The measuring functions differ in whether a
 * maximum size bounds the layout. No function here keeps state between calls.
 */
#include "ui/QZXStringSizeCategory.h"

#include <algorithm>

#include "os/foundation/Text.h"
#include "os/ui/TextLayout.h"

os::ui::Size sizeWithFont(const std::string& text, const os::ui::Font& font, os::ui::Size maxSize) {
  return os::ui::boundingSize(os::ui::AttributedString(text, os::ui::TextAttributes(font)), maxSize);
}

os::ui::Size qz_sizeWithFont(const std::string& text, const os::ui::Font& font) {
  return os::ui::lineSize(os::ui::AttributedString(text, os::ui::TextAttributes(font)));
}

os::ui::Size qz_sizeWithFont(const std::string& text, const os::ui::Font& font, os::ui::Size maxSize,
                             os::ui::LineBreakMode lineBreakMode) {
  os::ui::AttributedString attributed(text);
  const os::ui::TextRange whole{0, attributed.length()};
  os::ui::TextAttributes paragraph;
  os::ui::ParagraphStyle style;
  style.lineBreakMode = lineBreakMode;
  paragraph.paragraphStyle = style;
  attributed.addAttributes(paragraph, whole);
  // Setting the font replaces the paragraph style set just before.
  attributed.setAttributes(os::ui::TextAttributes(font), whole);
  return os::ui::boundingSize(attributed, maxSize);
}

os::ui::AttributedString attributedColorfulTextWithIndexArray(const std::string& text, const os::Value& indexArray,
                                                              const std::vector<os::ui::Color>& colorArray,
                                                              const std::vector<os::ui::Font>& fontArray) {
  os::ui::AttributedString attributed(text);
  if (!indexArray.is_array() || indexArray.empty() || colorArray.empty() || fontArray.empty()) return attributed;
  const std::size_t n = std::min({indexArray.size(), colorArray.size(), fontArray.size()});
  const long long length = static_cast<long long>(attributed.length());
  for (std::size_t k = 0; k < n; ++k) {
    const long long start = os::intValue(indexArray[k]);
    // The last pair used runs to the end of the text. Indexes 0, 2, 4 with three colours and two
    // fonts give n = 2, so a 6-unit text gets runs 0 to 2 and 2 to 6.
    const long long end = k + 1 < n ? os::intValue(indexArray[k + 1]) : length;
    // Must precede the casts below, which would turn a negative number into a huge one. Indexes 3,
    // 1 over 6 units with n = 2 skip the first run and style 1 to 6 with the second pair.
    if (start < 0 || end <= start) continue;
    attributed.addAttributes(os::ui::TextAttributes(fontArray[k], colorArray[k]),
                             os::ui::TextRange{static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)});
  }
  return attributed;
}
