/*
 * Finds the conditions of while and for loops in script text and splices a call to the guard
 * function into them. tokenize() cuts the text into tokens that carry byte offsets, with just
 * enough grammar to keep strings, comments and regular expressions from being read as code.
 * guardLoops() walks the tokens, asks closing() where a loop head ends, and collects insertions
 * against the unchanged source. A last pass sorts them and copies the source around them.
 */
#include "os/script/ScriptSource.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

namespace os::script {

namespace {

enum class Kind { identifier, punctuator, string, number, regex, other };

struct Token {
  Kind kind;
  std::size_t begin, end;  // in the source
  // A view into the source string, so a token is usable only while that string lives unchanged.
  std::string_view text;
};

// Bytes from 0x80 up count as letters, so a UTF-8 name stays one token. The cast matters because
// isalpha is undefined for negative char values.
bool identStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$' || (c & 0x80); }
bool identPart(char c) { return identStart(c) || std::isdigit(static_cast<unsigned char>(c)); }

// Whether a "/" after this token starts a regular expression literal (rather than a division).
bool regexAllowedAfter(const Token* prev) {
  if (!prev) return true;
  if (prev->kind == Kind::number || prev->kind == Kind::string || prev->kind == Kind::regex) return false;
  // After these keywords an operand follows, as in "return /x/.test(s)"; after another identifier,
  // as in "a / b", the slash divides.
  if (prev->kind == Kind::identifier) {
    static const char* keywords[] = {"return", "typeof", "instanceof", "in", "of", "new", "delete", "void",
                                     "throw", "case", "do", "else"};
    for (const char* k : keywords)
      if (prev->text == k) return true;
    return false;
  }
  return !(prev->text == ")" || prev->text == "]" || prev->text == "}");
}

std::vector<Token> tokenize(const std::string& s) {
  std::vector<Token> tokens;
  std::size_t i = 0, n = s.size();
  while (i < n) {
    char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && s[i + 1] == '/') {
      while (i < n && s[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      auto close = s.find("*/", i + 2);
      // An unterminated comment runs to the end of the text.
      i = close == std::string::npos ? n : close + 2;
      continue;
    }
    std::size_t start = i;
    Kind kind = Kind::punctuator;
    if (c == '"' || c == '\'' || c == '`') {
      // A backslash skips two characters, so an escaped quote does not end the string. At the end
      // of the text that can overshoot n, hence the clamp.
      ++i;
      while (i < n && s[i] != c) i += s[i] == '\\' ? 2 : 1;
      i = std::min(i + 1, n);
      kind = Kind::string;
    } else if (c == '/' && regexAllowedAfter(tokens.empty() ? nullptr : &tokens.back())) {
      ++i;
      // A slash inside a character class does not end the literal: "/[/]/" is one token.
      bool inClass = false;
      while (i < n && s[i] != '\n' && (s[i] != '/' || inClass)) {
        if (s[i] == '\\') ++i;
        else if (s[i] == '[') inClass = true;
        else if (s[i] == ']') inClass = false;
        ++i;
      }
      ++i;
      while (i < n && identPart(s[i])) ++i;  // flags
      // A literal cut off by the end of the text leaves i past n, which would spoil the token's
      // end offset.
      i = std::min(i, n);
      kind = Kind::regex;
    } else if (identStart(c)) {
      while (i < n && identPart(s[i])) ++i;
      kind = Kind::identifier;
    } else if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      while (i < n && (identPart(s[i]) || s[i] == '.')) ++i;
      kind = Kind::number;
    } else {
      // Punctuators are one byte each, so "&&" gives two tokens. That suffices, as only brackets,
      // ";" and "." are compared later.
      ++i;
    }
    tokens.push_back({kind, start, i, std::string_view(s).substr(start, i - start)});
  }
  return tokens;
}

// The index of the ")" that closes the "(" at `open`; tokens.size() when unbalanced.
std::size_t closing(const std::vector<Token>& tokens, std::size_t open) {
  // Counts the three bracket kinds together. For "(a[0])" the depth runs 1, 2, 1, 0, and the last
  // ")" is returned.
  int depth = 0;
  for (std::size_t k = open; k < tokens.size(); ++k) {
    if (tokens[k].kind != Kind::punctuator) continue;
    if (tokens[k].text == "(" || tokens[k].text == "[" || tokens[k].text == "{") ++depth;
    if (tokens[k].text == ")" || tokens[k].text == "]" || tokens[k].text == "}") {
      if (--depth == 0) return k;
    }
  }
  return tokens.size();
}

struct Insertion {
  // Byte offset in the original source, not shifted by other insertions.
  std::size_t at;
  std::string text;
};

}  // namespace

std::string guardLoops(const std::string& source) {
  auto tokens = tokenize(source);
  std::vector<Insertion> insertions;
  const std::string guard = std::string(kScriptGuardFunction) + "()";
  for (std::size_t k = 0; k + 1 < tokens.size(); ++k) {
    const Token& t = tokens[k];
    if (t.kind != Kind::identifier || (t.text != "while" && t.text != "for")) continue;
    if (k > 0 && tokens[k - 1].text == ".") continue;  // a property named so
    if (tokens[k + 1].text != "(") continue;
    std::size_t open = k + 1, close = closing(tokens, open);
    if (close >= tokens.size()) continue;
    if (t.text == "while") {
      // The inner parentheses keep the condition whole: without them "a || b" would become "guard
      // && a || b", and a true b would keep the loop running whatever the guard returns.
      insertions.push_back({tokens[open].end, guard + " && ("});
      // Placed right before the closing token, not after the last one of the condition, so a line
      // comment in between cannot swallow it.
      insertions.push_back({tokens[close].begin, ")"});
      continue;
    }
    // for: find the two top-level semicolons of the head; a for-in head has none.
    std::vector<std::size_t> semis;
    // Semicolons inside nested brackets, such as a function body in the initializer, are not the
    // head's own and must not be counted.
    int depth = 0;
    for (std::size_t j = open + 1; j < close; ++j) {
      auto text = tokens[j].text;
      if (tokens[j].kind != Kind::punctuator) continue;
      if (text == "(" || text == "[" || text == "{") ++depth;
      else if (text == ")" || text == "]" || text == "}") --depth;
      else if (text == ";" && depth == 0) semis.push_back(j);
    }
    if (semis.size() != 2) continue;
    // "for (;;)" becomes "for (; __lumoTick() ;)"; the general form would leave an empty "()"
    // here, which is a syntax error.
    if (semis[1] == semis[0] + 1) {
      insertions.push_back({tokens[semis[0]].end, " " + guard + " "});
    } else {
      insertions.push_back({tokens[semis[0]].end, " " + guard + " && ("});
      insertions.push_back({tokens[semis[1]].begin, ")"});
    }
  }
  std::string out;
  out.reserve(source.size() + insertions.size() * 16);
  std::size_t pos = 0;
  // Insertions come in source order except the closing ones of nested loops: sort them.
  std::stable_sort(insertions.begin(), insertions.end(), [](const Insertion& a, const Insertion& b) { return a.at < b.at; });
  // Needs ascending offsets: with a smaller one after a larger, ins.at - pos would wrap around.
  for (const auto& ins : insertions) {
    out.append(source, pos, ins.at - pos);
    out += ins.text;
    pos = ins.at;
  }
  out.append(source, pos, std::string::npos);
  return out;
}

}  // namespace os::script
