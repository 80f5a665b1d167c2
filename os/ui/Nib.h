#pragma once
// Nibs: the stand-in for interface files. A nib is a builder function registered under a name (by
// convention the class name of the view or owner it belongs to). Loading a nib runs its builder with
// the owner: the builder makes the nib's views, connects the owner's outlets to them and returns the
// top-level views. Loading a name nobody registered gives no views and logs one line.
//
//   os::ui::Nib::registerNib("QZSimpleTagView", [](os::Object* owner) {
//     auto tag = dynamic_cast<QZSimpleTagView*>(owner);
//     auto content = std::make_shared<os::ui::View>(os::ui::Rect(0, 0, 60, 15));
//     ...; if (tag) tag->view = content;
//     return std::vector<os::ui::ViewRef>{content};
//   });
//   auto views = os::ui::Nib::loadNibNamed("QZSimpleTagView", this);
//
// Registration may happen from static initialisers; loading is main thread only.
#include <functional>
#include <string>
#include <vector>

#include "os/foundation/Object.h"
#include "os/ui/View.h"

namespace os::ui {

class Nib {
 public:
  // `owner` may be nullptr (a nib loaded without owner); builders must then leave outlets alone.
  using Builder = std::function<std::vector<ViewRef>(os::Object* owner)>;

  // Registers (or replaces) the nib `name`. Returns true so that it can initialise a static.
  static bool registerNib(const std::string& name, Builder builder);
  static void unregisterNib(const std::string& name);
  static bool exists(const std::string& name);
  // The top-level views of the nib, made for `owner`; empty (and logged) for an unknown name.
  static std::vector<ViewRef> loadNibNamed(const std::string& name, os::Object* owner);
};

}  // namespace os::ui
