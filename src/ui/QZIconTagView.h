#pragma once
// A tag picture (108 points wide, as high as its background) with an optional icon at its origin.
// The text goes into a label kept as textLabel that is not placed in the tag, so the tag shows no
// text. Main thread only.
#include <memory>
#include <string>

#include "os/ui/ImageView.h"
#include "os/ui/Label.h"

class QZIconTagView : public os::ui::View {
 public:
  QZIconTagView() = default;
  // A new tag with setText applied.
  static std::shared_ptr<QZIconTagView> create(const std::string& text, os::ui::ImageRef icon,
                                               os::ui::ImageRef background);

  std::shared_ptr<os::ui::ImageView> backgroundView;
  std::shared_ptr<os::ui::ImageView> iconView;
  std::shared_ptr<os::ui::Label> textLabel;

  void setText(const std::string& text, os::ui::ImageRef icon, os::ui::ImageRef background);
};
