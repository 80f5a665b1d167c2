#pragma once
// Measuring text and colouring parts of it. Sizes are points; indexes count UTF-16 code units.
#include <string>
#include <vector>

#include "os/foundation/Value.h"
#include "os/ui/AttributedString.h"
#include "os/ui/Color.h"
#include "os/ui/Font.h"
#include "os/ui/Geometry.h"

// The bounding size of the text drawn with `font`, wrapping its lines within `maxSize`.
os::ui::Size sizeWithFont(const std::string& text, const os::ui::Font& font, os::ui::Size maxSize);
// The size of the text on one line with `font`.
os::ui::Size qz_sizeWithFont(const std::string& text, const os::ui::Font& font);
// As sizeWithFont(text, font, maxSize): the text gets a paragraph style with `lineBreakMode`, but the
// font is then set over the whole text replacing every attribute, so the mode takes no part in the
// measurement. Callers lay out with sizes measured so.
os::ui::Size qz_sizeWithFont(const std::string& text, const os::ui::Font& font, os::ui::Size maxSize,
                             os::ui::LineBreakMode lineBreakMode);

// The text with colour and font runs: with n the smallest count of the three lists, the characters
// from indexes[k] up to indexes[k+1] get colors[k] and fonts[k] (k < n - 1), those from
// indexes[n-1] to the end get colors[n-1] and fonts[n-1]. Index values are read as 32-bit integers;
// surplus entries of the longer lists are ignored. Any list empty (or not an array, for the indexes):
// the plain text.
os::ui::AttributedString attributedColorfulTextWithIndexArray(const std::string& text, const os::Value& indexArray,
                                                              const std::vector<os::ui::Color>& colorArray,
                                                              const std::vector<os::ui::Font>& fontArray);
