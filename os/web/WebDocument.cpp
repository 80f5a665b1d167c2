/*
 * Reduces a page's bytes to a title, a list of links and plain text with line breaks.
 * WebDocument::parse first decides whether the bytes are HTML; other content becomes the text as
 * it is, apart from UTF-8 repair. For HTML, libxml2 builds a tree, findTitle searches it, and walk
 * then fills the same document in page order. The text helpers look at the end of the text so far
 * to decide whether a blank or a newline is due, so they depend on being called in that order.
 */
#include "os/web/WebDocument.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "os/foundation/Text.h"
#include "os/foundation/UTF8.h"

namespace os::web {

namespace {

// Expects lower-case names, which is how libxml2's HTML parser stores them.
bool isBlock(const char* name) {
  static const char* blocks[] = {"p",  "div", "br", "h1",    "h2",    "h3",     "h4",      "h5",     "h6",
                                 "li", "ul",  "ol", "tr",    "table", "section", "article", "header", "footer",
                                 "nav", "pre", "blockquote", "hr", "dd", "dt", "form", "main"};
  return std::any_of(std::begin(blocks), std::end(blocks), [&](const char* b) { return std::strcmp(b, name) == 0; });
}

bool isHidden(const char* name) {
  return !std::strcmp(name, "script") || !std::strcmp(name, "style") || !std::strcmp(name, "head") ||
         !std::strcmp(name, "template") || !std::strcmp(name, "noscript");
}

// Appends text with runs of whitespace collapsed into one blank.
void appendCollapsed(std::string& out, const std::string& text) {
  for (char c : text) {
    // The cast matters: std::isspace is undefined for negative values, which bytes of non-ASCII
    // UTF-8 can be where char is signed.
    bool space = std::isspace(static_cast<unsigned char>(c)) != 0;
    if (space) {
      // Looks at the output rather than the input, so collapsing also works across calls: "a "
      // followed by " b" gives "a b". Whitespace at the start of the text or of a line is dropped.
      if (!out.empty() && out.back() != ' ' && out.back() != '\n') out += ' ';
    } else {
      out += c;
    }
  }
}

// Ends the current line at most once, so the nested closings of "<div><p>a</p></div>" give one
// newline and empty blocks leave no blank lines.
void endLine(std::string& out) {
  while (!out.empty() && out.back() == ' ') out.pop_back();
  if (!out.empty() && out.back() != '\n') out += '\n';
}

std::string nodeText(xmlNode* node) {
  // xmlNodeGetContent returns a new string holding the text of all descendants, which the caller
  // must release with xmlFree.
  std::unique_ptr<xmlChar, void (*)(void*)> content(xmlNodeGetContent(node), xmlFree);
  std::string collapsed;
  if (content) appendCollapsed(collapsed, reinterpret_cast<const char*>(content.get()));
  return os::text::trimWhitespaceAndNewlines(collapsed);
}

void walk(xmlNode* node, WebDocument& doc) {
  for (xmlNode* n = node; n; n = n->next) {
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
      if (n->content) appendCollapsed(doc.text, reinterpret_cast<const char*>(n->content));
      continue;
    }
    if (n->type != XML_ELEMENT_NODE) continue;
    const char* name = reinterpret_cast<const char*>(n->name);
    // findTitle has run before, so this only fills a title it did not find; either way the title's
    // words stay out of the text.
    if (!std::strcmp(name, "title")) {
      if (!doc.title) {
        auto t = nodeText(n);
        if (!t.empty()) doc.title = t;
      }
      continue;
    }
    if (isHidden(name)) continue;
    if (!std::strcmp(name, "a")) {
      // An anchor without href falls through and is read as ordinary text. For "See <a
      // href="x">this</a> now" the text becomes "See now", and the link keeps "x" and "this".
      if (xmlChar* href = xmlGetProp(n, reinterpret_cast<const xmlChar*>("href"))) {
        doc.links.push_back({os::text::trimWhitespaceAndNewlines(reinterpret_cast<const char*>(href)), nodeText(n)});
        xmlFree(href);
        continue;  // a link is shown as its own tappable line, not in the text
      }
    }
    bool block = isBlock(name);
    if (block) endLine(doc.text);
    walk(n->children, doc);
    if (block) endLine(doc.text);
  }
}

// The title may sit in <head>, which the text walk skips.
void findTitle(xmlNode* node, WebDocument& doc) {
  // Goes depth first in page order and stops at the first title with text. An empty title ends the
  // search among its siblings, but the callers further up go on.
  for (xmlNode* n = node; n && !doc.title; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    if (!std::strcmp(reinterpret_cast<const char*>(n->name), "title")) {
      auto t = nodeText(n);
      if (!t.empty()) doc.title = t;
      return;
    }
    findTitle(n->children, doc);
  }
}

bool looksLikeHTML(const std::string& bytes) {
  // Only the first 512 bytes are searched, and only when no content type was given.
  std::string head = os::text::lowercase(bytes.substr(0, 512));
  return head.find("<html") != std::string::npos || head.find("<!doctype html") != std::string::npos ||
         head.find("<body") != std::string::npos || head.find("<title") != std::string::npos;
}

}  // namespace

WebDocument WebDocument::parse(const std::string& bytes, const std::optional<std::string>& contentType) {
  WebDocument doc;
  // A given content type decides alone: "text/html; charset=utf-8" is parsed, while "text/plain"
  // stays text even if it contains "<html".
  bool html = contentType ? os::text::lowercase(*contentType).find("html") != std::string::npos : looksLikeHTML(bytes);
  // A page's bytes are whatever the server sent: ill-formed UTF-8 is shown as U+FFFD (the title and
  // links pass through the trimming, which reads it so already).
  if (!html) {
    doc.text = os::text::validUTF8(bytes);
    return doc;
  }
  // Recovery lets malformed markup still yield a tree, the next two flags silence the parser's
  // messages, and NONET forbids it network access.
  int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
  std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> parsed(
      htmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, "UTF-8", options), xmlFreeDoc);
  if (!parsed) return doc;
  xmlNode* root = xmlDocGetRootElement(parsed.get());
  // The root may be null for a page without elements; both functions then do nothing.
  findTitle(root, doc);
  // Closing blocks leave a newline at the end of the text, which the loop below removes.
  walk(root, doc);
  while (!doc.text.empty() && (doc.text.back() == '\n' || doc.text.back() == ' ')) doc.text.pop_back();
  doc.text = os::text::validUTF8(doc.text);  // libxml2 passes ill-formed bytes of text nodes through
  return doc;
}

}  // namespace os::web
