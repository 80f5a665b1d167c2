/*
 * Turns the text of a step script into a list of checked steps, or into one error naming the line
 * that could not be read. parseScript takes a line at a time: the first word chooses a branch,
 * which sets the step's kind and fills its numbers and text through shared lambdas that write into
 * the step being built. Those lambdas return false on bad input and may leave a precise reason in
 * a shared string, which the branch prefers over its general message. The first bad line ends the
 * reading and drops the steps gathered so far, so a script is accepted whole or not at all.
 */
#include "os/simulator/StepScript.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "os/foundation/Text.h"

namespace os::simulator {

namespace {

// The whole word must be consumed: "12abc" fails, though *out has by then been set to 12, so
// callers use the value only after a true return. strtod also takes "inf", "nan" and "0x10"; where
// those must count as text, isDecimalNumber is asked first.
bool parseNumber(const std::string& word, double* out) {
  if (word.empty()) return false;
  char* end = nullptr;
  *out = std::strtod(word.c_str(), &end);
  return end && *end == '\0';
}

// A word written as a decimal number ("20", "1.5", "-3", "9000009"; not "inf", "nan" or "0x10", which
// stay text).
bool isDecimalNumber(const std::string& word) {
  // Each alternative needs a digit, so "5." and ".5" are numbers while a lone "." is text. There
  // is no exponent form: "1e2" stays text.
  return os::text::matchesRegex(word, "[-+]?([0-9]+\\.?[0-9]*|\\.[0-9]+)");
}

// A stream drops trailing zeros, so a bound reads "600" in the message where std::to_string would
// give "600.000000".
std::string secondsText(double seconds) {
  std::ostringstream out;
  out.precision(15);
  out << seconds;
  return out.str();
}

// Both ends are included. NaN fails the two comparisons and so counts as outside.
bool withinWaitBound(double seconds) { return seconds >= kLeastWaitSeconds && seconds <= kMostWaitSeconds; }

// Why SECONDS is refused (empty when it is within the bound).
std::string boundProblem(const std::string& verb, const std::string& word) {
  double seconds = 0;
  if (parseNumber(word, &seconds) && withinWaitBound(seconds)) return "";
  // For "wait 0.5" this reads "wait waits 1 to 600 seconds, not 0.5".
  return verb + " waits " + secondsText(kLeastWaitSeconds) + " to " + secondsText(kMostWaitSeconds) + " seconds, not " + word;
}

// "+SECONDS": how far a clock moves on, above 0 and at most a day.
bool parseClockMove(const std::string& word, double* seconds) {
  // The size test refuses a bare "+". The sign is cut off before parsing, so "+-5" parses as -5
  // and then fails the test for above 0.
  if (word.size() < 2 || word[0] != '+') return false;
  return parseNumber(word.substr(1), seconds) && *seconds > 0 && *seconds <= 86400;
}

// Skips blanks before the remainder but keeps those at its end; callers that don't want them trim
// them. Gives an empty string when nothing but blanks is left.
std::string rest(const std::string& line, size_t from) {
  while (from < line.size() && (line[from] == ' ' || line[from] == '\t')) ++from;
  return from < line.size() ? line.substr(from) : std::string();
}

}  // namespace

ParsedScript parseScript(const std::string& text) {
  ParsedScript out;
  std::istringstream in(text);
  std::string raw;
  int lineNo = 0;
  // lineNo is captured by reference, so the message names the line being read at the time of the
  // call. Returns a copy of the result, letting a branch write "return fail(...)".
  auto fail = [&](const std::string& why) {
    out.error = "line " + std::to_string(lineNo) + ": " + why;
    out.steps.clear();
    return out;
  };
  while (std::getline(in, raw)) {
    ++lineNo;
    // getline removes only the "\n"; with CRLF line ends the "\r" would otherwise become part of a
    // typed text or file name.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    std::istringstream words(raw);
    std::string verb;
    // Tests the first word, so an indented "#" also starts a comment; a "#" further along the line
    // belongs to the step's text.
    if (!(words >> verb) || verb[0] == '#') continue;
    // Only blanks can stand before the first word, so the first match of find is the verb itself.
    // The offset lets text steps take the raw line with its inner spaces, which splitting into
    // args loses.
    size_t afterVerb = raw.find(verb) + verb.size();
    std::vector<std::string> args;
    for (std::string w; words >> w;) args.push_back(w);
    // The kind here is a placeholder; each verb's branch sets its own.
    Step step{Step::Kind::quit, {}, {}, lineNo};
    // May leave some numbers in the step when a later word fails. That is harmless because callers
    // then fail the whole script.
    auto numbers = [&](size_t min, size_t max) -> bool {
      if (args.size() < min || args.size() > max) return false;
      for (const auto& a : args) {
        double v = 0;
        if (!parseNumber(a, &v)) return false;
        step.numbers.push_back(v);
      }
      return true;
    };
    // "TEXT [SECONDS]": the text (spaces inside kept) and how long to wait for it (15 s when no number ends
    // the line after a space). A number after the last space is always SECONDS, which is 1 to 600: a
    // text that ends in a number is written in double quotes ("订单号: 9000009" [SECONDS]), the text being
    // what stands between the first and the last quote of the line.
    std::string refused;
    auto textAndSeconds = [&]() -> bool {
      std::string all = rest(raw, afterVerb);
      while (!all.empty() && (all.back() == ' ' || all.back() == '\t')) all.pop_back();
      double timeout = kDefaultWaitSeconds;
      std::string secondsWord;
      if (!all.empty() && all.front() == '"') {
        size_t close = all.rfind('"');
        // The only quote is the opening one, so the text has no end.
        if (close == 0) {
          refused = verb + ": a quoted text ends with a second '\"' (" + verb + " \"TEXT\" [SECONDS])";
          return false;
        }
        secondsWord = rest(all, close + 1);
        if (!secondsWord.empty() && !isDecimalNumber(secondsWord)) {
          refused = verb + ": only SECONDS may follow the quoted text, not " + secondsWord;
          return false;
        }
        // Quotes between the first and last are kept: "a "b" c" gives a "b" c. An empty pair
        // leaves no text and is refused below with the caller's general message.
        all = all.substr(1, close - 1);
      } else {
        // Leading blanks are already gone, so a space found here has text before it. A number
        // standing alone, as in "tap-text 42", has no space and is the text itself.
        size_t space = all.find_last_of(" \t");
        if (space != std::string::npos && isDecimalNumber(all.substr(space + 1))) {
          secondsWord = all.substr(space + 1);
          all = all.substr(0, space);
          while (!all.empty() && (all.back() == ' ' || all.back() == '\t')) all.pop_back();
          // Checked here, ahead of the common check below, to add the hint about quotes: "tap-text
          // No 9000009" is refused with the line to write instead, tap-text "No 9000009". The
          // common check can then fail only for quoted texts.
          if (auto problem = boundProblem(verb, secondsWord); !problem.empty()) {
            refused = problem + "; a text that ends in a number is written in double quotes: " + verb + " \"" + all +
                      " " + secondsWord + "\"";
            return false;
          }
        }
      }
      if (!secondsWord.empty()) {
        if (auto problem = boundProblem(verb, secondsWord); !problem.empty()) {
          refused = problem;
          return false;
        }
        parseNumber(secondsWord, &timeout);
      }
      if (all.empty()) return false;
      step.text = all;
      // Pushed even when the line gives no SECONDS, so these steps carry their wait as the one
      // entry in numbers.
      step.numbers.push_back(timeout);
      return true;
    };
    // "SECONDS" alone (wait, wait-sms): within the same bound.
    auto seconds = [&](size_t min) -> bool {
      if (args.size() < min || args.size() > 1) return false;
      // Reached only with min 0 (wait-sms); numbers stays empty and the caller puts in the
      // default.
      if (args.empty()) return true;
      if (!isDecimalNumber(args[0])) return false;
      if (auto problem = boundProblem(verb, args[0]); !problem.empty()) {
        refused = problem;
        return false;
      }
      return numbers(1, 1);
    };
    if (verb == "tap") {
      step.kind = Step::Kind::tap;
      // "tap X Y N": N taps in a row, as fast as a finger makes a multiple-tap gesture.
      if (!numbers(2, 3)) return fail("tap needs X Y [N]");
      if (step.numbers.size() == 3) {
        double n = step.numbers[2];
        if (n < 1 || n > 20 || n != std::floor(n)) return fail("tap X Y N: N is a whole number from 1 to 20");
      }
    } else if (verb == "tap-text") {
      step.kind = Step::Kind::tapText;
      if (!textAndSeconds()) return fail(refused.empty() ? "tap-text needs the text" : refused);
    } else if (verb == "drag") {
      step.kind = Step::Kind::drag;
      if (!numbers(4, 5)) return fail("drag needs X1 Y1 X2 Y2 [STEPS]");
    } else if (verb == "type") {
      step.kind = Step::Kind::type;
      // Trailing blanks are kept and a final number is not taken as SECONDS: "type 12 30" types
      // "12 30".
      step.text = rest(raw, afterVerb);
      if (step.text.empty()) return fail("type needs the text");
    } else if (verb == "key") {
      step.kind = Step::Kind::key;
      if (args.size() != 1 || (args[0] != "return" && args[0] != "backspace" && args[0] != "back")) {
        return fail("key needs return, backspace or back");
      }
      step.text = args[0];
    } else if (verb == "wait") {
      step.kind = Step::Kind::wait;
      if (!seconds(1)) return fail(refused.empty() ? "wait needs SECONDS" : refused);
    } else if (verb == "wait-for") {
      step.kind = Step::Kind::waitFor;
      if (!textAndSeconds()) return fail(refused.empty() ? "wait-for needs the text" : refused);
    } else if (verb == "wait-for-match") {
      step.kind = Step::Kind::waitForMatch;
      if (!textAndSeconds()) return fail(refused.empty() ? "wait-for-match needs the pattern" : refused);
      // Checked while reading, so a bad pattern stops the script before its first step runs.
      if (!os::text::isValidRegex(step.text)) return fail("wait-for-match: not a regular expression: " + step.text);
    } else if (verb == "shot") {
      step.kind = Step::Kind::shot;
      if (args.size() != 1) return fail("shot needs one NAME");
      // With no "/" allowed, the name stays a single file name in the run folder.
      for (char c : args[0]) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')) {
          return fail("shot NAME may hold letters, digits, '-', '_' and '.' only");
        }
      }
      if (args[0].front() == '.') return fail("shot NAME may not start with '.'");
      step.text = args[0];
    } else if (verb == "pay") {
      step.kind = Step::Kind::pay;
      if (args.size() != 1 || (args[0] != "approve" && args[0] != "cancel" && args[0] != "manual")) {
        return fail("pay needs approve, cancel or manual");
      }
      step.text = args[0];
    } else if (verb == "position") {
      step.kind = Step::Kind::position;
      if (!numbers(2, 2)) return fail("position needs LAT LON");
    } else if (verb == "route") {
      step.kind = Step::Kind::route;
      // Allows 1 to 1000 points, two numbers each; an odd count would leave a latitude without its
      // longitude.
      if (!numbers(2, 2 * 1000) || step.numbers.size() % 2 != 0) return fail("route needs LAT LON pairs");
      for (std::size_t i = 0; i < step.numbers.size(); i += 2) {
        if (std::abs(step.numbers[i]) > 90 || std::abs(step.numbers[i + 1]) > 180) {
          return fail("route: a latitude is within ±90 and a longitude within ±180");
        }
      }
    } else if (verb == "camera" || verb == "pick") {
      step.kind = verb == "camera" ? Step::Kind::camera : Step::Kind::pick;
      // Takes the rest of the line rather than one word, so a file name may hold spaces inside.
      step.text = rest(raw, afterVerb);
      while (!step.text.empty() && (step.text.back() == ' ' || step.text.back() == '\t')) step.text.pop_back();
      if (step.text.empty()) return fail(verb + " needs FILE");
    } else if (verb == "wait-sms") {
      step.kind = Step::Kind::waitSms;
      if (!seconds(0)) return fail(refused.empty() ? "wait-sms takes [SECONDS]" : refused);
      if (step.numbers.empty()) step.numbers.push_back(kDefaultWaitSeconds);
    } else if (verb == "type-sms") {
      step.kind = Step::Kind::typeSms;
      if (!args.empty()) return fail("type-sms takes nothing");
    } else if (verb == "printer") {
      step.kind = Step::Kind::printer;
      step.text = rest(raw, afterVerb);
      while (!step.text.empty() && (step.text.back() == ' ' || step.text.back() == '\t')) step.text.pop_back();
      if (step.text.empty()) return fail("printer needs a COMMAND");
    } else if (verb == "network") {
      step.kind = Step::Kind::network;
      if (args.size() != 1 || (args[0] != "off" && args[0] != "on")) return fail("network needs off or on");
      step.text = args[0];
    } else if (verb == "sandbox") {
      // "sandbox release [API]": the text is the API, empty for every held request; "sandbox clock
      // +SECONDS": the seconds in numbers.
      step.kind = Step::Kind::sandbox;
      if (args.size() == 2 && args[0] == "clock") {
        double seconds = 0;
        if (!parseClockMove(args[1], &seconds)) return fail("sandbox clock needs +SECONDS (above 0, at most 86400)");
        // Both sandbox forms share one kind: a clock step has an entry in numbers, a release step
        // has none.
        step.numbers.push_back(seconds);
      } else if (args.empty() || args[0] != "release" || args.size() > 2) {
        return fail("sandbox needs release [API] or clock +SECONDS");
      } else {
        step.text = args.size() == 2 ? args[1] : "";
      }
    } else if (verb == "clock") {
      step.kind = Step::Kind::clock;
      double seconds = 0;
      if (args.size() != 1 || !parseClockMove(args[0], &seconds)) return fail("clock needs +SECONDS (above 0, at most 86400)");
      step.numbers.push_back(seconds);
    } else if (verb == "quit") {
      step.kind = Step::Kind::quit;
      if (!args.empty()) return fail("quit takes nothing");
    } else {
      return fail("unknown step \"" + verb + "\"");
    }
    out.steps.push_back(std::move(step));
  }
  // A script with only blank lines and comments gives no steps and no error.
  return out;
}

}  // namespace os::simulator
