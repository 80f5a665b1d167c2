#pragma once
// The app's faces with the system face standing in where a face is not installed, shared by the
// pages and cells that name their faces.

#include "os/ui/Font.h"

namespace qz {

inline os::ui::Font faceOr(const char* name, double size) {
  return os::ui::Font::named(name, size).value_or(os::ui::Font::systemFont(size));
}
inline os::ui::Font regular(double size) { return faceOr("PingFang-SC-Regular", size); }
inline os::ui::Font light(double size) { return faceOr("PingFang-SC-Light", size); }

}  // namespace qz
