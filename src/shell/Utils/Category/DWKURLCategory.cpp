/*
 * Checks, repairs, takes apart and rebuilds URLs held as plain text, and marks files as excluded
 * from backup. Reading and replacing parameters both start from split, which cuts a URL into base,
 * query and fragment.
 */
#include "shell/Utils/Category/DWKURLCategory.h"

#include "os/foundation/BackupAttribute.h"
#include "os/foundation/Text.h"
#include "shell/Utils/Category/DWKStringCategory.h"

os::LinkDetector& shareDataDetector() { return os::LinkDetector::shared(); }

// The pattern lets any number of "#" through, so "a#b#c" is only refused by the count that
// follows. Only characters are judged, not structure: a plain word such as "hello" passes as a
// relative URL.
bool dwk_isWellFormedURL(const std::string& text) {
  static const std::string pattern =
      "(?:[A-Za-z0-9\\-._~:/?#\\[\\]@!$&'()*+,;=]|%[0-9A-Fa-f]{2})+";
  if (!os::text::matchesRegex(text, pattern)) return false;
  auto hash = text.find('#');
  return hash == std::string::npos || text.find('#', hash + 1) == std::string::npos;
}

std::optional<std::string> dwk_URLWithString(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string t = dwk_trim(*text);
  if (t.empty()) return std::nullopt;
  if (dwk_isWellFormedURL(t)) return t;
  // Reached only by text that is not a URL as a whole, such as a sentence with a link in it.
  if (auto link = shareDataDetector().firstLink(t)) return link->url;
  return std::nullopt;
}

bool dwk_urlValid(const std::optional<std::string>& text) { return dwk_URLWithString(text).has_value(); }

namespace {

struct Parts {
  std::string base, query, fragment;
  bool hasQuery = false, hasFragment = false;
};

// The fragment is cut off first, so a "?" behind "#" stays in it: "a?x=1#b?c" gives base "a",
// query "x=1" and fragment "b?c". The flags tell an empty part from a missing one, as in "a#" and
// "a".
Parts split(const std::string& url) {
  Parts p;
  std::string rest = url;
  auto hash = rest.find('#');
  if (hash != std::string::npos) {
    p.fragment = rest.substr(hash + 1);
    p.hasFragment = true;
    rest = rest.substr(0, hash);
  }
  auto q = rest.find('?');
  if (q != std::string::npos) {
    p.query = rest.substr(q + 1);
    p.hasQuery = true;
    rest = rest.substr(0, q);
  }
  p.base = rest;
  return p;
}

}  // namespace

std::optional<os::Value> dwk_getURLParams(const std::string& url) {
  Parts p = split(url);
  if (!p.hasQuery) return std::nullopt;
  return dwk_getParams(p.query);
}

// "h/p?x=1#f" with {a: "1 2"} gives "h/p?a=1%202#f". "%" passes unchanged, so escapes already
// present in keys and values are not escaped again.
std::string dwk_urlByReplaceParamsDictionary(const std::string& url, const os::Value& params) {
  // Characters a query may carry as they are; others (blanks, non-ASCII, "&", "=", "#") are escaped.
  static const std::string allowed =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~!$'()*+,;:@/?%";
  Parts p = split(url);
  std::string query;
  if (params.is_object()) {
    for (auto it = params.begin(); it != params.end(); ++it) {
      // Values that are not strings are written as their JSON text, so 5 becomes "5" and true
      // becomes "true".
      std::string value = it->is_string() ? it->get<std::string>() : it->dump();
      if (!query.empty()) query += "&";
      query += os::text::percentEncodeAllExcept(it.key(), allowed) + "=" +
               os::text::percentEncodeAllExcept(value, allowed);
    }
  }
  std::string out = p.base;
  if (!query.empty()) out += "?" + query;
  if (p.hasFragment) out += "#" + p.fragment;
  return out;
}

bool dwk_addSkipBackupAttributeToTtemAtURL(const std::filesystem::path& fileURL) {
  return os::setExcludedFromBackup(fileURL, true);
}
