#pragma once
#include <string>

class QZXUUIDHelper {
 public:
  // A new random UUID in its canonical upper-case form: 36 characters, 8-4-4-4-12 hex digits.
  static std::string UUID();
};
