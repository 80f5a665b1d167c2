#pragma once
// URL: an address split into its parts the way the phone's URL type does (RFC 3986): scheme, user,
// password, host, port, path, query and fragment. Only a text that is already a valid URL makes one:
// blanks, control characters, non-ASCII text, the characters " < > \ ^ ` { | } and a "%" not followed
// by two hex digits make withString answer absent (callers percent-encode first).
//
//   auto url = os::URL::withString("lumopage?pageURL=MessageBox");   // no scheme, no host
//   url->path() == "lumopage"; url->query() == "pageURL=MessageBox"
//
// Values, usable on any thread.
#include <optional>
#include <string>

namespace os {

class URL {
 public:
  static std::optional<URL> withString(const std::string& text);

  // The parts as written (still percent-encoded); absent when the URL does not have the part. An
  // empty query ("a?") is present and empty.
  const std::optional<std::string>& scheme() const { return scheme_; }
  const std::optional<std::string>& user() const { return user_; }
  const std::optional<std::string>& password() const { return password_; }
  const std::optional<std::string>& host() const { return host_; }
  const std::optional<int>& port() const { return port_; }
  const std::string& path() const { return path_; }
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }

  // The whole text, rebuilt from the parts (equal to the text it was made from).
  std::string absoluteString() const;
  // A copy with another query (absent removes it).
  URL withQuery(std::optional<std::string> query) const;

  bool operator==(const URL& o) const { return absoluteString() == o.absoluteString(); }

 private:
  std::optional<std::string> scheme_, user_, password_, host_, query_, fragment_;
  std::optional<int> port_;
  std::string path_, authority_;
  bool hasAuthority_ = false;
};

}  // namespace os
