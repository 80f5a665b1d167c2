#pragma once
// GB 18030 text, the encoding Chinese label and receipt printers read: UTF-8 in, GB 18030 bytes out,
// through ICU's converter. Every Unicode scalar value has a GB 18030 form (one, two or four bytes);
// what has none (ill-formed UTF-8, a lone surrogate) is an error, never a substitution character.
//
//   auto bytes = os::text::encodeGB18030("扫码有惊喜");   // 10 bytes
//   if (!bytes) log(bytes.error());
//
// Safe on any thread (each thread keeps its own converter, made once).
#include <string>
#include <string_view>
#include <vector>

#include "os/foundation/Result.h"

namespace os::text {

// The error domain of the conversions below; code 1: the text has no GB 18030 form.
inline constexpr const char* kGB18030ErrorDomain = "os.text.gb18030";

// The GB 18030 bytes of a UTF-8 text; an error naming the first byte offset that has no form.
Result<std::string> encodeGB18030(std::string_view utf8);
// The UTF-8 text of GB 18030 bytes; an error for a byte sequence that is not GB 18030.
Result<std::string> decodeGB18030(std::string_view gb18030);

// How a Chinese label printer's fixed-cell font (TSPL's "TSS24.BF2") lays text out, so that the phone
// can tell in advance what fits in a field of a label and the printer draws exactly that: each
// user-perceived character (grapheme cluster: an emoji sequence, a letter with its accents) takes one
// cell; a cell is half as wide as the font is high for a character that starts with an ASCII one (a
// single byte in GB 18030), as wide as high for any other (Chinese, full-width forms, "…", emoji).
struct PrinterCell {
  std::string text;  // the character's UTF-8
  int halves = 2;    // 1: a half-width cell, 2: a full-width one
};
// The cells of a text, in order; invalid UTF-8 is read as U+FFFD (a full cell).
std::vector<PrinterCell> printerCells(std::string_view utf8);
// A cell's width in dots, the font `heightDots` high and stretched `magnification` times sideways.
inline int printerCellWidth(const PrinterCell& cell, int heightDots, int magnification = 1) {
  return cell.halves * heightDots / 2 * magnification;
}

}  // namespace os::text
