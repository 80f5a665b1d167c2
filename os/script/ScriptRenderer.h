#pragma once
// Turns a rendered element tree into os::ui views (see docs/script-pages.md for the elements and
// styles). Layout is a simple flow: children stack top to bottom ("flexDirection": "column", the
// default) or left to right ("row"); an element without a width takes the width it is given (in a row,
// the row's free width shared by the elements without one); an element without a height is as tall as
// its content. Main thread only.
#include <memory>
#include <vector>

#include "os/foundation/Value.h"
#include "os/script/ScriptEngine.h"
#include "os/ui/Color.h"
#include "os/ui/View.h"

namespace os::script {

class ScriptInstance;

// "#RGB", "#RRGGBB", "#RRGGBBAA" or a few names (white, black, red, gray, transparent / clear).
std::optional<os::ui::Color> scriptColor(const Value& value);

class ScriptRenderer {
 public:
  ScriptRenderer(std::weak_ptr<ScriptInstance> instance, std::vector<std::shared_ptr<ScriptImageOperation>>& operations)
      : instance_(std::move(instance)), operations_(operations) {}
  // The view of the element, `width` points wide unless its style says otherwise, at (0, 0).
  os::ui::ViewRef build(const Value& element, double width);

 private:
  std::weak_ptr<ScriptInstance> instance_;
  std::vector<std::shared_ptr<ScriptImageOperation>>& operations_;

  os::ui::ViewRef make(const Value& element, double width);
  void layoutChildren(const os::ui::ViewRef& container, const Value& element, double width, double& contentHeight);
  void attachPress(const os::ui::ViewRef& view, const Value& props);
};

}  // namespace os::script
