/*
 * Splits a URL into its parts and joins them again. Parsing checks the characters first, then cuts
 * fragment, scheme, authority and query off a shrinking view, and what remains is the path; the
 * order decides which part a delimiter belongs to. A broken rule gives no URL. Parts keep their
 * escapes as written, so joining restores the text.
 */
#include "os/foundation/URL.h"

#include <cctype>
#include <string_view>

namespace os {

namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Characters a URL may hold as they are: unreserved, reserved and "%" of an escape.
bool isURLCharacter(unsigned char c) {
  if (c >= 0x80 || c <= 0x20 || c == 0x7F) return false;
  switch (c) {
    case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}': return false;
    default: return true;
  }
}

bool validText(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (!isURLCharacter(c)) return false;
    // "%4" at the end of the text fails the length test before a digit is read past it.
    if (c == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))) return false;
  }
  return true;
}

bool isSchemeText(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

}  // namespace

std::optional<URL> URL::withString(const std::string& text) {
  if (text.empty() || !validText(text)) return std::nullopt;
  URL url;
  std::string_view rest(text);

  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment_ = std::string(rest.substr(hash + 1));
    // The character check lets "#" through, so a second one is caught here.
    if (url.fragment_->find('#') != std::string::npos) return std::nullopt;
    rest = rest.substr(0, hash);
  }
  if (auto colon = rest.find(':'); colon != std::string_view::npos) {
    // A colon after "/" or "?" belongs to the path or query: in "a/b:c" the slash at 1 precedes
    // the colon at 3, so there is no scheme.
    auto end = rest.find_first_of("/?");
    if ((end == std::string_view::npos || colon < end) && isSchemeText(rest.substr(0, colon))) {
      url.scheme_ = std::string(rest.substr(0, colon));
      rest = rest.substr(colon + 1);
    }
  }
  if (rest.starts_with("//")) {
    url.hasAuthority_ = true;
    rest = rest.substr(2);
    auto end = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    url.authority_ = std::string(authority);
    // The last "@" ends the user part, so "a@b@h" has user "a@b" and host "h".
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      std::string_view info = authority.substr(0, at);
      authority = authority.substr(at + 1);
      auto colon = info.find(':');
      url.user_ = std::string(info.substr(0, colon));
      // "u:" gives an empty password, "u" none.
      if (colon != std::string_view::npos) url.password_ = std::string(info.substr(colon + 1));
    }
    std::string_view host = authority;
    std::size_t portColon = std::string_view::npos;
    // An IPv6 address holds colons itself, so the port is sought only behind "]": "[::1]:80" gives
    // host "[::1]", brackets kept, and port 80.
    if (authority.starts_with("[")) {
      auto close = authority.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      host = authority.substr(0, close + 1);
      if (close + 1 < authority.size()) {
        if (authority[close + 1] != ':') return std::nullopt;
        portColon = close + 1;
      }
    } else if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      portColon = colon;
    }
    if (portColon != std::string_view::npos) {
      std::string_view digits = authority.substr(portColon + 1);
      // "h:" is accepted with no port set; the authority text keeps the colon.
      if (!digits.empty()) {
        // Five digits at most, so the sum below cannot overflow an int.
        if (digits.size() > 5) return std::nullopt;
        int port = 0;
        for (char c : digits) {
          if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
          port = port * 10 + (c - '0');
        }
        url.port_ = port;
      }
    }
    if (host.find_first_of("[]") != std::string_view::npos && !host.starts_with("[")) return std::nullopt;
    url.host_ = std::string(host);
  }
  if (auto question = rest.find('?'); question != std::string_view::npos) {
    // Only the first "?" divides: "a?b?c" has the query "b?c". "a?" has an empty query, which is
    // not the same as none.
    url.query_ = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  if (rest.find_first_of("[]") != std::string_view::npos) return std::nullopt;
  url.path_ = std::string(rest);
  return url;
}

std::string URL::absoluteString() const {
  std::string out;
  if (scheme_) out += *scheme_ + ":";
  if (hasAuthority_) {
    out += "//" + authority_;
  }
  out += path_;
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  return out;
}

// An absent query drops the "?", an empty one keeps it. The text is stored as given, so it must
// already be percent-encoded.
URL URL::withQuery(std::optional<std::string> query) const {
  URL copy = *this;
  copy.query_ = std::move(query);
  return copy;
}

}  // namespace os
