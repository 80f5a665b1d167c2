#pragma once
// Text measurement and drawing with Pango over the pinned font configuration (72 dpi, no hinting:
// the same numbers on every machine).
//
// Text is laid out in lines: paragraphs split at line breaks, lines wrap at words (long words and
// Chinese text at characters); when a line limit or the height cuts the text, the last line shown is
// truncated as the line break mode says (an ellipsis for the truncating modes, cut for the others).
// Line spacing goes between the lines of a paragraph, paragraph spacing between paragraphs.
#include <cstdint>
#include <optional>
#include <string>

#include "os/ui/AttributedString.h"
#include "os/ui/Geometry.h"

namespace os::ui {

struct TextDrawOptions {
  int numberOfLines = 0;                        // 0: no limit
  std::optional<LineBreakMode> lineBreakMode;   // overrides the paragraph styles' mode
  std::optional<TextAlignment> alignment;       // overrides the paragraph styles' alignment
  std::optional<Font> defaultFont;              // for runs without a font (system font 12 otherwise)
  std::optional<Color> defaultColor;            // for runs without a colour (black otherwise)
  double fontScale = 1;                         // every font scaled (shrink to fit)
};

// The size the text takes laid out in lines within `maxSize` (a width or height <= 0, or very large,
// is unbounded): the widest line and the height of the lines that fit (at least one). Fractional.
Size boundingSize(const AttributedString& text, Size maxSize, const TextDrawOptions& options = {});
Size boundingSize(const std::string& text, const Font& font, Size maxSize, int numberOfLines = 0);
// The size of the text on one line per paragraph, unbounded.
Size lineSize(const AttributedString& text, const TextDrawOptions& options = {});
Size lineSize(const std::string& text, const Font& font);

// How many times, so far, a kept text layout had to be laid out again (shaped) to be drawn, because
// the drawing differed in scale or surface from the one it was laid out for. Text drawn again the
// same way is not laid out again. For tests; any thread.
std::uint64_t textRelayoutCount();

}  // namespace os::ui
