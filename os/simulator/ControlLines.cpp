/*
 * Cuts an incoming byte stream into lines and turns one line into a control request. The reader
 * carries an unfinished line from one feed to the next, so input may be split anywhere. The parser
 * handles a few fixed verbs itself and gives any other line to the script parser; malformed lines
 * come back as a bad request with a message.
 */
#include "os/simulator/ControlLines.h"

namespace os::simulator {

// Feeding "scr" and then "een\r\nbusy" returns nothing, then "screen", and keeps "busy" pending. A
// line that is too long yields one empty optional, so it still has its place in the order.
std::vector<std::optional<std::string>> ControlLineReader::feed(std::string_view bytes) {
  std::vector<std::optional<std::string>> lines;
  while (!bytes.empty()) {
    auto eol = bytes.find('\n');
    std::string_view part = bytes.substr(0, eol);
    bytes = eol == std::string_view::npos ? std::string_view() : bytes.substr(eol + 1);
    if (!overlong_) {
      // Once the limit is passed, the stored text is dropped and the rest of the line is skipped
      // up to its newline, which bounds the memory held. A trailing carriage return counts towards
      // the limit.
      if (pending_.size() + part.size() > kLongestLine) {
        overlong_ = true;
        pending_.clear();
      } else {
        pending_.append(part);
      }
    }
    if (eol == std::string_view::npos) break;
    if (overlong_) {
      lines.emplace_back(std::nullopt);
    } else {
      // The carriage return is removed only when the line is complete, so a "\r" and "\n" arriving
      // in separate feeds still work.
      if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
      lines.emplace_back(std::move(pending_));
    }
    pending_.clear();
    overlong_ = false;
  }
  return lines;
}

ControlRequest parseControlLine(const std::string& line) {
  ControlRequest r;
  std::string verb = line.substr(0, line.find(' '));
  auto bad = [&](std::string why) {
    r.kind = ControlRequest::Kind::bad;
    r.error = std::move(why);
    return r;
  };
  if (verb == "screen" || verb == "seen" || verb == "busy") {
    // The comparison is exact, so even a trailing space is refused.
    if (line != verb) return bad(verb + " takes nothing");
    r.kind = verb == "screen" ? ControlRequest::Kind::screen : verb == "seen" ? ControlRequest::Kind::seen : ControlRequest::Kind::busy;
    return r;
  }
  if (verb == "wait-idle") {
    r.kind = ControlRequest::Kind::waitIdle;
    std::size_t words = 0;
    for (std::size_t at = verb.size(); at < line.size();) {
      // Runs of spaces count as one separator, and trailing spaces end the loop.
      std::size_t from = line.find_first_not_of(' ', at);
      if (from == std::string::npos) break;
      std::size_t to = line.find(' ', from);
      std::string word = line.substr(from, to == std::string::npos ? std::string::npos : to - from);
      at = to == std::string::npos ? line.size() : to;
      if (++words > 256) return bad("wait-idle takes at most 256 words");
      if (word == "any") {
        r.anyRequests = true;
      } else if (word.rfind("ask:", 0) == 0 && word.size() > 4 && word.size() <= 24) {
        // The tag has 1 to 20 characters after the prefix; a later ask word replaces an earlier
        // one.
        r.askTag = word.substr(4);  // echoed in the answer: a driver tells its asks apart
      } else if (word.rfind("held:", 0) == 0 && word.size() > 5) {
        r.held.insert(word.substr(5));
      } else if (word.rfind("push:", 0) == 0 && word.size() > 5) {
        r.pushes.push_back(word.substr(5));
      } else {
        return bad("wait-idle takes ask:TAG, any, held:API and push:ID words");
      }
    }
    return r;
  }
  auto parsed = parseScript(line);
  if (parsed.error || parsed.steps.size() != 1) return bad(parsed.error ? *parsed.error : std::string("one step a line"));
  r.kind = ControlRequest::Kind::step;
  r.step = parsed.steps.front();
  return r;
}

}  // namespace os::simulator
