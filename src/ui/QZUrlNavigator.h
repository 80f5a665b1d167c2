#pragma once
// What a module screen offers the view models and helpers that drive it. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "os/foundation/Value.h"

class QZUrlNavigator {
 public:
  virtual ~QZUrlNavigator() = default;
  // Opens a page by name: an http(s) address in the web page, else a registered page class.
  virtual void navigateToPage(const std::optional<std::string>& page, const os::Value& param) = 0;
  virtual void showSuccessToastWithMessage(const std::string& message) = 0;
  virtual void showFailedToastWithMessage(const std::string& message) = 0;
  virtual void refreshPage() = 0;
};
