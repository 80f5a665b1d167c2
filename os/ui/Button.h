#pragma once
// Button: a control with a title, an image and a background image per state (falling back to the
// normal state's), content, title and image edge insets, and target-action on its events.
//
//   auto b = std::make_shared<Button>(ButtonType::custom);
//   b->setTitle("抢", ControlState::normal);
//   b->setBackgroundImage(Image::withColor(Color::rgb(0xFF6600)), ControlState::normal);
//   b->addTarget(this, [](Control&) { ... }, ControlEvent::touchUpInside);
#include <map>

#include "os/ui/AttributedString.h"
#include "os/ui/Control.h"
#include "os/ui/Image.h"

namespace os::ui {

class Label;
class ImageView;

enum class ButtonType { custom, system, detailDisclosure, infoLight, infoDark, contactAdd };

class Button : public Control {
 public:
  explicit Button(ButtonType type = ButtonType::custom);
  explicit Button(const Rect& frame, ButtonType type = ButtonType::custom);
  ButtonType buttonType() const { return type_; }

  // Per-state values; nullopt / nullptr removes the state's value.
  void setTitle(std::optional<std::string> title, ControlStates state);
  std::optional<std::string> titleForState(ControlStates state) const;  // with the normal fallback
  void setTitleColor(std::optional<Color> color, ControlStates state);
  std::optional<Color> titleColorForState(ControlStates state) const;
  void setAttributedTitle(std::optional<AttributedString> title, ControlStates state);
  std::optional<AttributedString> attributedTitleForState(ControlStates state) const;
  void setImage(ImageRef image, ControlStates state);
  ImageRef imageForState(ControlStates state) const;
  void setBackgroundImage(ImageRef image, ControlStates state);
  ImageRef backgroundImageForState(ControlStates state) const;

  // Values for the current state.
  std::optional<std::string> currentTitle() const;
  Color currentTitleColor() const;
  std::optional<AttributedString> currentAttributedTitle() const;
  ImageRef currentImage() const;
  ImageRef currentBackgroundImage() const;

  // The label and image view inside (font and the like are set on them).
  std::shared_ptr<Label> titleLabel() const { return titleLabel_; }
  std::shared_ptr<ImageView> imageView() const { return imageView_; }

  EdgeInsets contentEdgeInsets() const { return contentInsets_; }
  void setContentEdgeInsets(const EdgeInsets& e);
  EdgeInsets titleEdgeInsets() const { return titleInsets_; }
  void setTitleEdgeInsets(const EdgeInsets& e);
  EdgeInsets imageEdgeInsets() const { return imageInsets_; }
  void setImageEdgeInsets(const EdgeInsets& e);
  bool adjustsImageWhenHighlighted() const { return adjustsImageWhenHighlighted_; }
  void setAdjustsImageWhenHighlighted(bool a) { adjustsImageWhenHighlighted_ = a; }
  bool adjustsImageWhenDisabled() const { return adjustsImageWhenDisabled_; }
  void setAdjustsImageWhenDisabled(bool a) { adjustsImageWhenDisabled_ = a; }
  bool showsTouchWhenHighlighted() const { return showsTouch_; }
  void setShowsTouchWhenHighlighted(bool s) { showsTouch_ = s; }

  // Placement: content rect = bounds minus content insets; image then title side by side,
  // aligned by the content alignments, the title as wide as it needs within the room left by the
  // image and its own horizontal insets; then each moved by its own insets (centred content: by half
  // the difference of opposite insets; content at an edge: by that edge's inset; filling content:
  // inset).
  virtual Rect contentRectForBounds(const Rect& bounds) const;
  virtual Rect titleRectForContentRect(const Rect& contentRect) const;
  virtual Rect imageRectForContentRect(const Rect& contentRect) const;

  void layoutSubviews() override;
  Size sizeThatFits(Size size) const override;
  Size intrinsicContentSize() const override;
  void draw(Canvas& canvas, const Rect& rect) override;
  std::string displayText() const override { return currentTitle().value_or(""); }
  void tintColorDidChange() override;

 protected:
  void stateDidChange() override;

 private:
  ButtonType type_;
  std::map<ControlStates, std::string> titles_;
  std::map<ControlStates, Color> titleColors_;
  std::map<ControlStates, AttributedString> attributedTitles_;
  std::map<ControlStates, ImageRef> images_;
  std::map<ControlStates, ImageRef> backgroundImages_;
  std::shared_ptr<Label> titleLabel_;
  std::shared_ptr<ImageView> imageView_;
  EdgeInsets contentInsets_, titleInsets_, imageInsets_;
  bool adjustsImageWhenHighlighted_ = true, adjustsImageWhenDisabled_ = true, showsTouch_ = false;
  mutable bool subviewsAdded_ = false;
  void ensureSubviews() const;
  void refresh();
  Size titleSize() const;
  Size imageSize() const;
  struct Slots {
    Rect image, title;
  };
  Slots place(const Rect& content) const;
  template <class T>
  static const T* lookup(const std::map<ControlStates, T>& m, ControlStates s) {
    if (auto it = m.find(s); it != m.end()) return &it->second;
    if (auto it = m.find(ControlState::normal); it != m.end()) return &it->second;
    return nullptr;
  }
};

}  // namespace os::ui
