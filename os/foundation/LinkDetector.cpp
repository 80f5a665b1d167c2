#include "os/foundation/LinkDetector.h"

#include <algorithm>
#include <cctype>

namespace os {

namespace {

// Scheme addresses, "www." addresses and bare hosts with a common top-level domain, each followed by
// an optional port and path of characters that may stand in a URL.
constexpr std::string_view kPattern =
    "(?:(?:https?|ftp)://[^\\s<>\"'，。、；：！？（）【】《》]+)"
    "|(?:\\bwww\\.[A-Za-z0-9-]+(?:\\.[A-Za-z0-9-]+)+(?::\\d+)?(?:[/?#][^\\s<>\"'，。、；：！？（）【】《》]*)?)"
    "|(?:\\b(?:[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?\\.)+"
    "(?:com|net|org|cn|edu|gov|info|biz|io|me|co|cc|tv|hk|tw|jp|uk|de|us|mobi|top|xyz|site|online|tech|app)"
    "\\b(?::\\d+)?(?:[/?#][^\\s<>\"'，。、；：！？（）【】《》]*)?)";

bool hasScheme(std::string_view s) {
  auto colon = s.find("://");
  return colon != std::string_view::npos && colon > 0;
}

}  // namespace

LinkDetector& LinkDetector::shared() {
  static LinkDetector detector;
  return detector;
}

std::vector<LinkDetector::Link> LinkDetector::links(std::string_view text) const {
  std::vector<Link> out;
  for (auto& m : os::text::allMatches(text, kPattern, true)) {
    std::string found = m.text();
    size_t trimmed = 0;
    // Sentence punctuation right after a link belongs to the sentence.
    while (!found.empty() && std::string_view(".,;:!?)]}'").find(found.back()) != std::string_view::npos) {
      found.pop_back();
      ++trimmed;
    }
    if (found.empty()) continue;
    Link link;
    link.range = {m.range.location, m.range.length - trimmed};
    link.text = found;
    link.url = hasScheme(found) ? found : "http://" + found;
    out.push_back(std::move(link));
  }
  return out;
}

std::optional<LinkDetector::Link> LinkDetector::firstLink(std::string_view text) const {
  auto all = links(text);
  if (all.empty()) return std::nullopt;
  return all.front();
}

}  // namespace os
