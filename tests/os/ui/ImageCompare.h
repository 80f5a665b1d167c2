#pragma once
// Comparing a screen's picture with its reference in tests/fixtures/ui.
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "os/ui/Image.h"

namespace uitest {

// Share of pixels whose channels differ by more than `tolerance`, and the largest difference.
inline std::pair<double, int> difference(const os::ui::Image& a, const os::ui::Image& b, int tolerance) {
  if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return {1.0, 255};
  size_t n = static_cast<size_t>(a.pixelWidth()) * a.pixelHeight(), off = 0;
  int worst = 0;
  for (size_t i = 0; i < n; ++i) {
    int d = 0;
    for (int k = 0; k < 4; ++k) d = std::max(d, std::abs(int(a.pixels()[i * 4 + k]) - int(b.pixels()[i * 4 + k])));
    worst = std::max(worst, d);
    if (d > tolerance) ++off;
  }
  return {double(off) / double(n), worst};
}

}  // namespace uitest
