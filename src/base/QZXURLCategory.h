#pragma once
// Percent coding and query parsing of the in-app URL router.
#include <optional>
#include <string>

#include "os/foundation/Value.h"

// The text with its percent escapes replaced by the bytes they stand for; absent when an escape is
// malformed.
std::optional<std::string> qzcURLRouterDecode(const std::string& text);
// The text with exactly the characters !*'();:@&=+$,/?%#[] percent-encoded; everything else, spaces
// and non-ASCII characters included, stays as it is.
std::string qzcURLRouterEncode(const std::string& text);
// The query parameters of a URL (its absolute text) as a dictionary of texts. Everything after the
// first "?" is read as pieces separated by runs of "&"; a piece "key=value" (split at its first "=")
// gives an entry when both parts, percent-decoded, are non-empty; a later equal key replaces an
// earlier one. A fragment is not removed: it ends up in the last value. No "?" gives an empty dictionary.
os::Value qzcURLRouterParams(const std::string& url);
