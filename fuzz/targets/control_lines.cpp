// The control channel of a driven run (courier --control) as a hostile or broken driver writes it: any
// bytes, cut into lines as the app's reader cuts them and each read as the app reads it. Nothing
// crashes; no line taken is longer than the bound or holds its end; a step read is one the step
// script would take.
// Links: os_simulator
#include <string>

#include "fuzz/FuzzTarget.h"
#include "os/simulator/ControlLines.h"

FUZZ_TARGET(control_lines) {
  using namespace os::simulator;
  ControlLineReader reader;
  // Fed whole and in uneven pieces: the same lines either way.
  auto whole = reader.feed(input);
  ControlLineReader pieces;
  std::vector<std::optional<std::string>> cut;
  for (std::size_t at = 0, n = 1; at < input.size(); at += n, n = n * 3 % 17 + 1) {
    for (auto& line : pieces.feed(input.substr(at, n))) cut.push_back(std::move(line));
  }
  FUZZ_CHECK(whole == cut);
  for (const auto& line : whole) {
    if (!line) continue;
    FUZZ_CHECK(line->size() <= ControlLineReader::kLongestLine);
    FUZZ_CHECK(line->find('\n') == std::string::npos);
    ControlRequest r = parseControlLine(*line);
    if (r.kind == ControlRequest::Kind::bad) FUZZ_CHECK(!r.error.empty());
    if (r.kind == ControlRequest::Kind::waitIdle) FUZZ_CHECK(r.held.size() + r.pushes.size() <= 256);
    if (r.kind == ControlRequest::Kind::step) {
      auto again = parseScript(*line);
      FUZZ_CHECK(!again.error && again.steps.size() == 1);
    }
  }
}
