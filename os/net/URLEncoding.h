#pragma once
// Request parameters and their form encoding.
//
// Keys and values are form-urlencoded: the UTF-8 bytes of everything except the RFC 3986 unreserved
// characters (A-Z a-z 0-9 - . _ ~) are written as %XX with upper-case hex digits. A space becomes
// "%20", never "+", so that the same text means the same thing in a query string and in a body.
// Pairs are joined as key=value with "&" in the order given.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/foundation/Value.h"

namespace os::net {

// Ordered name/value pairs: request parameters or header fields.
using Fields = std::vector<std::pair<std::string, std::string>>;
using Parameters = Fields;
using Headers = Fields;

// Parameters of a dictionary in ascending key order; each value as os::stringValue prints it (a number
// as "1" or "1.5", a boolean as "1"/"0", absent as ""). Anything but a dictionary gives no parameters.
Parameters parametersFromDictionary(const Value& dictionary);

// One key or value, encoded as described above.
std::string formEncodeComponent(std::string_view text);
// "k1=v1&k2=v2"; empty for no parameters.
std::string formEncode(const Parameters& parameters);
// `url` with the encoded parameters added to its query ("?" or "&" as needed, before any "#").
std::string appendQuery(const std::string& url, const Parameters& parameters);

}  // namespace os::net
