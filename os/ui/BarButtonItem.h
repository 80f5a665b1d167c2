#pragma once
// BarButtonItem: an entry of a navigation bar or a toolbar — a titled or pictured button, a custom
// view, or a system item such as a fixed space (with a width) or a flexible space. Pressing it runs
// its action with the item as sender.
//
//   auto done = BarButtonItem::withTitle("确定", BarButtonItemStyle::done, this, [](BarButtonItem&) { ... });
//   auto gap = BarButtonItem::withSystemItem(BarButtonSystemItem::fixedSpace);
//   gap->setWidth(-14);
//
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "os/foundation/Object.h"
#include "os/ui/Color.h"
#include "os/ui/Image.h"

namespace os::ui {

class View;
class Button;
class BarButtonItem;
using BarButtonItemRef = std::shared_ptr<BarButtonItem>;

// Styles keep the platform's values: plain 0, bordered 1, done 2.
enum class BarButtonItemStyle { plain = 0, bordered = 1, done = 2 };

enum class BarButtonSystemItem {
  done,
  cancel,
  edit,
  save,
  add,
  flexibleSpace,
  fixedSpace,
  compose,
  reply,
  action,
  organize,
  bookmarks,
  search,
  refresh,
  stop,
  camera,
  trash,
  play,
  pause,
  rewind,
  fastForward,
  undo,
  redo
};

class BarButtonItem : public os::Object {
 public:
  using Action = std::function<void(BarButtonItem& sender)>;

  BarButtonItem() = default;
  // `target` only identifies who set the action (the item's target, as read back by target()).
  static BarButtonItemRef withTitle(std::optional<std::string> title, BarButtonItemStyle style,
                                    const void* target = nullptr, Action action = {});
  static BarButtonItemRef withImage(ImageRef image, BarButtonItemStyle style, const void* target = nullptr,
                                    Action action = {});
  static BarButtonItemRef withCustomView(std::shared_ptr<View> view);
  static BarButtonItemRef withSystemItem(BarButtonSystemItem item, const void* target = nullptr, Action action = {});

  std::optional<std::string> title() const { return title_; }
  void setTitle(std::optional<std::string> title);
  ImageRef image() const { return image_; }
  void setImage(ImageRef image);
  std::shared_ptr<View> customView() const { return customView_; }
  void setCustomView(std::shared_ptr<View> view);
  BarButtonItemStyle style() const { return style_; }
  void setStyle(BarButtonItemStyle s);
  // The system kind, for items made with withSystemItem.
  std::optional<BarButtonSystemItem> systemItem() const { return systemItem_; }
  bool isFixedSpace() const { return systemItem_ == BarButtonSystemItem::fixedSpace; }
  bool isFlexibleSpace() const { return systemItem_ == BarButtonSystemItem::flexibleSpace; }
  // Fixed spaces: their width (may be negative, pulling neighbours closer to the edge). Other items:
  // 0 means "as wide as the content".
  double width() const { return width_; }
  void setWidth(double w);
  long tag() const { return tag_; }
  void setTag(long t) { tag_ = t; }
  // A disabled item ignores presses; a custom view that is a control is enabled and disabled with it.
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e);
  std::optional<Color> tintColor() const { return tint_; }
  void setTintColor(std::optional<Color> c);

  const void* target() const { return target_; }
  void setTarget(const void* t) { target_ = t; }
  const Action& action() const { return action_; }
  void setAction(Action a) { action_ = std::move(a); }

  // What a tap on the item does: runs the action when enabled (a custom view handles its own
  // touches instead). Returns whether the action ran.
  bool press();

  // The view that shows the item inside a bar: the custom view, or a button made once for a title
  // or image item (nullptr for spaces). Bars call this; tests may tap it.
  std::shared_ptr<View> view();
  // The colour titles and pictures are drawn in when the item has no tint of its own.
  void setBarTint(const Color& c);
  std::string description() const override;

 private:
  std::optional<std::string> title_;
  ImageRef image_;
  std::shared_ptr<View> customView_;
  std::shared_ptr<Button> button_;
  BarButtonItemStyle style_ = BarButtonItemStyle::plain;
  std::optional<BarButtonSystemItem> systemItem_;
  double width_ = 0;
  long tag_ = 0;
  bool enabled_ = true;
  std::optional<Color> tint_;
  Color barTint_ = Color::systemBlue();
  const void* target_ = nullptr;
  Action action_;
  void refreshButton();
};

}  // namespace os::ui
