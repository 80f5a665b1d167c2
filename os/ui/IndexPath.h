#pragma once
// IndexPath: a row in a section of a table (or an item in a section), ordered section first.
#include <compare>
#include <string>

namespace os::ui {

struct IndexPath {
  long section = 0;
  long row = 0;

  static IndexPath forRow(long row, long section) { return IndexPath{section, row}; }
  long item() const { return row; }

  auto operator<=>(const IndexPath&) const = default;
  bool operator==(const IndexPath&) const = default;
  // "{section, row}" as the platform prints an index path's indexes.
  std::string description() const { return "{" + std::to_string(section) + ", " + std::to_string(row) + "}"; }
};

}  // namespace os::ui
