#pragma once
// The two exchanges of waybill printing with a label printer: the label job (the fourteen waybill
// values stored in the printer with TSPL DOWNLOAD, then the carrier's stored program started with
// RUN) and the paper and cover query. Only builds bytes; made where needed, keeps no state.
//
// A job is one line in GB 18030: fourteen `DOWNLOAD "&NAME",<byte length>,<value>` back to back,
// then `RUN "<carrier>.BAS"` and the only CR LF. The lengths are exact GB 18030 byte counts, so the
// printer knows where each value ends whatever it holds.
//
// Each text value is cut to what the printer's program shows of it (textField): the program draws
// every value in a block of its own in a fixed-cell font (os::text::printerCells), so the phone knows
// how many characters a line holds. A value longer than its block ends with "…" after the whole
// characters that fit, as the screens cut a long text; no emoji sequence or character is split.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "os/foundation/Result.h"

class PTCommandVenDrel {
 public:
  using Label = std::map<std::string, std::string>;

  // (dictionary key, printer-side name) in the order the commands are written.
  static const std::vector<std::pair<std::string, std::string>>& labelFields();

  // Where the carrier's program draws a text value (by its printer-side name, "&SENDER"): its lines'
  // width in dots, how many lines it shows, and the font's magnification (the font is 24 dots high, a
  // full cell 24 dots wide, both times the magnification). None for a value that is no text (the bar
  // code's and the QR code's data, which are never cut).
  struct TextField {
    int widthDots = 0;
    int lines = 1;
    int magnification = 1;
  };
  static constexpr int kFontHeightDots = 24;
  static std::optional<TextField> textField(const std::string& printerName);
  // The text as the field shows it: line ends, tabs and other control characters read as spaces, then
  // cut after the whole characters that fit the field's lines with "…" in the last one.
  static std::string fitField(const std::string& text, const TextField& field);

  // The label job's bytes. A key missing from `label` is written as an empty value; keys other than
  // the fourteen are not written. Text values are cut to their fields (fitField). An error (no bytes) when a value has no GB 18030 form.
  os::Result<std::string> getLabelWithVenDrelTemplate(const Label& label) const;
  // The paper and cover query: 1B 21 3F.
  std::string getPaperStauts() const;
  // A text's GB 18030 bytes.
  os::Result<std::string> generateEncodingData(const std::string& text) const;
};
