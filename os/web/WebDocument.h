#pragma once
// A loaded web document as the web view shows it: its title, its text in reading order (one line per
// block element) and its links. HTML is parsed with libxml2's HTML parser (tolerant, never touches the
// network); anything else is kept as plain text.
#include <optional>
#include <string>
#include <vector>

namespace os::web {

struct WebLink {
  std::string href;  // as written in the document
  std::string text;  // the link's visible text (whitespace collapsed)
};

struct WebDocument {
  std::optional<std::string> title;  // <title>, trimmed; absent when missing or empty
  std::string text;                  // visible text of the body, blocks on their own lines, links left out

  std::vector<WebLink> links;

  // `contentType` is the reply's Content-Type ("text/html; charset=utf-8"); HTML is also recognised by
  // its content when the type is missing.
  static WebDocument parse(const std::string& bytes, const std::optional<std::string>& contentType);
};

}  // namespace os::web
