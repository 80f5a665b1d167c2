#pragma once
// The two exchanges of waybill printing with a label printer: the label job (the fourteen waybill
// values stored in the printer with TSPL DOWNLOAD, then the carrier's stored program started with
// RUN) and the paper and cover query. Only builds bytes; made where needed, keeps no state.
//
// A job is one line in GB 18030: fourteen `DOWNLOAD "&NAME",<byte length>,<value>` back to back,
// then `RUN "<carrier>.BAS"` and the only CR LF. The lengths are exact GB 18030 byte counts, so the
// printer knows where each value ends whatever it holds.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "os/foundation/Result.h"

class PTCommandVenDrel {
 public:
  using Label = std::map<std::string, std::string>;

  // (dictionary key, printer-side name) in the order the commands are written.
  static const std::vector<std::pair<std::string, std::string>>& labelFields();

  // The label job's bytes. A key missing from `label` is written as an empty value; keys other than
  // the fourteen are not written. An error (no bytes) when a value has no GB 18030 form.
  os::Result<std::string> getLabelWithVenDrelTemplate(const Label& label) const;
  // The paper and cover query: 1B 21 3F.
  std::string getPaperStauts() const;
  // A text's GB 18030 bytes.
  os::Result<std::string> generateEncodingData(const std::string& text) const;
};
