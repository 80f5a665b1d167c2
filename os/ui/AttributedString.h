#pragma once
// Attributed text: UTF-8 text with runs of attributes (font, colours, paragraph style, kerning,
// underline, strike-through). Ranges and indexes count UTF-16 code units, as on the phone.
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Text.h"
#include "os/ui/Color.h"
#include "os/ui/Font.h"

namespace os::ui {

enum class TextAlignment { left, center, right, justified, natural };
enum class LineBreakMode { byWordWrapping, byCharWrapping, byClipping, byTruncatingHead, byTruncatingTail, byTruncatingMiddle };

using TextRange = os::text::Range;

struct ParagraphStyle {
  double lineSpacing = 0;             // extra space between the lines of a paragraph
  double paragraphSpacing = 0;        // space after a paragraph (before the next one)
  double paragraphSpacingBefore = 0;  // space before a paragraph (not the first)
  TextAlignment alignment = TextAlignment::natural;
  LineBreakMode lineBreakMode = LineBreakMode::byWordWrapping;
  double firstLineHeadIndent = 0;
  double headIndent = 0;
  bool operator==(const ParagraphStyle&) const = default;
};

enum class UnderlineStyle { none = 0, single = 1, thick = 2, double_ = 9 };

struct TextAttributes {
  TextAttributes() = default;
  // The usual pair: TextAttributes(font, colour).
  TextAttributes(std::optional<Font> f, std::optional<Color> color = std::nullopt)
      : font(std::move(f)), foregroundColor(color) {}

  std::optional<Font> font;
  std::optional<Color> foregroundColor;
  std::optional<Color> backgroundColor;
  std::optional<ParagraphStyle> paragraphStyle;
  std::optional<double> kern;
  std::optional<UnderlineStyle> underlineStyle;
  std::optional<UnderlineStyle> strikethroughStyle;
  std::optional<double> baselineOffset;
  std::optional<std::string> link;

  // The attributes set in `other` replace these.
  void merge(const TextAttributes& other);
  bool operator==(const TextAttributes&) const = default;
};

class AttributedString {
 public:
  struct Run {
    TextRange range;
    TextAttributes attributes;
    bool operator==(const Run&) const = default;
  };

  AttributedString() = default;
  AttributedString(std::string text, const TextAttributes& attributes = {});

  const std::string& string() const { return text_; }
  size_t length() const { return length_; }  // UTF-16 units
  bool empty() const { return text_.empty(); }

  void append(const AttributedString& other);
  void append(const std::string& text, const TextAttributes& attributes = {});
  // Merges the attributes into the range (clamped to the text).
  void addAttributes(const TextAttributes& attributes, TextRange range);
  // Replaces all attributes of the range.
  void setAttributes(const TextAttributes& attributes, TextRange range);
  // The new text takes the attributes of the first replaced character (or the one before).
  void replaceCharacters(TextRange range, const std::string& text);
  TextAttributes attributesAt(size_t index, TextRange* effectiveRange = nullptr) const;
  AttributedString substring(TextRange range) const;
  // Runs in order, covering the whole text; neighbours always differ.
  const std::vector<Run>& runs() const { return runs_; }

  bool operator==(const AttributedString&) const = default;

 private:
  std::string text_;
  size_t length_ = 0;
  std::vector<Run> runs_;
  void splitAt(size_t index);
  void coalesce();
};

}  // namespace os::ui
