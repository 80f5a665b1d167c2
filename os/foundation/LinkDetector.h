#pragma once
// Finds web links in free text, the way the phone's data detector does for links only: addresses
// with a scheme ("https://a.example/x"), addresses starting with "www." and bare host names with a
// known top-level domain ("example.com/path"); the last two are given "http://" in front. Trailing
// sentence punctuation is not part of a link. Thread-safe; one shared detector compiles its pattern
// once.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/foundation/Text.h"

namespace os {

class LinkDetector {
 public:
  struct Link {
    os::text::Range range;  // UTF-16 range in the searched text
    std::string text;       // the text as written
    std::string url;        // the address, with "http://" added where the text had no scheme
  };

  static LinkDetector& shared();
  // Every link, in order of position.
  std::vector<Link> links(std::string_view text) const;
  // The first link by position; absent when there is none.
  std::optional<Link> firstLink(std::string_view text) const;
};

}  // namespace os
