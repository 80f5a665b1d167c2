/*
 * Edits text and its attribute runs together, counting positions in UTF-16 units while the text is
 * stored as UTF-8. A range edit cuts the runs at both ends of the range, changes the runs inside
 * it, then fuses equal neighbours, which keeps the run list ordered and without needless splits.
 * Replacement is built from the other operations: two substrings with the new text appended
 * between them.
 */
#include "os/ui/AttributedString.h"

#include <algorithm>

namespace os::ui {

// An empty optional in o means no change, so merging cannot clear a value. UnderlineStyle::none
// counts as set and does overwrite an underline.
void TextAttributes::merge(const TextAttributes& o) {
  if (o.font) font = o.font;
  if (o.foregroundColor) foregroundColor = o.foregroundColor;
  if (o.backgroundColor) backgroundColor = o.backgroundColor;
  if (o.paragraphStyle) paragraphStyle = o.paragraphStyle;
  if (o.kern) kern = o.kern;
  if (o.underlineStyle) underlineStyle = o.underlineStyle;
  if (o.strikethroughStyle) strikethroughStyle = o.strikethroughStyle;
  if (o.baselineOffset) baselineOffset = o.baselineOffset;
  if (o.link) link = o.link;
}

AttributedString::AttributedString(std::string text, const TextAttributes& attributes) : text_(std::move(text)) {
  length_ = os::text::utf16Length(text_);
  // Empty text gets no run, so its attributes are dropped and no zero-length range enters the
  // list.
  if (length_ > 0) runs_.push_back({{0, length_}, attributes});
}

void AttributedString::append(const AttributedString& other) {
  size_t base = length_;
  text_ += other.text_;
  length_ += other.length_;
  for (auto r : other.runs_) {
    // With 5 units already here, the other string's run {0, 3} becomes {5, 3}.
    r.range.location += base;
    runs_.push_back(r);
  }
  coalesce();
}

void AttributedString::append(const std::string& text, const TextAttributes& attributes) {
  append(AttributedString(text, attributes));
}

void AttributedString::splitAt(size_t index) {
  for (size_t i = 0; i < runs_.size(); ++i) {
    auto& r = runs_[i];
    if (index > r.range.location && index < r.range.end()) {
      Run tail{{index, r.range.end() - index}, r.attributes};
      r.range.length = index - r.range.location;
      // Run {0, 10} cut at 4 becomes {0, 4} and {4, 6}. Inserting may move the vector's storage
      // and leave r dangling, so the loop must end here.
      runs_.insert(runs_.begin() + static_cast<long>(i) + 1, tail);
      return;
    }
  }
}

void AttributedString::coalesce() {
  std::vector<Run> out;
  for (auto& r : runs_) {
    if (r.range.length == 0) continue;
    if (!out.empty() && out.back().attributes == r.attributes && out.back().range.end() == r.range.location)
      out.back().range.length += r.range.length;
    else
      out.push_back(r);
  }
  runs_ = std::move(out);
}

void AttributedString::addAttributes(const TextAttributes& attributes, TextRange range) {
  size_t b = std::min(range.location, length_), e = std::min(range.end(), length_);
  if (b >= e) return;
  // After both cuts no run crosses b or e, so the test below selects whole runs.
  splitAt(b);
  splitAt(e);
  for (auto& r : runs_)
    if (r.range.location >= b && r.range.end() <= e) r.attributes.merge(attributes);
  coalesce();
}

void AttributedString::setAttributes(const TextAttributes& attributes, TextRange range) {
  size_t b = std::min(range.location, length_), e = std::min(range.end(), length_);
  if (b >= e) return;
  splitAt(b);
  splitAt(e);
  for (auto& r : runs_)
    if (r.range.location >= b && r.range.end() <= e) r.attributes = attributes;
  coalesce();
}

TextAttributes AttributedString::attributesAt(size_t index, TextRange* effective) const {
  for (auto& r : runs_) {
    if (index >= r.range.location && index < r.range.end()) {
      if (effective) *effective = r.range;
      return r.attributes;
    }
  }
  if (effective) *effective = {index, 0};
  return {};
}

AttributedString AttributedString::substring(TextRange range) const {
  size_t b = std::min(range.location, length_), e = std::min(range.end(), length_);
  AttributedString out;
  if (b >= e) return out;
  out.text_ = os::text::substring(text_, {b, e - b}).value_or("");
  out.length_ = e - b;
  for (auto& r : runs_) {
    // Clips the run to the range and rebases it: range {3, 4} over run {0, 5} gives {0, 2}.
    size_t rb = std::max(b, r.range.location), re = std::min(e, r.range.end());
    if (rb < re) out.runs_.push_back({{rb - b, re - rb}, r.attributes});
  }
  return out;
}

void AttributedString::replaceCharacters(TextRange range, const std::string& text) {
  size_t b = std::min(range.location, length_), e = std::min(range.end(), length_);
  // Text added at the very end has no character at b and takes its attributes from the one before.
  TextAttributes attrs = b < length_ ? attributesAt(b) : (b > 0 ? attributesAt(b - 1) : TextAttributes{});
  // Replacing {1, 2} of "abcd" keeps "a" as head and "d" as tail.
  AttributedString head = substring({0, b}), tail = substring({e, length_ - e});
  head.append(AttributedString(text, attrs));
  head.append(tail);
  *this = std::move(head);
}

}  // namespace os::ui
