/*
 * Turns parameters into key=value pairs joined by '&', alone or added to a URL. Pairs keep the
 * order of the list, and repeated keys are all written.
 */
#include "os/net/URLEncoding.h"

#include "os/foundation/Text.h"

namespace os::net {

Parameters parametersFromDictionary(const Value& dictionary) {
  Parameters out;
  if (!dictionary.is_object()) return out;
  // The dictionary keeps its keys sorted, so iteration is already in ascending key order.
  for (auto it = dictionary.begin(); it != dictionary.end(); ++it) out.emplace_back(it.key(), stringValue(it.value()));
  return out;
}

std::string formEncodeComponent(std::string_view text) { return text::percentEncodeQueryComponent(text); }

std::string formEncode(const Parameters& parameters) {
  std::string out;
  for (const auto& [key, value] : parameters) {
    // Each pair writes at least '=', so the text is empty only before the first one, even with
    // empty keys.
    if (!out.empty()) out += '&';
    out += formEncodeComponent(key);
    out += '=';
    out += formEncodeComponent(value);
  }
  return out;
}

std::string appendQuery(const std::string& url, const Parameters& parameters) {
  if (parameters.empty()) return url;
  // The fragment is split off first, so a '?' inside it is not taken for a query and the
  // parameters land before it.
  auto hash = url.find('#');
  std::string base = url.substr(0, hash);
  std::string fragment = hash == std::string::npos ? std::string() : url.substr(hash);
  char joiner = '?';
  if (auto q = base.find('?'); q != std::string::npos) {
    // "/a?x=1" needs '&', while "/a?" and "/a?x=1&" can take the next pair directly; '\0' means no
    // joiner.
    joiner = (q + 1 == base.size() || base.back() == '&') ? '\0' : '&';
  }
  if (joiner) base += joiner;
  return base + formEncode(parameters) + fragment;
}

}  // namespace os::net
