/*
 * Percent-codes texts for the URL router and reads a URL's query into a dictionary. The query is
 * cut at "&" and "=" before its parts are decoded, so an escaped "%26" or "%3D" inside a value
 * stays in that value.
 */
#include "base/QZXURLCategory.h"

#include "os/foundation/Text.h"

std::optional<std::string> qzcURLRouterDecode(const std::string& text) { return os::text::percentDecode(text); }

std::string qzcURLRouterEncode(const std::string& text) {
  return os::text::percentEncode(text, "!*'();:@&=+$,/?%#[]");
}

os::Value qzcURLRouterParams(const std::string& url) {
  os::Value params = os::Value::object();
  const std::size_t question = url.find('?');
  if (question == std::string::npos) return params;
  const std::string query = url.substr(question + 1);
  std::size_t pos = 0;
  // From "a=1&&b=&c" only a is stored: b has an empty value and c has no "=".
  while (pos < query.size()) {
    std::size_t amp = query.find('&', pos);
    if (amp == std::string::npos) amp = query.size();
    const std::string piece = query.substr(pos, amp - pos);
    pos = amp;
    while (pos < query.size() && query[pos] == '&') ++pos;

    const std::size_t eq = piece.find('=');
    if (eq == std::string::npos) continue;
    auto key = qzcURLRouterDecode(piece.substr(0, eq));
    auto value = qzcURLRouterDecode(piece.substr(eq + 1));
    if (key && value && !key->empty() && !value->empty()) params[*key] = *value;
  }
  return params;
}
