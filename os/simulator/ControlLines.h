#pragma once
// The control channel's lines (courier --control, docs/simulator.md): the bytes a driver writes cut into
// lines, and each line read as what it asks. Outside input: a line is bounded, and whatever it holds is
// read without trusting it.
// Threads: any; one reader per channel.
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "os/simulator/StepScript.h"

namespace os::simulator {

class ControlLineReader {
 public:
  // The longest line taken; the bytes of a longer one are passed over up to its end, and it counts as
  // one line refused.
  static constexpr std::size_t kLongestLine = 64 * 1024;
  // Takes the bytes read; the lines they complete, in order (a trailing "\r" dropped), a refused line as
  // nothing.
  std::vector<std::optional<std::string>> feed(std::string_view bytes);

 private:
  std::string pending_;
  bool overlong_ = false;  // passing over a line too long, up to its end
};

// What one line asks.
struct ControlRequest {
  enum class Kind { screen, seen, busy, waitIdle, step, bad };
  Kind kind = Kind::bad;
  std::string error;  // bad: why
  // wait-idle [ask:TAG] [any] [held:API ...] [push:ID ...]
  std::optional<std::string> askTag;
  bool anyRequests = false;
  std::multiset<std::string> held;
  std::vector<std::string> pushes;
  // step: one step script line
  Step step{Step::Kind::quit, {}, {}, 0};
};
ControlRequest parseControlLine(const std::string& line);

}  // namespace os::simulator
