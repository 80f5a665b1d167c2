#pragma once
// The app's screen as a person sees it (the control channel's "screen", docs/simulator.md).
#include <string>
#include <vector>

namespace roads {

// One visible view of the app's screen.
struct View {
  std::string text, kind;
  double x = 0, y = 0, w = 0, h = 0;
  bool enabled = true, isSwitch = false, on = false;
  double cx() const { return x + w / 2; }
  double cy() const { return y + h / 2; }
};

struct Screen {
  std::vector<View> views;
  double now = 0;
  bool has(const std::string& text) const;
  const View* find(const std::string& text) const;
  int count(const std::string& text) const;
  bool any(const std::string& prefix) const;  // a text starting with prefix
};

}  // namespace roads
